#!/usr/bin/env bash
# A quit ends the program whenever it is asked: as soon as the program owns
# its name (before its windows exist), at a plain start and at a program
# started again after the web engine gave up, and while the old program
# hands over to the new one (the test build holds the new one before it
# takes the name over). `tovik-desk --quit` is answered with 0 and no word;
# the quits as soon as the name is owned are its request sent by gdbus,
# which starts in a moment, where the program itself takes most of a second
# to load.
source "$(dirname "$0")/lib.sh"

# Every try starts the program (a start again twice), which takes many
# seconds on a loaded machine: the tries are as many as fit in the test's
# limit there.
tries_at_start=20 tries_at_restart=5
# Whether process PID has ended: gone, or waiting to be reaped.
ended() { [ ! -e "/proc/$1" ] || [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ]; }
none_left() { [ -z "$(program_processes)" ]; }
name_free() { [ -z "$(running_program)" ]; }
# Polls without a pause, so that the quit follows the name's owning closely.
at_once() {  # SECONDS COMMAND...
  local end=$((SECONDS + $1))
  shift
  until "$@"; do [ "$SECONDS" -lt "$end" ] || return 1; done
}
owned_by() { [ "$(running_program)" = "$1" ]; }
owned_by_other_than() { local now; now=$(running_program) && [ -n "$now" ] && [ "$now" != "$1" ]; }
start() {
  rm -f "$work/out" "$work/err"
  "$TOVIK" >"$work/out" 2>"$work/err" & children+=($!)
  program=$!
}
quit() {  # WHAT
  local status=0
  "$TOVIK" --quit >"$work/quit-out" 2>&1 || status=$?
  [ "$status" -eq 0 ] && [ ! -s "$work/quit-out" ] || fail "$1: --quit gave status $status: $(cat "$work/quit-out")"
}
# What `--quit` asks of the running program.
quit_at_once() {  # WHAT
  gdbus call --session --dest com.tovik.desk.beta --object-path /com/tovik/desk/beta \
    --method org.gtk.Actions.Activate quit '[]' '{}' >"$work/quit-out" 2>&1 || fail "$1: the quit was refused: $(cat "$work/quit-out")"
}
# The program started by this test ends with 0, and no program is left.
all_ended() {  # WHAT
  within 120 ended "$program" || fail "$1: the program did not end"
  local status=0
  wait "$program" || status=$?
  [ "$status" -eq 0 ] || fail "$1: the program ended with status $status"
  within 120 none_left || fail "$1: a program is left: $(program_processes)"
  # The bus lets the name go once it has seen the ending process's
  # connection close, which may come a moment after its end.
  within 120 name_free || fail "$1: the name is still owned: $(running_program)"
}
fail_engine() { engine_gives_up 2>/dev/null; }

for try in $(seq "$tries_at_start"); do
  start
  at_once 90 owned_by "$program" || fail "start $try: the program does not own its name"
  quit_at_once "start $try"
  all_ended "start $try"
done

for try in $(seq "$tries_at_restart"); do
  start
  within 90 fail_engine || fail "restart $try: the engine's failure could not be asked for"
  at_once 120 owned_by_other_than "$program" || fail "restart $try: no program started again"
  quit_at_once "restart $try"
  all_ended "restart $try"
done

# In the hand-over: the new program waits for this file before it takes
# the name over.
start() {
  rm -f "$work/out" "$work/err" "$work/take-over"
  TOVIK_TEST_HOLD_TAKE_OVER=$work/take-over "$TOVIK" >"$work/out" 2>"$work/err" & children+=($!)
  program=$!
}
start
within 90 owned_by "$program" || fail "hand-over: the program does not own its name"
within 90 fail_engine || fail "hand-over: the engine's failure could not be asked for"
# Said just before the new program is started.
within 120 grep -q 'starting it again' "$work/err" || fail "hand-over: the program did not start again"
quit "hand-over"
touch "$work/take-over"
all_ended "hand-over"
echo PASS
