#!/usr/bin/env bash
# The overlay page in the real program against the fake backend: a line of
# mixed emoji shows them in colour in the bubble; when the page loads again
# during a visit (here its web process dies and the program loads it anew)
# the visit is released without a receipt, and both that line and the next
# one still arrive and are confirmed. Screenshots go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

artifacts=${ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
with_compositor
start_keyring
start_backend
make_account me "小林"
make_account friend "小满"
make_account other "阿周"
make_account third "团团"
for buddy in "$friend_id" "$other_id" "$third_id"; do befriend "$me_id" "$buddy"; done
sign_in_as "$me_token"
start_program "$TOVIK"
within 120 polling || fail "the program never polled the inbox"

wait_for_bimo() {
  for _ in $(seq 1200); do
    bimo=$(shown_bimo_window "$program_pid")
    [ -n "$bimo" ] && return 0
    sleep 0.1
  done
  fail "the mascot did not appear: $1"
}
bimo_hidden() { ! bimo_on_screen "$program_pid"; }
wait_for_receipts() {  # ID STATUS COUNT
  within 120 receipts "$1" "$2" "$3" ||
    fail "expected $3 receipt(s) of $1 answered $2, saw $(requests_count POST "^/api/messages/$1/ack$" "$2")"
}
# Pixels of the start of the bubble's message (window coordinates 139,86,
# 206 x 30) in the red of the heart or the blue of the whale; the line's
# ink, the bubble, the caret and black-and-white emoji have neither.
hue_pixels() {  # FILE red|blue
  local test='r > 0.7 && g < 0.35 && b < 0.35'
  [ "$2" = blue ] && test='b > 0.55 && b > r + 0.25'
  convert "$1" -crop 206x30+139+86 +repage -fx "$test" -format '%[fx:round(mean*w*h)]' info:
}

# 1. A line of mixed emoji: they come in colour.
# The emoji come first and a long tail follows, so they stand in the
# bubble for as long as a visit allows.
line1=$(send_line "$friend_token" "$me_id" "😀❤️🎉👍🏽🐳晚安，今天的晚霞特别好看，像一大碗橘子汽水，想分给你一半，明天见")
wait_for_bimo "the emoji line"
# Frames are taken as fast as they come until the visit has ended with
# its receipt, and looked at afterwards: on a busy machine its talk may be
# over in a few frames.
frames=0
end=$((SECONDS + 60))
until receipts "$line1" 200 1; do
  [ "$SECONDS" -lt "$end" ] || fail "the emoji line's visit did not end with a receipt within 60 s ($frames frames taken)"
  for _ in 1 2 3 4 5; do
    import -window "$bimo" "$work/frame-$frames.png" 2>/dev/null && frames=$((frames + 1))
    sleep 0.2  # grabs in a row would keep the X server from the program
  done
done
red=0 blue=0 seen=
for ((i = 0; i < frames; i++)); do
  red=$(hue_pixels "$work/frame-$i.png" red)
  blue=$(hue_pixels "$work/frame-$i.png" blue)
  seen+=" $red/$blue"
  if [ "$red" -ge 30 ] && [ "$blue" -ge 30 ]; then cp "$work/frame-$i.png" "$artifacts/1-emoji.png"; break; fi
done
if [ "$red" -lt 30 ] || [ "$blue" -lt 30 ]; then
  mkdir -p "$artifacts/emoji-frames" && cp "$work"/frame-*.png "$artifacts/emoji-frames/" 2>/dev/null || true
  fail "the emoji are not drawn in colour in any of $frames frames (red/blue pixels per frame:$seen; frames in $artifacts/emoji-frames)"
fi
wait_for_receipts "$line1" 200 1
within 90 bimo_hidden || fail "the overlay stayed on screen after the emoji line"

# 2. The page loads again during a visit: the overlay's web process dies
# while the mascot talks. It is the newest one, started to wake the page
# for this visit; the main page's was started with the program.
line2=$(send_line "$other_token" "$me_id" "周末一起去爬山吧，山顶的风一定很舒服")
wait_for_bimo "the line before the reload"
sleep 2
web_process=$(pgrep -n -x WebKitWebProces -P "$program_pid" || true)
[ -n "$web_process" ] || fail "no web process under the program: $(ps -o pid=,comm= --ppid "$program_pid")"
kill -KILL "$web_process"
# The visit is released: the overlay goes away without a receipt, and the
# line comes back on a later poll and is confirmed.
within 90 bimo_hidden || fail "the overlay stayed on screen after its page loaded again"
[ "$(requests_count POST "^/api/messages/$line2/ack$" 200)" -eq 0 ] || fail "the lost visit sent a receipt"
wait_for_bimo "the line again after the reload"
wait_for_receipts "$line2" 200 1
kill -0 "$program_pid" || fail "the program ended"

# 3. The next line arrives as ever.
line3=$(send_line "$third_token" "$me_id" "记得带伞")
wait_for_receipts "$line3" 200 1
echo PASS
