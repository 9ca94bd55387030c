#!/usr/bin/env bash
# Asked to end, the shell ends the process with the status asked for while
# threads of the program still run, without tearing down what they use.
source "$(dirname "$0")/lib.sh"
start_probe
tell busy-at-exit
wait_for '^busy-at-exit ok$'
tell quit
status=0
wait "$probe_pid" || status=$?
[ "$status" -eq 0 ] || fail "the probe ended with status $status"
! grep -q 'torn down' "$work/err" || fail "the ending process tore down what a live thread used"
echo PASS
