#!/usr/bin/env bash
# A deletion whose reply is lost, then a restart, in the real program against
# the fake backend with the real keychain. The backend deletes the account
# and drops the connection: the page says the outcome is unknown and keeps
# the key, with the mark of the open deletion beside it in the settings
# file. Started again, the program's page meets the key's 401 and says what
# the running page would have said: the account is probably deleted; the
# key leaves the keychain and the mark the file. Screenshots go to
# $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

settings=$XDG_CONFIG_HOME/$app_identifier/settings.json
ask_code="请输入你单独保存的43位账号恢复码，确认永久删除账号："

start_road
backend POST /__test/capabilities '{"accountRecovery":true}' >/dev/null
made=$(backend POST /__test/users '{"name":"小林","recoveryCode":true}')
token=$(json_field token <<<"$made")
public_id=$(json_field user.publicId <<<"$made")
recovery_code=$(json_field recoveryCode <<<"$made")
sign_in_as "$token"

stored_token() { secret-tool lookup service "$app_identifier" account active-session | json_field token; }
marked() { grep -q '"deletionUnconfirmed": true' "$settings"; }
deletion_answered() { [ "$(requests_count POST '^/api/account/delete$' 200)" -ge 1 ]; }
shoot() { import -window "$window" "$artifacts/$1-1120x810.png"; }

# A start (the web engine's processes, the page, its first calls) took more
# than a minute at a load of 70 on 8 cores.
start_program "$TOVIK"
within 300 controls shows "连接到云端" || fail "the stored session did not sign in"
window=$(main_window "$program_pid") || fail "no main window"
size_window "$window" 1120 810 || fail "the page was not laid out at 1120 x 810"

backend POST /__test/faults '{"method":"POST","path":"/api/account/delete","kind":"lost","times":1}' >/dev/null
press "push button" "设置与账号" || fail "no settings view"
xdotool mousemove --window "$window" 670 500
for _ in $(seq 40); do xdotool click 5; done
press "push button" "永久注销账号" || fail "no deletion button"
# The question for the public id: the web view's prompt, its field focused.
within 90 dialog_shown "$window" || fail "the deletion did not ask for the public id"
xdotool type --delay 40 -- "$public_id"
xdotool key Return
within 90 dialog_gone "$window" || fail "the public id's question stayed open"
# The page's own dialog for the recovery code takes the focus into its field.
code_field_focused() { controls focused-name | grep -qF ": $ask_code"; }
within 90 code_field_focused || fail "the recovery code's field did not take the focus: $(controls focused-name || true)"
# A code may begin with "-": the "--" keeps it from being read as an option.
xdotool type --delay 40 -- "$recovery_code"
xdotool key Return
within 90 dialog_shown "$window" || fail "the deletion did not ask its final question"
# Until the program starts again, the page's reads fail with a server error:
# its refresh every 30 seconds would otherwise meet the deleted account's
# 401 and end the session in the running page (as it should), and a busy
# machine's checks below may well outlast 30 seconds.
backend POST /__test/faults '{"method":"GET","path":"/api/*","kind":"status","status":503}' >/dev/null
xdotool key Return

within 90 deletion_answered || fail "the deletion did not reach the backend"
within 90 marked || fail "the open deletion was not marked beside the key: $(cat "$settings")"
within 90 controls shows "连接到云端" || fail "the page left the account before the outcome was known"
[ "$(stored_token)" = "$token" ] || fail "the key left the keychain before the outcome was known"
shoot deletion-unknown

# Started again.
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
backend DELETE /__test/faults >/dev/null
start_program "$TOVIK"
within 300 controls shows "● 账号可能已注销" || fail "the page started again does not say the account is probably deleted"
controls shows "● 登录需要重新验证（本地凭证已保留）" && fail "the page started again asks to verify a deleted account"
window=$(main_window "$program_pid") || fail "no main window after the restart"
size_window "$window" 1120 810 || fail "the page started again was not laid out at 1120 x 810"
shoot started-again
key_gone() { ! secret-tool lookup service "$app_identifier" account active-session >/dev/null 2>&1; }
within 90 key_gone || fail "the dead key stayed in the keychain"
marked && fail "the mark outlived the key: $(cat "$settings")"
grep -q '"token": ""' "$settings" || fail "the token is in the settings file"
echo PASS
