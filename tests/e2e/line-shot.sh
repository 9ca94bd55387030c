# Whether a screen capture of the Bimo's bubble holds the whole line, judged
# by what is on the screen rather than by what the page says: on a busy
# machine the screen falls behind the page, so the accessibility bus can
# report the whole line while the screen still shows it half typed.
#
#   whole_line_shot CAPTURE BUBBLE ROW GLYPH
#
# BUBBLE, ROW and GLYPH are the boxes ("WxH+X+Y") of the bubble, of the
# line's last row and of that row's last character in CAPTURE, as the page
# laid them out (controls.py typed gives them on screen; box_in moves them
# into a capture of part of it). Each capture is judged on its own: it is
# accepted when the bubble holds ink on its full light paper (a bubble fading
# as the Bimo leaves is grey) and the last row's ink reaches across the width
# the page gave that row into its last character (a line typed only part way
# stops short of it). Otherwise fails and prints why.

# BOX on screen as a box of the capture of AREA.
box_in() {  # AREA BOX
  local x y w h box_x box_y
  IFS='x+' read -r _ _ x y <<<"$1"
  IFS='x+' read -r w h box_x box_y <<<"$2"
  echo "${w}x${h}+$((box_x - x))+$((box_y - y))"
}

# Pixels darker than the bubble's paper and its light caret: the line's ink.
ink_mask() {  # FILE BOX [OPTION...]
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 45% -negate "${@:3}"
}

ink_in() {  # FILE BOX
  ink_mask "$1" "$2" -format '%[fx:round(mean*w*h)]' info:
}

# The column just past the rightmost ink in BOX, or BOX's left edge
# when it holds none.
ink_reach() {  # FILE BOX
  local w h x y ink_w ink_x
  IFS='x+' read -r w h x y <<<"$2"
  # On a black border the bounding box is the ink's, even when ink touches
  # the box's corners.
  IFS='x+' read -r ink_w _ ink_x _ < <(ink_mask "$1" "$2" -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
  if [ "${ink_w:-0}" -gt 0 ]; then echo $((x + ink_x - 1 + ink_w)); else echo "$x"; fi
}

# The share of BOX (per cent) as light as the bubble's paper (above 90%
# grey): a bubble fading as the Bimo leaves has none.
light_share() {  # FILE BOX
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 90% -format '%[fx:round(100*mean)]' info:
}

whole_line_shot() {
  local capture=$1 bubble=$2 row=$3 glyph=$4 ink light reach glyph_x
  ink=$(ink_in "$capture" "$bubble")
  [ "$ink" -ge 500 ] || { echo "no bubble with a line on screen (ink in the bubble: $ink)"; return 1; }
  light=$(light_share "$capture" "$bubble")
  [ "$light" -ge 50 ] || { echo "the bubble is fading (only $light% of it is light paper)"; return 1; }
  reach=$(ink_reach "$capture" "$row")
  IFS='x+' read -r _ _ glyph_x _ <<<"$glyph"
  [ "$reach" -gt "$glyph_x" ] || {
    echo "the line's last row is not on screen (its ink ends at x $reach of the row $row, whose last character begins at x $glyph_x)"
    return 1
  }
}
