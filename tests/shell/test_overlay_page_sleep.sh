#!/usr/bin/env bash
# The overlay's page has a web process of its own that ends while its
# window is hidden: after start-up only the main page's web process is left;
# an event sent to the sleeping page wakes it and reaches it once it has
# loaded, and the woken page's commands say it lost nothing; a page woken
# ahead of a show that does not come loads and sleeps again; showing the
# window wakes it (once, when it was woken just before) and it stays awake
# while shown; hiding it ends the process again. A page that crashed after
# it was sent an event did lose something, and its reloaded page's commands
# say so. The main page never reloads.
source "$(dirname "$0")/lib.sh"
start_probe
wait_for '^command main report \{"what":"ready","value":"main"\}$'
wait_for '^command bimo report \{"what":"ready","value":"bimo"\}$'

web_processes() { pgrep -c -x WebKitWebProces -P "$(tree_of "$probe_pid")" || true; }
tree_of() {  # the probe and its descendants, comma-separated for pgrep -P
  local pids=($1) i=0
  while [ $i -lt ${#pids[@]} ]; do pids+=($(pgrep -P "${pids[$i]}" || true)); i=$((i + 1)); done
  local IFS=,; echo "${pids[*]}"
}
web_processes_are() {
  processes_are() { [ "$(web_processes)" = "$1" ]; }
  within 90 processes_are "$1" && return 0
  fail "expected $1 web process(es), saw $(web_processes): $2"
}
bimo_readies() { grep -c '^command bimo report {"what":"ready","value":"bimo"}$' "$work/out" || true; }
resumed_readies() { grep -c '^resumed bimo report {"what":"ready","value":"bimo"}$' "$work/out" || true; }
readies_are() { [ "$(bimo_readies)" = "$1" ]; }
readies_reach() {
  within 90 readies_are "$1" && return 0
  fail "the overlay's page reported ready $(bimo_readies) times, not $1: $2"
}

web_processes_are 1 "the hidden overlay's page did not go to sleep"

tell wake bimo
wait_for '^wake ok$'
readies_reach 2 "waking the hidden overlay's page did not load it"
[ "$(resumed_readies)" = 2 ] || fail "the page woken ahead of a show did not count as resumed"
web_processes_are 1 "the page woken ahead of a show that never came stayed awake"

tell emit bimo '{"n":1}'
wait_for '^command bimo report \{"what":"event","value":"\{\\"n\\":1\}"\}$'
[ "$(bimo_readies)" = 3 ] || fail "the event did not wait for the page to load again"
[ "$(resumed_readies)" = 3 ] || fail "the page woken for an event did not count as resumed"
web_processes_are 1 "the page woken by an event stayed awake while hidden"

tell wake bimo
tell show bimo
wait_for '^show ok$'
web_processes_are 2 "showing the overlay did not wake its page"
readies_reach 4 "the page woken and shown did not load"
sleep 3
[ "$(web_processes)" = 2 ] || fail "the page went to sleep while its window was shown"
tell emit bimo '{"n":2}'
wait_for '^command bimo report \{"what":"event","value":"\{\\"n\\":2\}"\}$'
[ "$(bimo_readies)" = 4 ] || fail "a page woken and then shown loaded twice, or an awake page loaded again"

# The overlay's web process is the newer of the two.
kill -9 "$(pgrep -n -x WebKitWebProces -P "$(tree_of "$probe_pid")")"
readies_reach 5 "the crashed overlay page was not loaded again"
[ "$(resumed_readies)" = 4 ] || fail "a page that crashed holding an event counted as resumed"

tell hide bimo
wait_for '^hide ok$'
web_processes_are 1 "hiding the overlay did not end its page's process"
[ "$(grep -c '"what":"ready","value":"main"' "$work/out")" = 1 ] || fail "the main page was loaded again"
echo PASS
