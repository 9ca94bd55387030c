#!/usr/bin/env bash
# The page's confirm and prompt dialogs appear in the web view and return
# what the user answers: Return accepts (with the typed text), Escape
# cancels. A dialog that never shows, or answers by itself, fails here.
source "$(dirname "$0")/lib.sh"
start_probe
wait_for '^command main report \{"what":"ready","value":"main"\}$'
main=$(window_id "Tovik")
[ -n "$main" ] || fail "the main window is not shown"

eval "$(xdotool getwindowgeometry --shell "$main")"  # X Y WIDTH HEIGHT
# The middle of the view, where the web engine draws its dialogs.
middle() { import -window root -crop "400x300+$((X + WIDTH / 2 - 200))+$((Y + HEIGHT / 2 - 150))" +repage "$1"; }
changed_pixels() {
  middle "$work/now.png" && compare -metric AE "$work/page.png" "$work/now.png" null: 2>&1 || true
}
dialog_shown() { [ "$(changed_pixels)" -gt 1000 ]; }
dialog_gone() { [ "$(changed_pixels)" -le 1000 ]; }
# The page as it is without a dialog, once it has painted its blue.
page_painted() {
  middle "$work/page.png" && [ "$(convert "$work/page.png" -format '%[pixel:p{200,150}]' info:)" = "srgb(0,0,255)" ]
}
within 60 page_painted || fail "the main page did not paint"
count() { grep -cF -- "$1" "$work/out" || true; }
more_than() { [ "$(count "$1")" -gt "$2" ]; }

# Asks for DIALOG, checks it waits for an answer, gives it with KEYS and
# expects the page to report ANSWER.
answer_dialog() {
  local dialog=$1 answer=$2 line asked before
  shift 2
  line="\"what\":\"$dialog\",\"value\":\"$answer\""
  before=$(count "$line")
  asked=$(count "\"what\":\"$dialog\"")
  tell "emit main {\"dialog\":\"$dialog\"}"
  within 60 dialog_shown || fail "$dialog did not show"
  # Shown, it must wait for the user: an answer within a while came by
  # itself (load can only hide such an answer here, never invent one).
  sleep 1.5
  [ "$(count "\"what\":\"$dialog\"")" -eq "$asked" ] ||
    fail "$dialog answered before the user did"
  # A click on the dialog (it sits in the middle of the view) gives the
  # view the keyboard, as the click that asked for the dialog would. Keys
  # that came before the view took the keyboard are given again.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  for _ in $(seq 20); do
    xdotool "$@"
    within 3 more_than "\"what\":\"$dialog\"" "$asked" && break
  done
  more_than "$line" "$before" || fail "$dialog did not answer $answer: $(grep -F "\"what\":\"$dialog\"" "$work/out" | tail -1)"
  [ "$(count "\"what\":\"$dialog\"")" -eq $((asked + 1)) ] ||
    fail "$dialog answered more than once"
  within 60 dialog_gone || fail "$dialog stayed on screen after its answer"
}

answer_dialog confirm true key Return
answer_dialog confirm false key Escape
answer_dialog prompt '\"小林\"' key Return
answer_dialog prompt null key Escape
echo PASS
