# Shared by the shell tests: runs the calling test again inside its own
# session bus and its own processes (so that no program it started, nor one
# started in that one's place, outlives it), with a HOME, XDG folders and
# temp folder of its own that every daemon of the run sees too, starts its
# own Xvfb display with openbox, and offers helpers to start the probe or the
# program and wait on output.
set -euo pipefail
shell_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ -z "${TOVIK_UNDER_X:-}" ]; then
  export TOVIK_UNDER_X=1
  # One character set whatever the caller's locale: in the C locale the
  # program's windows carry their titles only in _NET_WM_NAME (xdotool finds
  # windows by WM_NAME) and bash's printf writes \u escapes as they stand.
  export LC_ALL=C.UTF-8
  source "$shell_tests/own_processes.sh"
  source "$shell_tests/own_folders.sh"
  make_own_folders
  in_own_processes "$run_folder" dbus-run-session --config-file="$shell_tests/session-bus.conf" -- bash "$0" "$@" \
    2> >(grep -v -e dbus-daemon -e "fd limit" >&2)
fi

source "$shell_tests/within.sh"
source "$shell_tests/own_display.sh"
work=$(mktemp -d)
children=()
x_server=
cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -z "${reported:-}" ]; then
    echo "FAIL: ended with status $status at line ${BASH_LINENO[0]}" >&2
    [ -f "$work/out" ] && { echo "--- output ---"; cat "$work/out"; } >&2
    [ -f "$work/err" ] && { echo "--- errors ---"; tail -20 "$work/err"; } >&2
  fi
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_own_display
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  reported=1
  echo "FAIL: $*" >&2
  [ -f "$work/out" ] && { echo "--- output ---" >&2; cat "$work/out" >&2; }
  [ -f "$work/err" ] && { echo "--- errors ---" >&2; tail -20 "$work/err" >&2; }
  exit 1
}

start_own_display "$work" 2400x1400x24 || fail "no display of its own"

# The tests activate and close windows through the window manager, so they
# start only once it announces that it can (a busy machine may take seconds).
# On a loaded machine it sometimes fails to open the new display at its first
# try and ends; it is then started again.
start_wm() { openbox >"$work/openbox.log" 2>&1 & wm_pid=$!; children+=($wm_pid); }
wm_ready() { xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW'; }
wm_up() {
  wm_ready && return 0
  kill -0 "$wm_pid" 2>/dev/null || start_wm
  return 1
}
start_wm
within 60 wm_up || fail "the window manager did not start on $DISPLAY: $(tail -5 "$work/openbox.log")"

with_compositor() { xcompmgr >/dev/null 2>&1 & children+=($!); sleep 0.3; }

# Waits until the output holds a line matching the pattern (grep -E).
wait_for() {
  within "${2:-60}" grep -qE -- "$1" "$work/out" 2>/dev/null || fail "no line matching: $1"
}

# Waits until the output holds at least COUNT lines matching the pattern.
wait_for_count() {
  within 60 lines_at_least "$1" "$2" || fail "fewer than $2 lines matching: $1"
}
lines_at_least() { [ "$(grep -cE -- "$1" "$work/out" 2>/dev/null || true)" -ge "$2" ]; }

# Starts the probe with instructions read from file descriptor 3.
start_probe() {
  mkfifo "$work/in"
  "$SHELL_PROBE" <"$work/in" >"$work/out" 2>"$work/err" & children+=($!)
  probe_pid=$!
  exec 3>"$work/in"
  wait_for '^ready$'
}

tell() { echo "$*" >&3; }

# The X window id of a shown window whose title matches; empty when none
# shows within 90 s.
window_id() {
  local id=
  find_it() { id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; }
  within 90 find_it "$1" || true
  echo "$id"
}

# The X window id of the shown window of the given width (bimo: 520);
# empty when none shows within 90 s.
shown_window_of_width() {
  local found=
  find_it() {
    for id in $(xdotool search --onlyvisible --pid "$probe_pid" 2>/dev/null); do
      xwininfo -id "$id" 2>/dev/null | grep -q "Width: $1\$" && { found=$id; return 0; }
    done
    return 1
  }
  within 90 find_it "$1" || true
  echo "$found"
}

# The pid that owns the program's name on this test's own session bus: the
# program, or the one it started in its place; empty when none does.
running_program() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:com.tovik.desk.beta" 2>/dev/null | awk '{print $2}'
}

# The test build's stand-in for the web engine giving up the running
# program: its fatal error, raised on the program's main loop.
engine_gives_up() {
  gdbus call --session --dest com.tovik.desk.beta --object-path /com/tovik/desk/beta \
    --method org.gtk.Actions.Activate fail-as-the-engine '[]' '{}' >/dev/null
}

# The pids of the processes of this test that run the program, one a line:
# those whose HOME lies in the run's folder, the runs it starts itself
# included (without a PID namespace, the programs of other runs are seen
# too).
program_processes() {
  local exe pid program environment run=${HOME%/home}
  program=$(readlink -f "$TOVIK")
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$program" ] || continue
    pid=${exe#/proc/} && pid=${pid%/exe}
    environment=$({ tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null) || continue
    grep -q "^HOME=$run/" <<<"$environment" && echo "$pid"
  done
  return 0
}

# Whether the main page has loaded COUNT times, by the lines a program
# started with TOVIK_REPORT_PAGE_LOADS=1 writes to $work/err (the programs it
# starts again write there too).
main_loads() { [ "$(grep -c '^page-loaded .*index.html' "$work/err" || true)" -ge "$1" ]; }

# Starts the stand-in desktop notification server; each notification the
# program sends becomes one JSON line of $notices.
start_notification_server() {
  notices=$work/notifications.jsonl
  touch "$notices"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/notification_server.py" "$notices" >"$work/notifier.out" 2>&1 &
  children+=($!)
  within 60 grep -qx ready "$work/notifier.out" || fail "the notification stand-in did not start: $(cat "$work/notifier.out")"
}
notice_count() { wc -l <"$notices"; }
# The first notification has this title (summary) and body.
notice_is() {
  /usr/bin/python3 -c 'import json, sys; n = json.loads(open(sys.argv[1], encoding="utf-8").readline())
sys.exit(0 if (n["summary"], n["body"]) == (sys.argv[2], sys.argv[3]) else 1)' "$notices" "$1" "$2"
}
# The bodies of the notifications with this title (summary), one a line.
notice_bodies() {
  /usr/bin/python3 -c 'import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    n = json.loads(line)
    if n["summary"] == sys.argv[2]: print(n["body"])' "$notices" "$1"
}
