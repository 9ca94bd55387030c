#!/usr/bin/env bash
# Two tests started at the same moment, each in a PID namespace of its own
# (where one can be made), get two displays: each marks the root window of
# its display, and while both still run each display shows its own mark.
if [ "${1:-}" = inner ]; then
  source "$(dirname "$0")/lib.sh"
  xprop -root -f TOVIK_TEST_RUN 8s -set TOVIK_TEST_RUN "$2"
  echo "${DISPLAY#:}" >"$3.display"
  within 240 test -e "$3.end" || fail "never told to end"
  mark=$(xprop -root TOVIK_TEST_RUN)
  [ "$mark" = "TOVIK_TEST_RUN(STRING) = \"$2\"" ] || fail "display $DISPLAY of $2 shows: $mark"
  echo "$2 kept its display" >"$3.done"
  exit 0
fi

source "$(dirname "$0")/lib.sh"
for run in first second; do
  TOVIK_UNDER_X= bash "$0" inner "$run" "$work/$run" >"$work/$run.out" 2>&1 & children+=($!)
done
both_up() { [ -s "$work/first.display" ] && [ -s "$work/second.display" ]; }
within 240 both_up || fail "the two tests did not both start: $(cat "$work"/*.out)"
[ "$(cat "$work/first.display")" != "$(cat "$work/second.display")" ] ||
  fail "both tests got display :$(cat "$work/first.display")"
touch "$work/first.end" "$work/second.end"
both_done() { [ -s "$work/first.done" ] && [ -s "$work/second.done" ]; }
within 120 both_done || fail "a test lost its display: $(cat "$work"/*.out)"
echo PASS
