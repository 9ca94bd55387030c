#!/usr/bin/env bash
# The page's confirm and prompt dialogs appear in the web view and return
# what the user answers: Return accepts (with the typed text), Escape
# cancels. A dialog that never shows, or answers by itself, fails here.
source "$(dirname "$0")/lib.sh"
start_probe
wait_for '^command main report \{"what":"ready","value":"main"\}$'
main=$(window_id "Tovik")
[ -n "$main" ] || fail "the main window is not shown"

# Asks for DIALOG, checks it waits for an answer, gives it with KEYS and
# expects the page to report ANSWER.
answer_dialog() {
  local dialog=$1 answer=$2 line
  shift 2
  line="\"what\":\"$dialog\",\"value\":\"$answer\""
  local before
  before=$(grep -cF "$line" "$work/out" || true)
  touch "$work/out.seen"
  tell "emit main {\"dialog\":\"$dialog\"}"
  sleep 1.5
  [ "$(grep -cF "\"what\":\"$dialog\"" "$work/out" || true)" -eq "$(grep -cF "\"what\":\"$dialog\"" "$work/out.seen" || true)" ] ||
    fail "$dialog answered before the user did"
  # A click on the dialog (it sits in the middle of the view) gives the
  # view the keyboard, as the click that asked for the dialog would.
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 0.3
  xdotool "$@"
  for _ in $(seq 100); do
    [ "$(grep -cF "$line" "$work/out" || true)" -gt "$before" ] && break
    sleep 0.1
  done
  [ "$(grep -cF "$line" "$work/out" || true)" -gt "$before" ] || fail "$dialog did not answer $answer"
  cp "$work/out" "$work/out.seen"
}

answer_dialog confirm true key Return
answer_dialog confirm false key Escape
answer_dialog prompt '\"小林\"' key Return
answer_dialog prompt null key Escape
echo PASS
