#!/usr/bin/env bash
# The main road in the real program against the fake backend: a friend's
# line makes the mascot appear in the bottom-right corner and type it in
# the bubble; a real click catches it and the receipt reaches the backend;
# an uncaught visit ends by itself with its receipt; a refused receipt
# brings the line back on a later poll. Screenshots go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"
source "$(dirname "$0")/bimo.sh"

with_compositor

start_road
make_account me "小林"
make_account first "小满"
make_account second "阿周"
make_account third "团团"
for friend in "$first_id" "$second_id" "$third_id"; do befriend "$me_id" "$friend"; done
sign_in_as "$me_token"
start_program "$TOVIK"

# The program polls with the signed-in account, its token now in the keychain.
within 60 polling || fail "the program never polled the inbox"
grep -q '"token": ""' "$XDG_CONFIG_HOME/$app_identifier/settings.json" || fail "the token stayed in the settings file"

# Regions inside the overlay window (window coordinates): the bubble's line
# (below the sender's name, clear of the whispered aside before it), and two
# places where the page paints nothing once the mascot stands still (the
# strip it entered through must hold no trail of its earlier frames).
bubble_text=(130 95 140 95)
empty_corner=(0 0 110 40)
entry_strip=(506 0 14 300)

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
# Pixels of a region in the text's dark ink: darker than the bubble, lighter
# than the black that a capture of the window itself shows where the page is
# transparent (above 8 % grey but not above 45 %).
text_pixels() {
  convert "$1" -crop "$(crop "${@:2}")" +repage -colorspace gray \
    \( -clone 0 -threshold 8% \) \( -clone 0 -threshold 45% \) -delete 0 \
    -compose difference -composite -format '%[fx:round(mean*w*h)]' info:
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# Watches the bubble until it holds LINE in part: the line is typed rather
# than shown at once. Read through the accessibility bus, whose text runs
# ahead of the screen's pixels, over the whole line and not only the part
# that the bubble has room for.
watch_typing() {
  local seen=""
  for _ in $(seq 100); do
    seen=$(controls prefix "$1") || seen=""
    [ -n "$seen" ] && [ "$seen" != "$1" ] && return 0
    [ "$seen" = "$1" ] && fail "the line was shown at once, not typed: $1"
    bimo_on_screen "$program_pid" || fail "the overlay went away before its line was typed"
  done
  fail "the line was not typed in the bubble: $1"
}

# Waits until the page has typed LINE out in full; the mascot then stands
# still with it for at least a second and a half.
wait_typed() { within 90 controls shows "$1" || fail "the line was not typed out: $1"; }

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

# 1. A line arrives and a real click on the mascot catches it.
line1=$(send_line "$first_token" "$me_id" "今天的晚霞特别好看，像一大碗橘子汽水，想分给你一半。下班路上我还看见一只胖橘猫在台阶上打盹，明天见！")
wait_for_bimo "first line"
catch_bimo
capture "$artifacts/1-caught.png"
wait_for_receipts "$line1" 200 1
wait_for_hidden "after the catch"
capture_at_corner "$artifacts/1-gone.png"
at_least 0.001 "$(painted_share "$artifacts/1-gone.png" 0 0 520 380)" || fail "the overlay left pixels behind"

# 2. Without a click the visit ends by itself and still confirms the line;
# the line is typed, and then it and the mascot stand over the desktop with
# nothing else.
text2="周末一起去爬山吧，山顶的风很舒服，记得带上外套和热水。早上七点地铁站门口见，我带三明治和橘子，你带相机，晚上一起看星星！"
line2=$(send_line "$second_token" "$me_id" "$text2")
wait_for_bimo "second line"
watch_typing "$text2"
wait_typed "$text2"
capture "$artifacts/2-typed.png"
check_mascot_on_screen "$artifacts/2-typed.png"
[ "$(text_pixels "$artifacts/2-typed.png" "${bubble_text[@]}")" -gt 0 ] || fail "the typed line is not on screen"
wait_for_receipts "$line2" 200 1
wait_for_hidden "after an uncaught visit"

# 3. The backend refuses both receipt attempts: the line stays in the inbox
# and the mascot brings it again on a later poll, this time confirmed.
backend POST /__test/faults '{"method":"POST","path":"/api/messages/*/ack","kind":"status","status":500,"times":2}' >/dev/null
line3=$(send_line "$third_token" "$me_id" "记得带伞")
wait_for_bimo "third line"
# No poll goes out while a line is on screen; the next two after it fail, so
# the line stays away long enough to see the overlay put away unconfirmed.
backend POST /__test/faults '{"method":"GET","path":"/api/inbox","kind":"status","status":500,"times":2}' >/dev/null
wait_for_receipts "$line3" 500 2
wait_for_hidden "after refused receipts"
[ "$(requests_count POST "^/api/messages/$line3/ack$" 200)" -eq 0 ] || fail "a refused receipt counted as confirmed"
wait_for_bimo "the refused line again"
wait_typed "记得带伞"
capture "$artifacts/3-again.png"
check_mascot_on_screen "$artifacts/3-again.png"
wait_for_receipts "$line3" 200 1
wait_for_hidden "after the line came back"
[ "$(receipt_statuses "$line3")" = "500 500 200" ] || fail "receipts of the refused line answered $(receipt_statuses "$line3")"
[ "$(requests_count POST '^/api/messages/[^/]+/ack$' 500)" -eq 2 ] || fail "more receipts refused than the two attempts"
echo PASS
