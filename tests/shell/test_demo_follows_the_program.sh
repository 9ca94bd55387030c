#!/usr/bin/env bash
# The demonstration on a display lives as long as the program does: after
# the web engine gave the program up, it goes on with the program started
# again in its place, and it ends, saying so, when that one ends. Runs the
# demonstration on this test's display, bus and PID namespace, against the
# build under test.
source "$(dirname "$0")/lib.sh"

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath --relative-to="$root" "$TOVIK_BUILD_DIR")
TOVIK_DEMO_SESSION=1 BUILD_DIR=$build bash "$root/scripts/demo" >"$work/out" 2>"$work/err" & children+=($!)
demo=$!
wait_for 'Click the Bimo' 300
first=$(running_program)
[ -n "$first" ] || fail "no program of the demonstration owns the name"
engine_gives_up
gone() { ! kill -0 "$1" 2>/dev/null; }
replaced() { program=$(running_program) && [ -n "$program" ] && [ "$program" != "$first" ]; }
within 120 replaced || fail "no program started again"
within 120 gone "$first" || fail "the first program did not end"
wait_for 'a new Tovik took its place'
! gone "$demo" || fail "the demonstration ended with the first program"

"$TOVIK" --quit || fail "--quit failed"
within 120 gone "$demo" || fail "the demonstration did not end with the program"
status=0
wait "$demo" || status=$?
[ "$status" -eq 0 ] || fail "the demonstration ended with status $status"
wait_for '^Tovik ended, so the demonstration ends'
[ -z "$(program_processes)" ] || fail "a program is left: $(program_processes)"
echo PASS
