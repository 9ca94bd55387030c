#!/usr/bin/env bash
# SIGTERM (the desktop session logging out) ends the program as `--quit`
# does, even while a keychain call is held at its limit: the program waits
# for the call (at most its limit), ends with 0, and leaves the account
# whole. The keyring is stopped before the program starts, so the call that
# moves the token of its settings file into the keychain hangs until the
# program has ended.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../e2e/road.sh"

start_keyring
keyring=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '{print $2}')
[ -n "$keyring" ] || fail "no keyring process"
sign_in_as "token-held-at-its-limit"
settings=$XDG_CONFIG_HOME/$app_identifier/settings.json
dbus-monitor --session "type='method_call',destination='org.freedesktop.secrets'" >"$work/calls" 2>&1 &
children+=($!)
within 60 grep -q NameAcquired "$work/calls" || fail "the bus monitor did not start"

kill -STOP "$keyring"
"$TOVIK" >"$work/out" 2>"$work/err" & program=$!
children+=($program)
held() { grep -q '^method call' "$work/calls"; }
within 90 held || fail "the program asked nothing of the keyring"
kill -TERM "$program"
status=0
wait "$program" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended the program with status $status"
# The keyring answers what it was asked once the program is gone.
kill -CONT "$keyring"

# The account is where it was, or moved whole into the keychain.
token=$(node -e 'process.stdout.write(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).token ?? "")' "$settings") ||
  fail "the settings file is no longer readable: $(cat "$settings")"
stored=$(timeout 60 secret-tool lookup service "$app_identifier" account active-session || true)
case "$token|$stored" in
  "token-held-at-its-limit|" | "token-held-at-its-limit|"*'"token":"token-held-at-its-limit"'* | "|"*'"token":"token-held-at-its-limit"'*) ;;
  *) fail "the account was left half-moved: file token '$token', keychain '$stored'" ;;
esac
echo PASS
