#!/usr/bin/env bash
# The main road in the real program against the fake backend: a friend's
# line makes the mascot appear in the bottom-right corner and type it in
# the bubble; a real click catches it and the receipt reaches the backend;
# an uncaught visit ends by itself with its receipt; a refused receipt
# brings the line back on a later poll. Screenshots go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

artifacts=${ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
with_compositor

start_keyring
start_backend
make_account me "小林"
make_account first "小满"
make_account second "阿周"
make_account third "团团"
for friend in "$first_id" "$second_id" "$third_id"; do befriend "$me_id" "$friend"; done
sign_in_as "$me_token"
start_program "$TOVIK"

# The program polls with the signed-in account, its token now in the keychain.
within 15 polling || fail "the program never polled the inbox"
grep -q '"token": ""' "$XDG_CONFIG_HOME/$app_identifier/settings.json" || fail "the token stayed in the settings file"

# The overlay window's place on screen, and the regions inside it (window
# coordinates): the mascot's box at rest, the bubble's line (below the
# sender's name, clear of the whispered aside before it), and two places
# where the page paints nothing once the mascot stands still (the strip it
# entered through must hold no trail of its earlier frames).
mascot_box=(334 33 168 347)
bubble_text=(130 95 140 95)
empty_corner=(0 0 110 40)
entry_strip=(506 0 14 300)
screen=($(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }'))

wait_for_bimo() {
  for _ in $(seq 200); do
    bimo=$(shown_bimo_window "$program_pid")
    [ -n "$bimo" ] && break
    sleep 0.1
  done
  [ -n "$bimo" ] || fail "the mascot did not appear: $1"
  bimo_x=$(xwininfo -id "$bimo" | awk '/Absolute upper-left X/ { print $4 }')
  bimo_y=$(xwininfo -id "$bimo" | awk '/Absolute upper-left Y/ { print $4 }')
  # Bottom-right corner: within a few pixels of the screen's right and bottom.
  local right=$((screen[0] - bimo_x - 520)) bottom=$((screen[1] - bimo_y - 380))
  [ "$right" -ge 0 ] && [ "$right" -le 16 ] && [ "$bottom" -ge 0 ] && [ "$bottom" -le 16 ] ||
    fail "the mascot is not in the bottom-right corner: at $bimo_x,$bimo_y on ${screen[*]}"
}

wait_for_hidden() {
  within 20 bimo_hidden || fail "the overlay stayed on screen: $1"
}
bimo_hidden() { ! bimo_on_screen "$program_pid"; }

wait_for_receipts() {  # ID STATUS COUNT
  within 30 receipts "$1" "$2" "$3" ||
    fail "expected $3 receipt(s) of $1 answered $2, saw $(requests_count POST "^/api/messages/$1/ack$" "$2")"
}

# Captures the 520 x 380 area of the screen at X Y into FILE.
grab() { import -window root -crop "520x380+$1+$2" +repage "$3"; }
# The overlay window's area.
capture() { grab "$bimo_x" "$bimo_y" "$1"; }
crop() { printf '%sx%s+%s+%s' "$3" "$4" "$1" "$2"; }  # X Y W H as a geometry
# Share of a region's pixels that the page painted (not the desktop's colour).
painted_share() {
  convert "$1" -crop "$(crop "${@:2}")" +repage -fuzz 4% -fill '#00ff00' -opaque "$desktop" \
    -fill black +opaque '#00ff00' -format '%[fx:1-mean.g]' info:
}
# Pixels of a region in the text's dark ink: darker than the bubble,
# lighter than the black that a capture of the window itself shows where
# the page is transparent (above 8 % grey but not above 45 %).
text_pixels() {
  convert "$1" -crop "$(crop "${@:2}")" +repage -colorspace gray \
    \( -clone 0 -threshold 8% \) \( -clone 0 -threshold 45% \) -delete 0 \
    -compose difference -composite -format '%[fx:round(mean*w*h)]' info:
}
# The overlay window alone, into FILE: far quicker to grab than the screen.
grab_bimo() { import -window "$bimo" "$1" 2>/dev/null || fail "the overlay went away: $2"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# Watches the bubble's text. `growing`: returns once text seen in part has
# grown, the line typed rather than shown at once. `typed`: returns once
# text stands unchanged over three captures, the line typed out.
watch_typing() {
  local mode=$1 previous=0 grown=0 steady=0 count
  for _ in $(seq 120); do
    grab_bimo "$work/frame.png" "while its line was typed"
    count=$(text_pixels "$work/frame.png" "${bubble_text[@]}")
    if [ "$count" -gt "$previous" ]; then
      [ "$previous" -gt 0 ] && grown=$((grown + 1))
      steady=0
    elif [ "$count" -gt 0 ]; then
      steady=$((steady + 1))
    fi
    previous=$count
    [ "$mode" = growing ] && [ "$grown" -ge 1 ] && return 0
    [ "$mode" = typed ] && [ "$steady" -ge 3 ] && return 0
    sleep 0.05  # leaves the program room on a machine with few cores
  done
  fail "the line was not typed in the bubble (grew $grown times, last $previous dark pixels)"
}

check_mascot_on_screen() {  # FILE (a capture of the overlay window)
  local share
  share=$(painted_share "$1" "${mascot_box[@]}")
  at_least "$share" 0.3 || fail "too little of the mascot on screen ($share of its box)"
  share=$(painted_share "$1" "${empty_corner[@]}")
  at_least 0.01 "$share" || fail "the overlay is not transparent around the mascot ($share painted)"
  share=$(painted_share "$1" "${entry_strip[@]}")
  at_least 0.01 "$share" || fail "the mascot left a trail behind it ($share painted)"
}

# Nothing of the overlay is on screen before a line arrives: the corner is
# one plain colour, and whatever differs from it later was painted there.
xdotool mousemove 10 10
capture_at_corner() { grab $((screen[0] - 528)) $((screen[1] - 392)) "$1"; }
capture_at_corner "$artifacts/0-waiting.png"
desktop=$(convert "$artifacts/0-waiting.png" -format '%[pixel:p{5,5}]' info:)
at_least 0.001 "$(painted_share "$artifacts/0-waiting.png" 0 0 520 380)" || fail "the corner is not empty before a line arrives"

# 1. A line arrives, is typed, and a real click on the mascot catches it.
line1=$(send_line "$first_token" "$me_id" "今天的晚霞特别好看，像一大碗橘子汽水，想分给你一半。下班路上我还看见一只胖橘猫在台阶上打盹，明天见！")
wait_for_bimo "first line"
watch_typing growing
# The pointer goes to rest on the mascot, and the pointer poll makes the
# overlay clickable there. On a busy machine that can take a moment, and a
# click that comes too early passes through to the desktop, so the click is
# repeated until the bubble turns yellow, as a caught mascot's does for a
# moment.
xdotool mousemove $((bimo_x + mascot_box[0] + 80)) $((bimo_y + mascot_box[1] + 130))
caught_bubble() {
  convert "$1" -crop "$(crop 150 50 175 70)" +repage -fuzz 3% -fill '#00ff00' -opaque '#fff4c7' \
    -fill black +opaque '#00ff00' -format '%[fx:mean.g]' info:
}
caught=0
for _ in $(seq 8); do
  xdotool click 1
  for _ in $(seq 8); do
    grab_bimo "$artifacts/1-caught.png" "before it was caught"
    caught=$(caught_bubble "$artifacts/1-caught.png")
    at_least "$caught" 0.3 && break 2
    sleep 0.05
  done
done
at_least "$caught" 0.3 || fail "the click did not catch the mascot (caught bubble share $caught)"
xdotool mousemove 10 10
wait_for_receipts "$line1" 200 1
wait_for_hidden "after the catch"
capture_at_corner "$artifacts/1-gone.png"
at_least 0.001 "$(painted_share "$artifacts/1-gone.png" 0 0 520 380)" || fail "the overlay left pixels behind"

# 2. Without a click the visit ends by itself and still confirms the line;
# the typed line and the mascot stand over the desktop with nothing else.
line2=$(send_line "$second_token" "$me_id" "周末一起去爬山吧")
wait_for_bimo "second line"
watch_typing typed
capture "$artifacts/2-typed.png"
check_mascot_on_screen "$artifacts/2-typed.png"
wait_for_receipts "$line2" 200 1
wait_for_hidden "after an uncaught visit"

# 3. The backend refuses both receipt attempts: the line stays in the inbox
# and the mascot brings it again on a later poll, this time confirmed.
backend POST /__test/faults '{"method":"POST","path":"/api/messages/*/ack","kind":"status","status":500,"times":2}' >/dev/null
line3=$(send_line "$third_token" "$me_id" "记得带伞")
wait_for_bimo "third line"
wait_for_receipts "$line3" 500 2
wait_for_hidden "after refused receipts"
[ "$(requests_count POST "^/api/messages/$line3/ack$" 200)" -eq 0 ] || fail "a refused receipt counted as confirmed"
wait_for_bimo "the refused line again"
watch_typing typed
capture "$artifacts/3-again.png"
check_mascot_on_screen "$artifacts/3-again.png"
wait_for_receipts "$line3" 200 1
wait_for_hidden "after the line came back"
[ "$(requests_count POST '^/api/messages/[^/]+/ack$' 500)" -eq 2 ] || fail "more receipts refused than the two attempts"
echo PASS
