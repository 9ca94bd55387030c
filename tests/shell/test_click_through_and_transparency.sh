#!/usr/bin/env bash
# Over a coloured background the shown bimo lets it show through
# wherever its page paints nothing; a real click passes through the
# click-through window to the window below and reaches bimo's page once
# click-through is off.
source "$(dirname "$0")/lib.sh"
with_compositor
start_probe
wait_for '"what":"ready","value":"bimo"'

# Over the main window, whose page is blue: the overlay page paints its red
# box at (160,90)-(360,290) and nothing else.
tell 'move bimo 700 400'
tell 'click-through bimo on'
tell 'show bimo'
wait_for '^show ok$'
sleep 1.5
import -window root "$work/shot.png"
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
[ "$(pixel 720 420)" = "srgb(0,0,255)" ] || fail "background hidden at (720,420): $(pixel 720 420)"
[ "$(pixel 1200 760)" = "srgb(0,0,255)" ] || fail "background hidden at (1200,760): $(pixel 1200 760)"
[ "$(pixel 960 590)" = "srgb(255,0,0)" ] || fail "box not painted: $(pixel 960 590)"

# Click-through on: the click goes to main below. The input shape must
# survive hiding and showing again.
tell 'hide bimo'
tell 'show bimo'
sleep 1
xdotool mousemove 960 600 click 1
wait_for '^command main report \{"what":"click"'
grep -q '"what":"click","value":"' <(grep '^command bimo' "$work/out") && fail "bimo took a click while click-through"

tell 'click-through bimo off'
for _ in $(seq 100); do [ "$(grep -c '^click-through ok$' "$work/out")" -ge 2 ] && break; sleep 0.1; done
sleep 0.5
xdotool mousemove 962 602 click 1
wait_for '^command bimo report \{"what":"click","value":"262,202"\}$'
echo PASS
