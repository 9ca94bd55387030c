#!/usr/bin/env bash
# A program whose folder is renamed while it runs starts again after the
# engine's fatal error (the test build's stand-in raises it): the new program
# is the same executable under the folder's new name, and the restart's
# state handed to it does not reach the processes it starts (a browser
# would get it too).
source "$(dirname "$0")/lib.sh"

mkdir "$work/before"
cp "$TOVIK" "$work/before/tovik-desk"
export TOVIK_REPORT_PAGE_LOADS=1
"$work/before/tovik-desk" >"$work/out" 2>"$work/err" & children+=($!)
within 90 main_loads 1 || fail "the main page did not load"
first=$(running_program)
[ -n "$first" ] || fail "no program owns the name"

mv "$work/before" "$work/after"
engine_gives_up
replaced() { program=$(running_program) && [ -n "$program" ] && [ "$program" != "$first" ]; }
within 120 replaced || fail "no program started again"
within 120 main_loads 2 || fail "the main page of the new program did not load"
[ "$(readlink "/proc/$program/exe")" = "$work/after/tovik-desk" ] ||
  fail "the new program runs $(readlink "/proc/$program/exe")"
# The processes it started (the engine's) have the environment it passes on.
started=$(pgrep -P "$program" || true)
[ -n "$started" ] || fail "the new program started no process"
for pid in $started; do
  ! tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^TOVIK_RESTART_STATE=' ||
    fail "the restart's state reached $(cat "/proc/$pid/comm"), which the new program started"
done
echo PASS
