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
has_all_states() {
  local state
  state=$(xprop -id "$1" _NET_WM_STATE) || return 1
  for flag in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER; do
    echo "$state" | grep -q "$flag" || return 1
  done
}
within 60 has_all_states "$bimo" || fail "bimo lacks a state: $(xprop -id "$bimo" _NET_WM_STATE)"
xprop -id "$bimo" WM_HINTS | grep -q 'Client accepts input or input focus: False' || fail "bimo takes focus"
xprop -id "$bimo" _MOTIF_WM_HINTS | grep -qE '= 0x2, 0x0, 0x0' || fail "bimo decorated: $(xprop -id "$bimo" _MOTIF_WM_HINTS)"
xprop -id "$bimo" WM_NORMAL_HINTS | grep -q 'minimum size: 520 by 380' || fail "bimo resizable"
xprop -id "$bimo" WM_NORMAL_HINTS | grep -q 'maximum size: 520 by 380' || fail "bimo resizable"
xwininfo -id "$bimo" | grep -q 'Depth: 32' || fail "bimo has no RGBA visual"
# Asks for bimo's geometry until the answer matches: the window manager
# places a shown window in its own time.
geometry_becomes() {
  local asked=0
  answered() { lines_at_least '^geometry bimo' "$asked"; }
  matches() {
    tell 'geometry bimo'
    asked=$((asked + 1))
    within 60 answered || fail "bimo's geometry not answered"
    grep '^geometry bimo' "$work/out" | tail -1 | grep -qE -- "$1"
  }
  asked=$(grep -c '^geometry bimo' "$work/out" || true)
  within 60 matches "$1" || fail "bimo's geometry is not $1: $(grep '^geometry bimo' "$work/out" | tail -1)"
}
# The bottom-right corner placement the core asks for: 8 and 12 pixels in.
geometry_becomes '^geometry bimo inner_position 1872,1008 inner_size 520x380 outer_size 520x380 visible true monitor 2400x1400$'

tell 'hide bimo'
tell 'worker bimo'
wait_for '^worker inner_size 520x380 visible false cursor [0-9]+,[0-9]+ show ok$'
geometry_becomes '^geometry bimo .* visible true'

# The window manager clears the states of a window it lets go; hidden and
# at once shown again, the overlay must keep them all the same.
for round in 1 2 3 4 5; do
  tell 'hide bimo'
  tell 'show bimo'
  wait_for_count '^show ok$' $((round + 1))
  bimo=$(shown_window_of_width 520)
  [ -n "$bimo" ] || fail "bimo not shown again (round $round)"
  within 60 has_all_states "$bimo" || fail "bimo lacks a state after hide and show (round $round): $(xprop -id "$bimo" _NET_WM_STATE)"
done
echo PASS
