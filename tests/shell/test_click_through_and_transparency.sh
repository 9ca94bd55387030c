#!/usr/bin/env bash
# Over a coloured background the shown bimo lets it show through
# wherever its page paints nothing; a real click passes through the
# click-through window to the window below and reaches bimo's page once
# click-through is off.
source "$(dirname "$0")/lib.sh"
with_compositor
start_probe
wait_for '"what":"ready","value":"bimo"'
wait_for '"what":"ready","value":"main"'

# Over the main window, whose page is blue: the overlay page paints its red
# box at (160,90)-(360,290) and nothing else. One capture must hold both the
# box and the blue around it, however long the compositor takes to show it.
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
composed() {
  import -window root "$work/shot.png" &&
    [ "$(pixel 960 590)" = "srgb(255,0,0)" ] &&
    [ "$(pixel 720 420)" = "srgb(0,0,255)" ] &&
    [ "$(pixel 1200 760)" = "srgb(0,0,255)" ]
}
tell 'move bimo 700 400'
tell 'click-through bimo on'
tell 'show bimo'
wait_for '^show ok$'
within 60 composed ||
  fail "box or background wrong: box $(pixel 960 590), background $(pixel 720 420) and $(pixel 1200 760)"

# Click-through on: the click goes to main below. The input shape must
# survive hiding and showing again.
tell 'hide bimo'
tell 'show bimo'
wait_for_count '^show ok$' 2
within 60 composed || fail "bimo not shown again: box $(pixel 960 590)"
xdotool mousemove 960 600 click 1
wait_for '^command main report \{"what":"click"'
grep -q '"what":"click","value":"' <(grep '^command bimo' "$work/out") && fail "bimo took a click while click-through"

# Off again: the next click lands on bimo. The X server may still hold the
# old input shape for a moment, so a click that reached main is repeated.
tell 'click-through bimo off'
wait_for_count '^click-through ok$' 2
bimo_clicked() { grep -q '^command bimo report {"what":"click","value":"262,202"}$' "$work/out"; }
for _ in $(seq 30); do
  xdotool mousemove 962 602 click 1
  within 2 bimo_clicked && break
done
bimo_clicked || fail "bimo did not take the click with click-through off"
echo PASS
