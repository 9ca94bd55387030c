#!/usr/bin/env bash
# What the program takes of the signals and descriptors it starts with, and
# what it hands to the program it starts in its place when the web engine
# gives it up:
# - no handler of its own on SIGUSR1, with which the engine's JavaScript heap
#   suspends threads (moved to SIGUSR2 here, so that a handler on SIGUSR1
#   could only be the program's own);
# - SIGHUP ignored at start (`nohup`) and SIGINT (a script's background job)
#   stay ignored, in the program started in its place too, and end neither;
# - the program started in its place, and its web processes, hold no
#   descriptor of the old one: not a file it got at start without
#   close-on-exec, not one of its sockets or pipes.
source "$(dirname "$0")/lib.sh"

# Whether SIGNAL's bit is set in the FIELD (SigCgt: caught, SigIgn: ignored)
# of process PID.
has_bit() {  # PID FIELD SIGNAL
  local mask
  mask=$(awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/status")
  (( (16#$mask >> ($3 - 1)) & 1 ))
}
hup=1 int=2 usr1=10 usr2=12 term=15
# Where descriptors 3 and up of PID lead, one a line.
held_by() {
  local fd
  for fd in "/proc/$1/fd/"*; do
    [ "${fd##*/}" -ge 3 ] && readlink "$fd" || true
  done 2>/dev/null
}
descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do echo "$child"; descendants "$child"; done
}
signals_as_started() {  # PID WHAT
  has_bit "$1" SigIgn $hup && has_bit "$1" SigIgn $int || fail "$2: SIGHUP or SIGINT is not ignored: $(grep ^Sig "/proc/$1/status")"
  has_bit "$1" SigCgt $term || fail "$2: SIGTERM is not caught"
  has_bit "$1" SigCgt $usr2 || fail "$2: the engine did not take SIGUSR2"
  ! has_bit "$1" SigCgt $usr1 || fail "$2: a handler is on SIGUSR1"
}

export TOVIK_REPORT_PAGE_LOADS=1 JSC_SIGNAL_FOR_GC=$usr2
# As `nohup tovik-desk &` in a script starts it, with a file open as well.
# The program runs in a process group of its own, started by the process
# that stays in the job.
nohup "$TOVIK" 9>"$work/first-program-only" >"$work/out" 2>"$work/err" & children+=($!)
within 90 main_loads 1 || fail "the main page did not load"
first=$(running_program)
[ -n "$first" ] || fail "no program owns its name"
signals_as_started "$first" "the program"
kill -HUP "$first"
kill -INT "$first"
[ "$(running_program)" = "$first" ] || fail "SIGHUP or SIGINT ended the program"

# What only the first program holds: the file, its sockets and pipes.
held_by "$first" | grep -qx "$work/first-program-only" || fail "the program did not get the file"
held_by "$first" | grep -E '^(socket|pipe):' >"$work/first-holds" || true
echo "$work/first-program-only" >>"$work/first-holds"
engine_gives_up
replaced() { program=$(running_program) && [ -n "$program" ] && [ "$program" != "$first" ]; }
within 120 replaced || fail "no program started again"
within 120 main_loads 2 || fail "the main page of the new program did not load"
signals_as_started "$program" "the program started again"
web=$(descendants "$program")
[ -n "$web" ] || fail "the new program started no process"
for pid in $program $web; do
  inherited=$(held_by "$pid" | grep -Fx -f "$work/first-holds" || true)
  [ -z "$inherited" ] || fail "$(cat "/proc/$pid/comm") ($pid) holds what the old program held: $inherited"
  ! held_by "$pid" | grep -q "^/proc/$first/" || fail "$(cat "/proc/$pid/comm") ($pid) holds files of the old program's /proc"
done
echo PASS
