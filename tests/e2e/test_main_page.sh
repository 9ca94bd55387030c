#!/usr/bin/env bash
# The main page in the real program against the fake backend: a stored
# session signs in (the page asks for the account, its lists and saves the
# session); then a
# broken settings file gives the blocked start, which touches neither the
# file nor the network. Screenshots at 1120 x 810 and 900 x 650 go to
# $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

settings=$XDG_CONFIG_HOME/$app_identifier/settings.json

start_road
make_account me "小林"
make_account friend "小满"
befriend "$me_id" "$friend_id"
send_line "$me_token" "$friend_id" "早安，今天也要开心" >/dev/null
# Signed in as the program leaves it, with quiet hours the page can save.
sign_in_as "$me_token" 00:01

# Screenshots of the main window at WIDTH x HEIGHT into NAME-WxH.png.
shoot() {
  local id
  id=$(main_window "$program_pid") || fail "the main window is not shown"
  size_window "$id" "$1" "$2" || fail "the page was not laid out at $1 x $2"
  import -window "$id" "$artifacts/$3-$1x$2.png"
}
signed_in() { [ "$(requests_count GET '^/api/sent$' 200)" -ge 1 ] && [ "$(requests_count GET '^/api/friends$' 200)" -ge 1 ]; }

# 1. Signed in.
start_program "$TOVIK"
within 60 signed_in || fail "the main page did not sign in and refresh"
[ "$(requests_count GET '^/api/me$' 200)" -ge 1 ] || fail "the page did not ask for the account"
[ "$(requests_count GET '^/api/capabilities$' 200)" -ge 1 ] || fail "the page did not read the capabilities"
grep -q '"token": ""' "$settings" || fail "the token stayed in the settings file"
main_window "$program_pid" >/dev/null || fail "no main window"
within 90 controls shows "连接到云端" || fail "the page does not show the signed-in account"
shoot 1120 810 signed-in
shoot 900 650 signed-in
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true

# 2. A settings file that does not parse: the blocked start.
printf '{"serverUrl": "%s", "token": ' "$backend_origin" >"$settings"
cp "$settings" "$work/broken.json"
backend DELETE /__test/requests >/dev/null
start_program "$TOVIK"
main_window "$program_pid" >/dev/null || fail "no main window on a blocked start"
within 90 controls shows "● 本地安全配置读取失败，已阻止网络连接" || fail "the page does not say that the start was blocked"
shoot 1120 810 blocked
shoot 900 650 blocked
# Time for a request that must not come (load can only make the check
# pass wrongly, never fail).
sleep 5
[ "$(backend GET /__test/requests | json_field requests)" = "[]" ] || fail "the blocked start reached the network"
cmp -s "$settings" "$work/broken.json" || fail "the blocked start rewrote the settings file"
echo PASS
