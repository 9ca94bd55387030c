#!/usr/bin/env bash
# A real update of the program from a signed feed on loopback. A copy of the
# test build is installed into a folder of its own (with the marker); the
# newer version is the same build carrying a higher version, packed and
# signed with a key made here, which the test build is told to trust.
# 1. An offered update whose archive does not match its signature: the user
#    approves, the download runs, the installation fails, and the program
#    keeps running unchanged.
# 2. A correctly signed update: offered by the silent check, approved with
#    real clicks, downloaded with progress; the program restarts as the new
#    version and the old one is gone.
# Screenshots of the panel (offered, progress, failed, new version) go to
# $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

artifacts=${ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
feed_url=${TOVIK_UPDATE_FEED:-https://updates.tovik.example/beta/latest.json}
feed_host=$(node -e 'process.stdout.write(new URL(process.argv[1]).hostname)' "$feed_url")
feed_base=${feed_url%/latest.json}
platform=linux-$(uname -m)
old_version=$("$TOVIK" --version)
new_version=${old_version%.*}.$((${old_version##*.} + 1))
bad_version=${old_version%.*}.$((${old_version##*.} + 2))
[[ $old_version =~ -beta\.[0-9]+$ ]] || fail "unexpected version $old_version"

# The program installed in a folder of its own.
install=$work/apps/tovik-desk
mkdir -p "$install"
cp "$TOVIK" "$install/tovik-desk"
touch "$install/.tovik-desk-install"

# The newer build: the same program with the version's last number raised,
# which has the same length as long as it stays one digit.
[ ${#new_version} -eq ${#old_version} ] && [ ${#bad_version} -eq ${#old_version} ] ||
  fail "the test needs a version whose last number is below 8"
release() {
  local version=$1 dir=$work/release-$1
  mkdir -p "$dir"
  LC_ALL=C sed "s/-beta\.${old_version##*.}/-beta.${version##*.}/g" "$TOVIK" >"$dir/tovik-desk"
  chmod 755 "$dir/tovik-desk"
  [ "$("$dir/tovik-desk" --version)" = "$version" ] || fail "the rebuilt program is not $version"
  tar -czf "$work/feed/tovik-desk-$version.tar.gz" -C "$dir" .
}

# Signs ARCHIVE for VERSION with the test key; prints the signature file.
sign() {
  local file=tovik-desk-$2.tar.gz
  minisign -S -s "$work/key.sec" -m "$1" -x "$work/sig" \
    -t "timestamp:$(date +%s)	file:$file	version:$2	platform:$platform" >/dev/null
  cat "$work/sig"
}

# Writes the manifest offering VERSION with SIGNATURE for its archive.
offer() {
  local archive=$work/feed/tovik-desk-$1.tar.gz
  node -e '
    const [version, url, signature, size, platform, notes] = process.argv.slice(1);
    process.stdout.write(JSON.stringify({ version, notes,
      platforms: { [platform]: { url, signature, size: Number(size) } } }));' \
    "$1" "$feed_base/tovik-desk-$1.tar.gz" "$2" "$(stat -c %s "$archive")" "$platform" \
    "修复了投递动画的位置
<b>不是标记</b>" >"$work/feed/latest.json.new"
  mv "$work/feed/latest.json.new" "$work/feed/latest.json"
}

# Whether PID still runs (an ended child stays a zombie until waited for).
running() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
stopped() { ! running "$1"; }

feed_requests() { cat "$work/feed/requests.log" 2>/dev/null | grep -c "^GET $1 200 " || true; }
served() { [ "$(feed_requests "$1")" -ge "$2" ]; }

mkdir -p "$work/feed"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
release "$new_version"
release "$bad_version"

start_road
node "$(dirname "$0")/update-feed.js" --dir "$work/feed" --host "$feed_host" --ca-out "$work/feed-ca.pem" \
  >"$work/feed.json" 2>"$work/feed.err" &
children+=($!)
within 60 test -s "$work/feed.json" || fail "the update feed did not start: $(cat "$work/feed.err")"
feed_port=$(json_field port <"$work/feed.json")
cat "$backend_ca" "$work/feed-ca.pem" >"$work/ca.pem"
backend_ca=$work/ca.pem
export TOVIK_TEST_UPDATE_ADDR=127.0.0.1:$feed_port
TOVIK_TEST_UPDATE_PUBLIC_KEY=$(base64 -w0 "$work/key.pub")
export TOVIK_TEST_UPDATE_PUBLIC_KEY

# The main window of PID, failing the test when it is not shown.
window_of() { main_window "$1" || fail "no main window of $1"; }
shoot() {
  local id
  id=$(window_of "$1")
  import -window "$id" "$artifacts/$2.png"
}

# Whether PID's page, scrolled to its end (where the update panel stands),
# shows TEXT: the accessibility bus holds only what is in view.
seen_at_end() {
  local id
  id=$(shown_main_window "$1") || return 1
  xdotool mousemove --window "$id" 700 400
  for _ in $(seq 40); do xdotool click 5; done
  controls shows "$2"
}

# Starts the installed program, waits for its silent check (the feed's
# CHECKS-th manifest request) and for the page's offer, and approves it with
# two clicks on the named buttons; sets program_pid. Screenshots are named
# after NAME.
start_and_approve() {
  start_program "$install/tovik-desk"
  within 60 served /beta/latest.json "$1" || fail "the program did not check the feed after start-up"
  main_window "$program_pid" 60 >/dev/null || fail "no main window"
  within 60 seen_at_end "$program_pid" "发现新版本" || fail "the page does not offer the update"
  shoot "$program_pid" "$2-offered"
  press "push button" "立即更新" || fail "no button to install the update"
  within 90 controls where "push button" "确认安装并重启" >/dev/null || fail "no confirmation of the update"
  shoot "$program_pid" "$2-confirm"
  press "push button" "确认安装并重启" || fail "no button to confirm the update"
}

# 1. A tampered archive under a valid signature of another one.
sig=$(sign "$work/feed/tovik-desk-$bad_version.tar.gz" "$bad_version")
printf 'tampered' >>"$work/feed/tovik-desk-$bad_version.tar.gz"
offer "$bad_version" "$sig"
start_and_approve 1 refused
first_pid=$program_pid
within 60 served "/beta/tovik-desk-$bad_version.tar.gz" 1 || fail "the refused update was not downloaded"
within 60 seen_at_end "$first_pid" "更新未完成，当前版本仍可使用" || fail "the page did not say the update failed"
running "$first_pid" || fail "the program ended after a refused update"
shoot "$first_pid" "refused-failed"
cmp -s "$TOVIK" "$install/tovik-desk" || fail "a refused update changed the installed program"
# Beside the program's folder only the folder and its install lock file, which
# stays from one update to the next.
leftovers() { ls -A "$work/apps" | grep -vx -e tovik-desk -e .tovik-desk.lock; }
[ -z "$(leftovers)" ] || fail "a refused update left files: $(ls -A "$work/apps")"
kill "$first_pid"
wait "$first_pid" 2>/dev/null || true

# 2. The signed update, from a fresh start.
offer "$new_version" "$(sign "$work/feed/tovik-desk-$new_version.tar.gz" "$new_version")"
start_and_approve 2 update
old_pid=$program_pid
# The download may be over, and the old version gone, before a shot is taken.
shown_main_window "$old_pid" >/dev/null && import -window "$(shown_main_window "$old_pid")" "$artifacts/update-progress.png" || true
within 60 served "/beta/tovik-desk-$new_version.tar.gz" 1 || fail "the update was not downloaded"

# The program that started in its place: the one process whose program file
# is the installed one (the old process's file was replaced, so it no longer
# matches). pidof asks once, without a process started per entry of /proc.
restarted() { pidof -o "$old_pid" "$install/tovik-desk"; }
within 90 restarted >/dev/null || fail "the program did not restart"
new_pid=$(restarted)
children+=($new_pid)
within 60 stopped "$old_pid" || fail "the old version still runs"
wait "$old_pid" || fail "the old version ended with status $? on restart"
[ "$("$install/tovik-desk" --version)" = "$new_version" ] || fail "the installed program is not $new_version"
cmp -s "$install/tovik-desk" "$work/release-$new_version/tovik-desk" || fail "the installed program is not the signed one"
[ -f "$install/.tovik-desk-install" ] || fail "the installation did not mark its folder"
[ -z "$(leftovers)" ] || fail "the update left files: $(ls -A "$work/apps")"
# The new version checks the feed in turn and finds itself up to date.
within 60 served /beta/latest.json 3 || fail "the new version did not check the feed"
main_window "$new_pid" 60 >/dev/null || fail "the new version shows no main window"
program_pid=$new_pid
within 60 seen_at_end "$new_pid" "已经是最新版本" || fail "the new version's page does not say it is up to date"
shoot "$new_pid" "update-new-version"

# The connection report in the new version, from "网络连接帮助" below the
# account screen.
backend DELETE /__test/requests >/dev/null
press "push button" "网络连接帮助" || fail "no connection help"
press "push button" "生成脱敏连接报告" || fail "no button to make the report"
probed() { [ "$(requests_count GET '^/api/health$' 200)" -ge 1 ] && [ "$(requests_count GET '^/api/capabilities$' 200)" -ge 1 ]; }
within 60 probed || fail "the report did not probe the backend"
within 60 controls shows "本地连接诊断" || fail "the report is not shown"
shoot "$new_pid" "report"
echo PASS
