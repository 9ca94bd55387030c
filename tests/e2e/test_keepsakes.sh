#!/usr/bin/env bash
# The first meeting in the real program against the fake backend: a pending
# meeting opens with the main page and its scene plays (a screenshot at its
# peak goes to $ARTIFACTS); the keepsake card is saved twice through the web
# view's download into the download folder, each a PNG of 1200 x 1600 that
# decodes, the second under a new name beside the untouched first; closing
# acknowledges the meeting.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

artifacts=${ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
# The download folder, through the user's folder settings as on a desktop.
downloads=$work/downloads
mkdir -p "$downloads" "$XDG_CONFIG_HOME"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"

start_road
backend POST /__test/capabilities '{"friendRequests":true}' >/dev/null
make_account me "小林"
make_account friend "小满"
meeting=$(backend POST /__test/friendships "{\"a\":\"$me_id\",\"b\":\"$friend_id\",\"pending\":true,\"lucky\":false}")
meeting_id=$(json_field friendshipEvent.id <<<"$meeting")
# The card's file is named after the meeting's local date.
card_date=$(json_field friendshipEvent.createdAt <<<"$meeting" | node -e '
  let text = "";
  process.stdin.on("data", (c) => (text += c)).on("end", () => {
    const d = new Date(text), two = (n) => String(n).padStart(2, "0");
    process.stdout.write(d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()));
  });')
card=$downloads/tovik-first-meeting-$card_date.png
second_card=$downloads/"tovik-first-meeting-$card_date (1).png"
# The page saves these settings on signing in, and a save refuses equal
# quiet times: quiet hours last one minute here.
sign_in_as "$me_token"
sed -i 's/"quietEnd": "00:00"/"quietEnd": "00:01"/' "$XDG_CONFIG_HOME/$app_identifier/settings.json"

pending_checked() { [ "$(requests_count GET '^/api/friendship-events/pending$' 200)" -ge 1 ]; }
acknowledged() { [ "$(requests_count POST "^/api/friendship-events/$meeting_id/ack$" 200)" -ge 1 ]; }
# A finished download: the file is there and WebKit's partial file is gone.
downloaded() { [ -s "$1" ] && ! compgen -G "$downloads/*.wkdownload" >/dev/null; }

start_program "$TOVIK"
window=$(main_window "$program_pid") || fail "no main window"
xdotool windowsize "$window" 1120 810

# The modal opens when the page's pending check answers, and the scene's
# captions follow its timeline: the mascots laugh from 2.45 s, the
# particles burst at 2.9 s and fly for 1.35 s, and the caption of 3.1 s
# starts the capture.
within 90 pending_checked || fail "the page never checked for pending meetings"
within 90 controls shows "好朋友，打个招呼！" || fail "the meeting's scene did not play"
import -window "$window" "$artifacts/meeting-peak-1120x810.png"
# The scene's last caption comes 0.4 s before its end.
within 90 controls shows "✦ 初遇，值得纪念。" || fail "the meeting's scene did not come to its end"

# The close button is the one dark green (#2d4335) block on the screen (the
# opening removes text strokes of that ink behind the backdrop); the save
# button sits left of it in the same row. It is found in a capture once two
# captures in a row show it in the same place.
close_box=
close_button_settled() {
  local earlier=$close_box
  import -window "$window" "$work/finished.png"
  close_box=$(convert "$work/finished.png" -fuzz 1% -fill black +opaque '#2d4335' -fill white -opaque '#2d4335' \
    -morphology Open Square:6 -format '%@' info:)
  read -r close_w close_h close_x close_y < <(tr 'x+' '   ' <<<"$close_box")
  [ "$close_w" -ge 150 ] && [ "$close_h" -ge 30 ] && [ "$close_h" -le 80 ] && [ "$close_box" = "$earlier" ]
}
within 90 close_button_settled || fail "no close button on screen: $close_box"
click_save() { xdotool mousemove --window "$window" $((close_x - 60)) $((close_y + close_h / 2)) click 1; }

# A PNG of 1200 x 1600 whose pixels decode.
check_card() {
  [ "$(identify -format '%m %w %h' "$1")" = "PNG 1200 1600" ] || fail "not a 1200 x 1600 PNG: $(identify "$1" 2>&1)"
  convert "$1" -format '%[fx:mean]' info: >/dev/null || fail "the card does not decode: $1"
}

click_save
within 90 downloaded "$card" || fail "no card in the download folder: $(ls -A "$downloads")"
check_card "$card"
cp "$card" "$artifacts/"
first_sum=$(sha256sum <"$card")

# A second save keeps the first file and takes a new name.
click_save
within 90 downloaded "$second_card" || fail "the second card did not arrive beside the first: $(ls -A "$downloads")"
check_card "$second_card"
[ "$(sha256sum <"$card")" = "$first_sum" ] || fail "the second save changed the first card"
[ "$(ls -A "$downloads" | wc -l)" -eq 2 ] || fail "unexpected files: $(ls -A "$downloads")"
[ "$(requests_count POST "^/api/friendship-events/$meeting_id/ack$" 200)" -eq 0 ] || fail "acknowledged before closing"

xdotool mousemove --window "$window" $((close_x + close_w / 2)) $((close_y + close_h / 2)) click 1
within 90 acknowledged || fail "closing the meeting did not acknowledge it"
echo PASS
