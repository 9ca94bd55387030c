#!/usr/bin/env bash
# A test killed at its limit leaves no program running, not even one started
# in the place of the program it started (which is no child of the test).
# This test runs another that starts the program and has the web engine give
# it up, kills that test's first process as a time limit would, and looks
# for programs of the build left running.
if [ "${1:-}" = killed ]; then
  # The test that is killed: it writes to REPORT once a program was started
  # again, then waits for its end.
  source "$(dirname "$0")/lib.sh"
  "$TOVIK" >"$work/out" 2>"$work/err" & children+=($!)
  first=$!
  owned() { [ "$(running_program)" = "$first" ]; }
  within 90 owned || fail "the program does not own its name"
  engine_gives_up
  replaced() { program=$(running_program) && [ -n "$program" ] && [ "$program" != "$first" ]; }
  within 120 replaced || fail "no program started again"
  echo started-again >"$2"
  exec sleep infinity
fi

source "$(dirname "$0")/lib.sh"
TOVIK_UNDER_X= bash "$0" killed "$work/report" & children+=($!)
killed=$!
within 240 test -s "$work/report" || fail "the test to kill started no program again"
[ "$(program_processes | wc -l)" -ge 1 ] || fail "no program of the killed test is seen"
{ kill -KILL "$killed" && wait "$killed"; } 2>/dev/null || true
none_left() { [ -z "$(program_processes)" ]; }
within 60 none_left || fail "programs left by the killed test: $(program_processes)"
echo PASS
