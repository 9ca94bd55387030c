#!/usr/bin/env bash
# No dead ends on the account, in the real program against the fake backend.
# 1. A settings file with equal quiet times (hand-edited, or left by another
#    version): equal times mean no quiet hours, so the stored session signs
#    in (the page saves the settings on every sign-in, the silent one at
#    start-up included), the page says it is signed in and listening, and
#    the settings view then sets quiet hours.
# 2. A sign-out whose only way back is the recovery code asks first, in the
#    page, whether the user holds it: cancelling keeps the account; saying
#    yes (and then yes to the sign-out's own question) signs out.
# Screenshots at 1120 x 810 go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

settings=$XDG_CONFIG_HOME/$app_identifier/settings.json

start_road
backend POST /__test/capabilities '{"accountRecovery":true}' >/dev/null
make_account me "小林"
mkdir -p "$(dirname "$settings")"
cat >"$settings" <<EOF2
{
  "serverUrl": "$backend_origin",
  "token": "$me_token",
  "paused": false,
  "quietStart": "22:30",
  "quietEnd": "22:30"
}
EOF2

signed_in() { [ "$(requests_count GET '^/api/sent$' 200)" -ge 1 ] && [ "$(requests_count GET '^/api/friends$' 200)" -ge 1 ]; }
quiet_start_is() { grep -q "\"quietStart\": \"$1\"" "$settings"; }
quiet_end_is() { grep -q "\"quietEnd\": \"$1\"" "$settings"; }
quiet_end_moved() { quiet_start_is 22:30 && ! quiet_end_is 22:30; }
token_works() { backend GET /api/me "" "$me_token" >/dev/null 2>&1; }
not_shown() { ! controls shows "$1"; }
shoot() { import -window "$window" "$artifacts/$1-1120x810.png"; }

# 1. Equal quiet times.
start_program "$TOVIK"
within 60 signed_in || fail "the stored session did not sign in: the page did not refresh its lists"
within 90 controls shows "连接到云端" || fail "the page does not show the signed-in account"
within 90 controls shows "● 桌面监听中：待签收Bimo将陆续出现" || fail "the status line does not say that the program listens"
controls shows "● 暂时离线，账号已安全保留" && fail "the page says it is offline while the backend answered"
quiet_start_is 22:30 && quiet_end_is 22:30 || fail "the sign-in did not keep the equal times: $(cat "$settings")"
grep -q '"token": ""' "$settings" || fail "the token stayed in the settings file"
within 90 polling || fail "the program does not poll the inbox"
window=$(main_window "$program_pid") || fail "no main window"
size_window "$window" 1120 810 || fail "the page was not laid out at 1120 x 810"
shoot signed-in

press "push button" "设置与账号" || fail "no settings view"
press entry "安静结束" || fail "no quiet end field"
# The key moves the part of the field that took the focus; the save waits
# until that part shows the change.
focused_part() { controls focused | grep '^spin button: '; }
part=$(within 90 focused_part) || fail "the quiet end field did not take the focus"
part_moved() { local now; now=$(focused_part) && [ "$now" != "$part" ]; }
xdotool key Up
within 90 part_moved || fail "the quiet end field did not move from \"$part\""
press "push button" "保存偏好 →" || fail "no button to save the preferences"
within 90 quiet_end_moved || fail "the settings view did not save the quiet hours: $(cat "$settings")"
within 90 controls shows "设置已保存" || fail "the page did not confirm the save"

# 2. The sign-out's question whether the recovery code is at hand. The
# safety rows are at the bottom of the settings view: the wheel gets there.
to_bottom() {
  xdotool mousemove --window "$window" 670 500
  for _ in $(seq 40); do xdotool click 5; done
}
to_bottom
press "push button" "安全退出并撤销当前会话" || fail "no sign-out button"
within 90 controls shows "你手里有独立恢复码吗？" || fail "the sign-out did not ask whether the recovery code is at hand"
within 90 settled_at "push button" "取消，保持登录" >/dev/null || fail "the question's buttons did not settle"
shoot recovery-hold
press "push button" "取消，保持登录" || fail "the question has no cancel button"
within 90 not_shown "你手里有独立恢复码吗？" || fail "the question stayed open after cancelling"
token_works || fail "cancelling signed out"
[ "$(requests_count POST '^/api/auth/logout$' 200)" -eq 0 ] || fail "cancelling reached the sign-out"

to_bottom
press "push button" "安全退出并撤销当前会话" || fail "no sign-out button the second time"
press "push button" "我持有恢复码，继续" || fail "the question has no button to go on"
# The sign-out's own question is the web view's confirm: Return accepts it
# once it shows.
within 90 dialog_shown "$window" || fail "the sign-out did not ask its own question"
xdotool key Return
within 90 controls shows "● 安全退出成功" || fail "the page did not sign out"
token_works && fail "the session still works after the sign-out"
echo PASS
