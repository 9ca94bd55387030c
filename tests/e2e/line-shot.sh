# Whether a screen capture of the Bimo's bubble holds the whole line, judged
# by what is on the screen rather than by what the page says: on a busy
# machine the screen falls behind the page, so the accessibility bus can
# report the whole line while the screen still shows it half typed.
#
#   whole_line_shot FIRST SECOND BUBBLE ROW GLYPH
#
# FIRST and SECOND are two captures of the screen taken one after the other
# once the page said its typing had ended; BUBBLE, ROW and GLYPH are the
# screen boxes ("WxH+X+Y") of the bubble, of the line's last row and of that
# row's last character, as the page laid them out (controls.py typed). Accepts FIRST when the bubble holds ink, the last
# row's ink reaches across the width the page gave that row into its last
# character (a line typed only part way stops short of it), and the bubble
# looks the same in both captures (the screen has caught up with the page
# and the typing has ended on it). Otherwise fails and prints why.

# Pixels darker than the bubble's paper and its light caret: the line's ink.
ink_mask() {  # FILE BOX [OPTION...]
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 45% -negate "${@:3}"
}

ink_in() {  # FILE BOX
  ink_mask "$1" "$2" -format '%[fx:round(mean*w*h)]' info:
}

# The screen column just past the rightmost ink in BOX, or BOX's left edge
# when it holds none.
ink_reach() {  # FILE BOX
  local w h x y ink_w ink_x
  IFS='x+' read -r w h x y <<<"$2"
  # On a black border the bounding box is the ink's, even when ink touches
  # the box's corners.
  IFS='x+' read -r ink_w _ ink_x _ < <(ink_mask "$1" "$2" -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
  if [ "${ink_w:-0}" -gt 0 ]; then echo $((x + ink_x - 1 + ink_w)); else echo "$x"; fi
}

whole_line_shot() {
  local first=$1 second=$2 bubble=$3 row=$4 glyph=$5 ink reach glyph_x differ
  ink=$(ink_in "$first" "$bubble")
  [ "$ink" -ge 500 ] || { echo "no bubble with a line on screen (ink in the bubble: $ink)"; return 1; }
  reach=$(ink_reach "$first" "$row")
  IFS='x+' read -r _ _ glyph_x _ <<<"$glyph"
  [ "$reach" -gt "$glyph_x" ] || {
    echo "the line's last row is not on screen (its ink ends at x $reach of the row $row, whose last character begins at x $glyph_x)"
    return 1
  }
  differ=$(convert \( "$first" -crop "$bubble" +repage \) \( "$second" -crop "$bubble" +repage \) \
    -colorspace gray -threshold 45% -compose difference -composite -format '%[fx:round(mean*w*h)]' info:)
  [ "$differ" -le 30 ] || { echo "the bubble was still changing on screen ($differ pixels differ between two captures)"; return 1; }
}
