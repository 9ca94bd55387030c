#!/usr/bin/env bash
# The windows carry their configured settings (read back with xprop and
# xwininfo); positions and sizes are physical pixels; a worker thread's
# queries get their answers and its operation is done once queued.
source "$(dirname "$0")/lib.sh"
start_probe
wait_for '"what":"ready","value":"bimo"'

main=$(window_id '^Tovik · 每天一句$')
[ -n "$main" ] || fail "no main window with its title"
# Centred on the 2400 x 1400 screen at 1120 x 810, minimum 900 x 650.
xwininfo -id "$main" | grep -q 'Width: 1120' || fail "main width"
xwininfo -id "$main" | grep -q 'Height: 810' || fail "main height"
x=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $4}')
# The frame's border moves the content by a pixel or two.
[ $(( x + 560 - 1200 )) -ge -3 ] && [ $(( x + 560 - 1200 )) -le 3 ] || fail "main not centred (x=$x)"
xprop -id "$main" WM_NORMAL_HINTS | grep -q 'minimum size: 900 by 650' || fail "main minimum size"

tell 'geometry bimo'
wait_for '^geometry bimo .*inner_size 520x380 outer_size 520x380 visible false'
tell 'move bimo 1872 1008'
tell 'show bimo'
wait_for '^show ok$'
bimo=$(shown_window_of_width 520)
[ -n "$bimo" ] || fail "bimo not shown"
state=$(xprop -id "$bimo" _NET_WM_STATE)
for flag in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER; do
  echo "$state" | grep -q "$flag" || fail "bimo lacks $flag: $state"
done
xprop -id "$bimo" WM_HINTS | grep -q 'Client accepts input or input focus: False' || fail "bimo takes focus"
xprop -id "$bimo" _MOTIF_WM_HINTS | grep -qE '= 0x2, 0x0, 0x0' || fail "bimo decorated: $(xprop -id "$bimo" _MOTIF_WM_HINTS)"
xprop -id "$bimo" WM_NORMAL_HINTS | grep -q 'minimum size: 520 by 380' || fail "bimo resizable"
xprop -id "$bimo" WM_NORMAL_HINTS | grep -q 'maximum size: 520 by 380' || fail "bimo resizable"
xwininfo -id "$bimo" | grep -q 'Depth: 32' || fail "bimo has no RGBA visual"
# The bottom-right corner placement the core asks for: 8 and 12 pixels in.
sleep 0.5
tell 'geometry bimo'
wait_for '^geometry bimo inner_position 1872,1008 inner_size 520x380 outer_size 520x380 visible true monitor 2400x1400$'

tell 'hide bimo'
tell 'worker bimo'
wait_for '^worker inner_size 520x380 visible false cursor [0-9]+,[0-9]+ show ok$'
sleep 0.5
tell 'geometry bimo'
wait_for 'geometry bimo .* visible true'

# The window manager clears the states of a window it lets go; hidden and
# at once shown again, the overlay must keep them all the same.
for round in 1 2 3 4 5; do
  tell 'hide bimo'
  tell 'show bimo'
  for _ in $(seq 200); do [ "$(grep -c '^show ok$' "$work/out")" -gt "$round" ] && break; sleep 0.1; done
  sleep 0.5
  bimo=$(shown_window_of_width 520)
  state=$(xprop -id "$bimo" _NET_WM_STATE)
  for flag in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER; do
    echo "$state" | grep -q "$flag" || fail "bimo lacks $flag after hide and show (round $round): $state"
  done
done
echo PASS
