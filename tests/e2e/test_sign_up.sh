#!/usr/bin/env bash
# A new user signs up by e-mail code in the real program against the fake
# backend, with the real pointer and keyboard on the account screen (the
# code read back through the backend's test control). The session then
# lives in the keychain, not in the settings file, and the program started
# again is signed in as that user. Screenshots go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

settings=$XDG_CONFIG_HOME/$app_identifier/settings.json
email=xiaoman@example.com

start_road
backend POST /__test/capabilities '{"emailRegistration":true}' >/dev/null

start_program "$TOVIK"
type_into "邮箱" "$email" || fail "the account screen offers no e-mail field"
type_into "你的昵称（新用户填写）" "Xiaoman" || fail "no nickname field"
press "push button" "发送邮箱验证码" || fail "no button to send the code"
code_sent() { [ "$(requests_count POST '^/api/auth/email/start$' 200)" -ge 1 ]; }
within 90 code_sent || fail "the page did not ask for an e-mail code"
code=$(backend GET "/__test/codes?to=$email" | json_field code)
type_into "6 位验证码" "$code" || fail "no code field"
press "push button" "验证并开启Tovik ↗" || fail "no button to verify the code"

# Signed in: the page saved the session and refreshed its lists.
signed_in() { [ "$(requests_count GET '^/api/sent$' 200)" -ge 1 ]; }
within 60 signed_in || fail "the page did not sign in after the code"
verify=$(backend GET /__test/requests | node -e '
  let text = "";
  process.stdin.on("data", (c) => (text += c)).on("end", () => {
    const r = JSON.parse(text).requests.find((r) => r.path === "/api/auth/email/verify");
    process.stdout.write(JSON.stringify(r.body));
  });')
for field in "email $email" "code $code" "name Xiaoman"; do
  set -- $field
  [ "$(json_field "$1" <<<"$verify")" = "$2" ] || fail "the page verified with $verify"
done
within 90 controls shows "连接到云端" || fail "the page does not show the signed-in account"
import -window root "$artifacts/signed-up.png"

# The session: in the keychain, bound to the backend; not in the file.
grep -q '"token": ""' "$settings" || fail "the token is in the settings file: $(cat "$settings")"
secret=$(secret-tool lookup service "$app_identifier" account active-session) || fail "no session in the keychain"
[ "$(json_field server_url <<<"$secret")" = "$backend_origin" ] || fail "the keychain's session is bound to another backend"
token=$(json_field token <<<"$secret")
[ "$(backend GET /api/me "" "$token" | json_field user.name)" = "Xiaoman" ] || fail "the keychain's token is not the new account's"
[ "$(backend GET /api/me "" "$token" | json_field user.emailLinked)" = true ] || fail "the new account has no e-mail address linked"
user_id=$(backend GET /api/me "" "$token" | json_field user.id)

# Started again, the program is signed in as the new user: it polls the
# inbox with that account and the page asks for that account.
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
# The sign-up saved the default quiet hours (23:00 to 08:00), in which the
# program rightly does not poll: move them to a minute half a day away.
quiet_start=$(date -d '+12 hours' +%H:%M) quiet_end=$(date -d '+12 hours 1 minute' +%H:%M)
sed -i -E "s/\"quietStart\": \"[0-9:]+\"/\"quietStart\": \"$quiet_start\"/; s/\"quietEnd\": \"[0-9:]+\"/\"quietEnd\": \"$quiet_end\"/" "$settings"
grep -q "\"quietStart\": \"$quiet_start\"" "$settings" || fail "the quiet hours were not moved: $(cat "$settings")"
backend DELETE /__test/requests >/dev/null
start_program "$TOVIK"
requests_by() {  # METHOD PATH USER: how many answered 200 for that user
  backend GET /__test/requests | node -e '
    let text = "";
    process.stdin.on("data", (c) => (text += c)).on("end", () => {
      const [method, path, user] = process.argv.slice(1);
      const n = JSON.parse(text).requests.filter((r) =>
        r.method === method && r.path === path && r.userId === user && r.status === 200).length;
      process.stdout.write(String(n));
    });' "$@"
}
polled_as_new_user() { [ "$(requests_by GET /api/inbox "$user_id")" -ge 1 ]; }
page_signed_in() { [ "$(requests_by GET /api/me "$user_id")" -ge 1 ]; }
within 60 polled_as_new_user || fail "the program started again did not poll the inbox as the new user"
within 60 page_signed_in || fail "the page started again did not sign in as the new user"
within 90 controls shows "连接到云端" || fail "the page started again does not show the signed-in account"
controls shows "发送邮箱验证码" && fail "the page started again still offers the sign-up"
import -window root "$artifacts/started-again.png"
echo PASS
