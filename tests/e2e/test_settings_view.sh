#!/usr/bin/env bash
# The settings view in the real program against the fake backend. Pause and
# quiet hours, clicked and keyed under Xvfb, are saved for the core, whose
# inbox loop then sends no inbox request (seen in the fake backend's request
# log) until they are lifted again. An uploaded picture comes out as a
# 128 x 128 avatar of an accepted type, and the account export lands in the
# download folder, a second one beside the first. Screenshots of the
# settings view at 1120 x 810 and 900 x 650 go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

artifacts=${ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
settings=$XDG_CONFIG_HOME/$app_identifier/settings.json

# Quiet hours are moved by whole hours below, with room for the clock to
# cross into the next hour however long the test takes.
hour=$((10#$(date +%H)))
hh() { printf '%02d' $(((hour + $1) % 24)); }

# The settings view's controls as assistive technology names them.
pause_name="暂停桌面突袭 消息仍可接收，但Bimo暂不弹出"
file_name="上传自己的头像（自动居中裁剪为正方形）"

start_road
make_account me "小林"
sign_in_as "$me_token"
# Quiet from two hours on: not quiet now nor in the next hour, until the
# start is moved two hours back.
sed -i -e "s/\"quietStart\": \"00:00\"/\"quietStart\": \"$(hh 2):00\"/" \
  -e "s/\"quietEnd\": \"00:00\"/\"quietEnd\": \"$(hh 4):01\"/" "$settings"

shoot() {
  size_window "$window" "$1" "$2" || fail "the page was not laid out at $1 x $2"
  import -window "$window" "$artifacts/$3-$1x$2.png"
}
saves_sent() { [ "$(requests_count POST '^/api/settings$' 200)" -ge 1 ]; }
# Saves the preferences, waits until the backend took them and the settings
# file holds TEXT (the core has them); then forgets the request log, so each
# save and poll is counted afresh.
save_preferences() {
  press "push button" "保存偏好 →" || fail "no button to save the preferences ($1)"
  within 90 saves_sent || fail "the preferences were not sent ($1)"
  within 90 grep -q "$2" "$settings" || fail "$1: not saved: $(cat "$settings")"
  backend DELETE /__test/requests >/dev/null
}
# Three of the loop's 4 s cycles: at most the one poll of a cycle that had
# read the settings just before they changed.
no_polls() {
  sleep 12
  [ "$(requests_count GET '^/api/inbox$' 200)" -le 1 ] || fail "the inbox was polled while $1"
}
# Moves the quiet hours' start by two hours (KEY Up or Down) with the
# keyboard, in its hour field (the first of the two named "hour"), and
# waits until the field shows HOUR.
start_hour_is() { [ "$(controls focused)" = "spin button: $1" ]; }
quiet_start_key() {  # KEY HOUR
  focus_on "spin button" "hour" || fail "no hour field for the start of the quiet hours"
  xdotool key "$1" "$1"
  within 90 start_hour_is "$2" || fail "the start of the quiet hours did not move to $2: $(controls focused)"
}
# The pause switch, by keyboard: it reports its whole row as its box.
switch_pause() {
  focus_on "check box" "$pause_name" || fail "no pause switch"
  xdotool key space
}
# Scrolls the settings view by wheel: to its end, then STEPS back up. The
# accessibility bus shows only controls in view.
scroll_view() {
  xdotool mousemove --window "$window" 670 500
  for _ in $(seq 40); do xdotool click 5; done
  for _ in $(seq "$1"); do xdotool click 4; done
}

mkdir -p "$work/home"
HOME=$work/home start_program "$TOVIK"
within 90 polling || fail "the program did not poll the inbox"
window=$(main_window "$program_pid") || fail "no main window"
xdotool windowsize "$window" 1120 810
press "push button" "设置与账号" || fail "no settings view"

# 1. Paused: no polls; resumed: polls again.
switch_pause
save_preferences pause '"paused": true'
no_polls "paused"
switch_pause
save_preferences resume '"paused": false'
within 90 polling || fail "no polls after resuming"

# 2. Quiet hours that include the present time: no polls; moved on: polls again.
quiet_start_key Down "$(hh 0)"
save_preferences "quiet hours" "\"quietStart\": \"$(hh 0):00\""
no_polls "inside the quiet hours"
quiet_start_key Up "$(hh 2)"
save_preferences "quiet hours moved" "\"quietStart\": \"$(hh 2):00\""
within 90 polling || fail "no polls after the quiet hours moved on"

# 3. The avatar: a wide picture chosen in the file chooser, cropped and sent.
convert -size 1000x1000 xc:'#2255cc' "$work/middle.png"
convert -size 1000x1000 xc:'#cc3322' "$work/side.png"
convert "$work/side.png" "$work/middle.png" "$work/side.png" +append "$work/wide.png"
scroll_view 5
press "push button" "$file_name" || fail "no field to choose a picture"
file_chooser() { xdotool search --onlyvisible --name '^Select File$' 2>/dev/null | head -1; }
no_file_chooser() { [ -z "$(file_chooser)" ]; }
# Each key waits until the chooser shows the last one taken: the chooser
# active (with its file list focused), its location field focused after
# ctrl+L, the whole path in that field, and the path completion (a window
# of its own, which a Return would only close) gone.
chooser_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(file_chooser)" ] && controls focused >/dev/null; }
location_focused() { [ "$(controls focused)" = "text: $1" ]; }
no_completion() { [ -z "$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | grep -vx -e "$window" -e "$(file_chooser)")" ]; }
within 90 file_chooser >/dev/null || fail "no file chooser"
# The pointer away from where the completion opens: a row under it would be chosen.
xdotool mousemove 0 0
xdotool windowactivate "$(file_chooser)" 2>/dev/null || true
within 90 chooser_active || fail "the file chooser did not take the keyboard"
xdotool key ctrl+l
within 90 location_focused "" || fail "the file chooser's location field did not open: $(controls focused)"
xdotool type --delay 20 "$work/wide.png"
within 90 location_focused "$work/wide.png" || fail "the path did not arrive in the file chooser: $(controls focused)"
within 90 no_completion || fail "the path completion stayed open"
xdotool key Return
# A path completion that opened late on a busy machine takes the Return for
# itself; the chooser's own button then opens the path still in the field.
within 30 no_file_chooser || press "push button" "Open" || true
within 90 no_file_chooser || { import -window root "$artifacts/chooser-failed.png"; fail "the file chooser stayed open"; }
# Away from the file field first: its tooltip would take the next click.
xdotool mousemove --window "$window" 670 20
press "push button" "上传并裁剪" || fail "no button to upload the picture"
avatar_sent() { [ "$(requests_count POST '^/api/me/avatar$' 200)" -ge 1 ]; }
within 90 avatar_sent || { import -window root "$artifacts/avatar-failed.png"; fail "the avatar was not uploaded"; }
backend GET /api/me "" "$me_token" | json_field user.avatarData >"$work/avatar.txt"
sed -E 's/^data:image\/(png|webp|jpeg);base64,//' "$work/avatar.txt" | base64 -d >"$work/avatar.img"
[ "$(identify -format '%wx%h' "$work/avatar.img")" = "128x128" ] || fail "the avatar is not 128 x 128"
[ "$(stat -c %s "$work/avatar.txt")" -le 132000 ] || fail "the avatar is longer than 132000 characters"
centre=$(convert "$work/avatar.img" -format '%[pixel:p{64,64}]' info:)
corner=$(convert "$work/avatar.img" -format '%[pixel:p{2,2}]' info:)
[ "$centre" = "$corner" ] || fail "the avatar is not the centred square: $centre at the centre, $corner in the corner"
echo "avatar: $(cut -c1-16 "$work/avatar.txt") $centre"

# 4. Two exports: the second is saved beside the first, nothing overwritten.
public_id=$(backend GET /api/me "" "$me_token" | json_field user.publicId)
downloaded() { [ -f "$work/home/Downloads/$1" ]; }
scroll_view 0
press "push button" "导出我的账号数据" || fail "no button to export the account"
within 90 downloaded "tovik-account-$public_id.json" || fail "the export was not downloaded: $(ls "$work/home/Downloads" 2>&1)"
press "push button" "导出我的账号数据" || fail "no button to export the account"
within 90 downloaded "tovik-account-$public_id (1).json" ||
  fail "the second export was not downloaded beside the first: $(ls "$work/home/Downloads" 2>&1)"
for file in "$work/home/Downloads/tovik-account-$public_id.json" "$work/home/Downloads/tovik-account-$public_id (1).json"; do
  node -e 'const t = require("fs").readFileSync(process.argv[1], "utf8"); if (t !== JSON.stringify(JSON.parse(t), null, 2)) process.exit(1)' "$file" ||
    fail "$file is not two-space JSON"
done

shoot 1120 810 settings
shoot 900 650 settings
echo PASS
