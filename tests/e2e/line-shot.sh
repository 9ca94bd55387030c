# Whether a screen capture of the Bimo's bubble holds the whole line, judged
# by what is on the screen rather than by what the page says: on a busy
# machine the screen falls behind the page, so the accessibility bus can
# report the whole line while the screen still shows it half typed.
#
#   whole_line_shot FIRST SECOND BUBBLE MESSAGE
#
# FIRST and SECOND are two captures of the screen taken one after the other
# once the page said its typing had ended; BUBBLE and MESSAGE are the screen
# boxes ("WxH+X+Y") of the bubble and of the whole line as laid out
# (controls.py typed). Accepts FIRST when the bubble holds ink, the line's
# last row of text holds ink (a line typed only part way has not reached it;
# the engine reports no box per character), and the bubble looks the same in
# both captures (the screen has caught up with the page and the typing has
# ended on it). Otherwise fails and prints why.

# The row of text at the bottom of the message's box (the bubble's line
# height, 16 px × 1.42).
last_row() {  # BOX
  local w h x y
  IFS='x+' read -r w h x y <<<"$1"
  echo "${w}x22+${x}+$((y + h - 22))"
}

# Pixels darker than the bubble's paper and its light caret: the line's ink.
ink_in() {  # FILE BOX
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 45% -negate -format '%[fx:round(mean*w*h)]' info:
}

whole_line_shot() {
  local first=$1 second=$2 bubble=$3 message=$4 ink differ
  ink=$(ink_in "$first" "$bubble")
  [ "$ink" -ge 500 ] || { echo "no bubble with a line on screen (ink in the bubble: $ink)"; return 1; }
  ink=$(ink_in "$first" "$(last_row "$message")")
  [ "$ink" -ge 40 ] || { echo "the line's last row is not on screen (ink in it: $ink)"; return 1; }
  differ=$(convert \( "$first" -crop "$bubble" +repage \) \( "$second" -crop "$bubble" +repage \) \
    -colorspace gray -threshold 45% -compose difference -composite -format '%[fx:round(mean*w*h)]' info:)
  [ "$differ" -le 30 ] || { echo "the bubble was still changing on screen ($differ pixels differ between two captures)"; return 1; }
}
