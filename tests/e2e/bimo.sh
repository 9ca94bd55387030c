# Watching and catching the mascot in the real program, for the end-to-end
# tests (after lib.sh and road.sh): where the overlay window stands, what it
# paints, and a real click that catches it.
#
# The visit runs on real time while every capture here is a new ImageMagick
# process, which on a busy machine takes a second or more. So a catch is not
# judged by the caught scene's short yellow flash: the page's own caught
# words stay in its bubble until the mascot has run off, and the
# accessibility bus reads them whenever the test gets to look.

# The mascot's box at rest in the overlay window (window coordinates).
mascot_box=(334 33 168 347)
caught_words="哎呀！你逮住我啦！"
screen=($(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }'))

# Waits for the overlay on screen (up to 90 seconds); sets bimo, bimo_x and
# bimo_y, and checks that it stands in the bottom-right corner.
shown_bimo() { shown_bimo_window "$program_pid" | grep .; }
wait_for_bimo() {
  bimo=$(within 90 shown_bimo) || fail "the mascot did not appear: $1"
  bimo_x=$(xwininfo -id "$bimo" | awk '/Absolute upper-left X/ { print $4 }')
  bimo_y=$(xwininfo -id "$bimo" | awk '/Absolute upper-left Y/ { print $4 }')
  # Bottom-right corner: within a few pixels of the screen's right and bottom.
  local right=$((screen[0] - bimo_x - 520)) bottom=$((screen[1] - bimo_y - 380))
  [ "$right" -ge 0 ] && [ "$right" -le 16 ] && [ "$bottom" -ge 0 ] && [ "$bottom" -le 16 ] ||
    fail "the mascot is not in the bottom-right corner: at $bimo_x,$bimo_y on ${screen[*]}"
}

bimo_hidden() { ! bimo_on_screen "$program_pid"; }
wait_for_hidden() {
  within 90 bimo_hidden || fail "the overlay stayed on screen: $1"
}

wait_for_receipts() {  # ID STATUS COUNT
  within 90 receipts "$1" "$2" "$3" ||
    fail "expected $3 receipt(s) of $1 answered $2, saw $(requests_count POST "^/api/messages/$1/ack$" "$2")"
}

# Catches the mascot with real clicks: the pointer rests where the mascot
# stands once it has come out, and clicks until the page says it was caught.
# Clicks before the page allows a catch pass through to the desktop. They
# come at their own pace beside the looks at the accessibility bus, which
# take seconds on a busy machine: a slow look must not leave the short time
# in which the mascot can be caught without clicks.
catch_bimo() {
  controls shows "$caught_words" && fail "the page said it was caught before any click"
  xdotool mousemove $((bimo_x + mascot_box[0] + 80)) $((bimo_y + mascot_box[1] + 130))
  (while :; do xdotool click 1; sleep 0.2; done) &
  local clicker=$! caught=
  children+=($clicker)
  caught_or_gone() {
    controls shows "$caught_words" && caught=1 && return 0
    ! bimo_on_screen "$program_pid"
  }
  within 120 caught_or_gone || true
  kill "$clicker" 2>/dev/null || true
  wait "$clicker" 2>/dev/null || true
  xdotool mousemove 10 10
  [ -n "$caught" ] && return 0
  bimo_on_screen "$program_pid" && fail "the clicks did not catch the mascot"
  fail "the overlay went away before it was caught"
}
