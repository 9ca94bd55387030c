#!/usr/bin/env bash
# The demonstration's judge of its delivery screenshot (line-shot.sh), fed
# captures of the bubble cut from a real delivery: the whole line, the same
# bubble typed only part way (painted over as the screen shows it while
# typing: its first row alone, or its last row cut to 1, 3, 5 or 7 of its 8
# characters), the bubble on screen before any of its line is (the screen
# behind the page on a busy machine), the bubble fading as the Bimo leaves,
# and the corner before the bubble shows. Each capture is judged on its own;
# only the whole line on the bubble's full paper is accepted. Boxes on screen
# are moved into a capture of part of it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/line-shot.sh"
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
cp "$here"/fixtures/bubble-*.png "$fixtures"
# The boxes that controls.py gave for that delivery, moved to the fixtures'
# corner: the bubble, the line's last row "晚上一起看星星！" (8 characters,
# 16 pixels apart) and its last character.
bubble=237x99+35+28
row=130x25+52+86
glyph=18x23+164+86
# The last row typed only up to its Nth character: the rest is the bubble's
# paper.
for shown in 1 3 5 7; do
  convert "$fixtures/bubble-whole.png" -fill 'srgb(255,253,243)' \
    -draw "rectangle $((52 + 16 * shown)),86 181,110" "$fixtures/bubble-row-$shown.png"
done

failures=0
check() {  # EXPECTED CAPTURE REASON-PATTERN
  local said status=0
  said=$(whole_line_shot "$fixtures/$2" "$bubble" "$row" "$glyph") || status=$?
  if [ "$1" = accept ] && [ "$status" -ne 0 ]; then
    echo "FAIL: $2 was refused: $said"; failures=$((failures + 1))
  elif [ "$1" = refuse ] && { [ "$status" -eq 0 ] || ! grep -q "$3" <<<"$said"; }; then
    echo "FAIL: $2 was not refused for \"$3\" (status $status: $said)"; failures=$((failures + 1))
  fi
}

check accept bubble-whole.png
check refuse bubble-half.png "last row is not on screen"
for shown in 1 3 5 7; do
  check refuse "bubble-row-$shown.png" "last row is not on screen"
done
check refuse bubble-empty.png "no bubble"
check refuse bubble-leaving.png "fading"
check refuse bubble-none.png "no bubble"

# A box on screen, in the capture of the area whose corner is at 1400,700.
for case in "237x99+1435+728 237x99+35+28" "18x23+1400+700 18x23+0+0"; do
  read -r box expected <<<"$case"
  moved=$(box_in 520x380+1400+700 "$box")
  [ "$moved" = "$expected" ] || { echo "FAIL: $box in the capture at 1400,700 is $moved, not $expected"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo PASS
