#!/usr/bin/env bash
# `nohup tovik-desk &` in an interactive shell, then the terminal closes:
# the shell sends SIGHUP to the job's process group. The program started
# with the hang-up ignored survives it whole: itself and its web processes,
# which the engine starts with the hang-up at its default. Also when a
# script (no job control) started it and its process group gets SIGHUP.
source "$(dirname "$0")/lib.sh"

export TOVIK_REPORT_PAGE_LOADS=1
# The web engine's processes under PID.
web_processes() {
  local child
  for child in $(pgrep -P "$1" || true); do
    grep -q '^WebKit' "/proc/$child/comm" 2>/dev/null && echo "$child"
    web_processes "$child"
  done
}
# Whether process PID is done for: gone, ending, or with a fatal signal
# (SIGHUP at its default turns into SIGKILL) pending. The signal is sent
# before kill returns, so this holds at once after it.
doomed() {
  [ -e "/proc/$1" ] || return 0
  local state pending
  state=$(awk '$1 == "State:" { print $2 }' "/proc/$1/status" 2>/dev/null) || return 0
  case $state in Z | X | "") return 0 ;; esac
  for pending in $(awk '$1 == "SigPnd:" || $1 == "ShdPnd:" { print $2 }' "/proc/$1/status"); do
    (( (16#$pending >> 0) & 1 || (16#$pending >> 8) & 1 )) && return 0
  done
  return 1
}
ended() { [ -z "$(program_processes)" ]; }

# How each case starts the program; the pid of the job's process group.
interactive_job() { set -m; nohup "$TOVIK" >"$work/out" 2>"$work/err" & job=$!; set +m; }
script_job() { setsid bash -c 'nohup "$1" & wait' - "$TOVIK" >"$work/out" 2>"$work/err" & job=$!; }
for how in interactive_job script_job; do
  rm -f "$work/out" "$work/err"
  "$how"
  children+=("$job")
  within 90 main_loads 1 || fail "$how: the main page did not load"
  program=$(running_program)
  [ -n "$program" ] || fail "$how: no program owns the name"
  web=$(web_processes "$program")
  [ "$(wc -w <<<"$web")" -ge 2 ] || fail "$how: the program has no web processes: $web"
  group=$(ps -o pgid= -p "$job" | tr -d ' ')
  kill -HUP -- "-$group"
  ! doomed "$program" || fail "$how: SIGHUP to the job ends the program"
  # The engine also starts web processes that end of themselves soon (the
  # overlay's page gets a new one for every visit): its network process and
  # a web process (the main page's) are what must be left.
  left=
  for pid in $web; do doomed "$pid" || left+=" $(cat "/proc/$pid/comm" 2>/dev/null)"; done
  [[ $left == *WebKitNetworkPr* && $left == *WebKitWebProces* ]] ||
    fail "$how: SIGHUP to the job ends the web processes; left:$left"
  [ "$(running_program)" = "$program" ] || fail "$how: the program no longer owns its name"
  "$TOVIK" --quit || fail "$how: --quit failed"
  within 120 ended || fail "$how: the program did not end: $(program_processes)"
done
echo PASS
