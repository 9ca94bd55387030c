#!/usr/bin/env bash
# Pause and quiet hours in the real program against the fake backend: the
# settings view's controls, clicked and keyed under Xvfb, are saved for the
# core, whose inbox loop then sends no inbox request (seen in the fake
# backend's request log) until they are lifted again. Screenshots of the
# settings view at 1120 x 810 and 900 x 650 go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

artifacts=${ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
settings=$XDG_CONFIG_HOME/$app_identifier/settings.json

# Places in the main window at 1120 x 810 (the settings view scrolled to its top).
settings_nav=(88 433)
pause_box=(1035 333)
save_button=(672 563)
quiet_start_hour=(880 487)

# Quiet hours are moved by whole hours below; near the end of an hour the
# clock could cross into the next one in mid-test, so that waits.
minute=$((10#$(date +%M)))
[ "$minute" -ge 58 ] && sleep $((60 * (60 - minute) + 2))
hour=$((10#$(date +%H)))
hh() { printf '%02d' $(((hour + $1) % 24)); }

start_keyring
start_backend
make_account me "小林"
sign_in_as "$me_token"
# Quiet from the next hour on: not quiet now, until the start is moved one hour back.
sed -i -e "s/\"quietStart\": \"00:00\"/\"quietStart\": \"$(hh 1):00\"/" \
  -e "s/\"quietEnd\": \"00:00\"/\"quietEnd\": \"$(hh 3):01\"/" "$settings"

main_window() { xdotool search --onlyvisible --pid "$program_pid" --name "Tovik" 2>/dev/null | head -1; }
click_at() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
shoot() {
  xdotool windowsize "$window" "$1" "$2"
  sleep 1.5
  import -window "$window" "$artifacts/$3-$1x$2.png"
}
saves_sent() { [ "$(requests_count POST '^/api/settings$' 200)" -ge 1 ]; }
# Saves the preferences and waits until the backend took them; then
# forgets the request log, so each save and poll is counted afresh.
save_preferences() {
  click_at "${save_button[@]}"
  within 10 saves_sent || fail "the preferences were not sent ($1)"
  sleep 1
  backend DELETE /__test/requests >/dev/null
}
# No inbox request during three of the loop's 4 s cycles.
no_polls() {
  sleep 12
  [ "$(requests_count GET '^/api/inbox$' 200)" -eq 0 ] || fail "the inbox was polled while $1"
}

start_program "$TOVIK"
within 30 polling || fail "the program did not poll the inbox"
window=$(main_window)
[ -n "$window" ] || fail "no main window"
xdotool windowsize "$window" 1120 810
sleep 1.5
click_at "${settings_nav[@]}"
sleep 1

# 1. Paused: no polls; resumed: polls again.
click_at "${pause_box[@]}"
save_preferences pause
grep -q '"paused": true' "$settings" || fail "the pause was not saved"
no_polls "paused"
click_at "${pause_box[@]}"
save_preferences resume
grep -q '"paused": false' "$settings" || fail "the resume was not saved"
within 12 polling || fail "no polls after resuming"

# 2. Quiet hours that include the present time: no polls; moved on: polls again.
click_at "${quiet_start_hour[@]}"
xdotool key Down
save_preferences "quiet hours"
grep -q "\"quietStart\": \"$(hh 0):00\"" "$settings" || fail "the quiet hours were not saved: $(cat "$settings")"
no_polls "inside the quiet hours"
click_at "${quiet_start_hour[@]}"
xdotool key Up
save_preferences "quiet hours moved"
grep -q "\"quietStart\": \"$(hh 1):00\"" "$settings" || fail "the moved quiet hours were not saved"
within 12 polling || fail "no polls after the quiet hours moved on"

shoot 1120 810 settings
shoot 900 650 settings
echo PASS
