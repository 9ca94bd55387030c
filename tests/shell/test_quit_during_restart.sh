#!/usr/bin/env bash
# A quit asked for while the program starts again after the web engine gave
# it up (the test build holds that start again in its pause) ends the
# program with 0 and starts no new one: `tovik-desk --quit` is answered at
# once with 0, SIGTERM ends it as well.
source "$(dirname "$0")/lib.sh"

export TOVIK_REPORT_PAGE_LOADS=1 TOVIK_TEST_HOLD_RESTART=1
# Whether the program has ended: gone, or waiting to be reaped.
ended() { [ ! -e "/proc/$program" ] || [ "$(awk '{ print $3 }' "/proc/$program/stat" 2>/dev/null)" = Z ]; }
for how in --quit SIGTERM; do
  # Nothing the program before this one wrote is read as this one's.
  rm -f "$work/out" "$work/err"
  "$TOVIK" >"$work/out" 2>"$work/err" & children+=($!)
  program=$!
  within 90 main_loads 1 || fail "$how: the main page did not load"
  engine_gives_up
  within 90 grep -q 'test: the engine gives up the process' "$work/err" || fail "$how: the engine did not give up"
  if [ "$how" = --quit ]; then
    status=0
    "$TOVIK" --quit >"$work/quit-out" 2>&1 || status=$?
    [ "$status" -eq 0 ] && [ ! -s "$work/quit-out" ] || fail "--quit: status $status, $(cat "$work/quit-out")"
  else
    kill -TERM "$program"
  fi
  within 120 ended || fail "$how: the program did not end"
  status=0
  wait "$program" || status=$?
  [ "$status" -eq 0 ] || fail "$how: the program ended with status $status"
  [ -z "$(program_processes)" ] || fail "$how: a new program started: $(program_processes)"
  ! grep -q 'starting it again' "$work/err" || fail "$how: the program said it starts again"
done
echo PASS
