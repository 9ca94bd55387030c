#!/usr/bin/env bash
# The demonstration's judge of its delivery screenshot (line-shot.sh), fed
# captures of the bubble cut from a real delivery: the whole line, the same
# bubble typed only part way (painted over as the screen shows it while
# typing), the bubble fading as the Bimo leaves, and the corner before the
# bubble shows. Only a whole line that
# stays put on screen between two captures is accepted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/line-shot.sh"
fixtures=$here/fixtures
# The boxes that controls.py gave for that delivery, moved to the fixtures'
# corner.
bubble=237x99+35+28
message=205x50+51+61

failures=0
check() {  # EXPECTED FIRST SECOND REASON-PATTERN
  local said status=0
  said=$(whole_line_shot "$fixtures/$2" "$fixtures/$3" "$bubble" "$message") || status=$?
  if [ "$1" = accept ] && [ "$status" -ne 0 ]; then
    echo "FAIL: $2 then $3 was refused: $said"; failures=$((failures + 1))
  elif [ "$1" = refuse ] && { [ "$status" -eq 0 ] || ! grep -q "$4" <<<"$said"; }; then
    echo "FAIL: $2 then $3 was not refused for \"$4\" (status $status: $said)"; failures=$((failures + 1))
  fi
}

check accept bubble-whole.png bubble-whole.png
check refuse bubble-half.png bubble-half.png "last row is not on screen"
check refuse bubble-half.png bubble-whole.png "last row is not on screen"
check refuse bubble-whole.png bubble-leaving.png "still changing"
check refuse bubble-whole.png bubble-half.png "still changing"
check refuse bubble-none.png bubble-none.png "no bubble"
[ "$failures" -eq 0 ] && echo PASS
