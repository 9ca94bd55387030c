#!/usr/bin/env bash
# The windows are no browser: a right-click on a page opens no menu of the
# web engine (none at all on the overlay), while a text field keeps its
# editing menu; the browser's reload and history keys and the mouse's side
# buttons leave the page as it is (each load reports "ready" once; the
# overlay's page, asleep while hidden, loads once more when shown).
source "$(dirname "$0")/lib.sh"
start_probe
wait_for '"what":"ready","value":"main"'
wait_for '"what":"ready","value":"bimo"'
main=$(window_id '^Tovik · 每天一句$')
[ -n "$main" ] || fail "main window not shown"
xdotool windowmove --sync "$main" 100 100
eval "$(xdotool getwindowgeometry --shell "$main")"  # X Y WIDTH HEIGHT

# Pixels of the area below and right of a point that differ from before: a
# menu paints there. (The capture shows no pointer.)
shot() { import -window root -crop "260x320+$1+$2" +repage "$3"; }
changed() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
# The area at rest: two captures in a row alike, so that a late repaint
# after a move is not taken for a menu.
settled() {
  shot "$1" "$2" "$3.next.png"
  [ "$(changed "$3" "$3.next.png")" -eq 0 ] && return 0
  mv "$3.next.png" "$3"
  return 1
}
# X Y NAME [expected]: prints the changed pixels after a right-click there.
# Where a menu is expected, the area is looked at again until one shows (a
# busy machine paints it late); where none is, one look after a second.
right_click_menu() {
  xdotool mousemove "$1" "$2"
  shot "$1" "$2" "$work/$3-before.png"
  within 60 settled "$1" "$2" "$work/$3-before.png" || fail "the area of $3 never came to rest"
  xdotool click 3
  local pixels tries=1
  [ "${4:-}" = expected ] && tries=60
  for _ in $(seq "$tries"); do
    sleep 1
    shot "$1" "$2" "$work/$3-after.png"
    pixels=$(changed "$work/$3-before.png" "$work/$3-after.png")
    [ "$pixels" -gt 1000 ] && break
  done
  echo "$pixels"
  xdotool key Escape
  sleep 0.3
}

page=$(right_click_menu $((X + WIDTH / 2)) $((Y + HEIGHT / 3)) page)
[ "$page" -eq 0 ] || fail "a right-click on the page opened a menu ($page pixels changed)"
# The field (240 x 60) sits 20 px from the page's bottom-left corner.
field=$(right_click_menu $((X + 60)) $((Y + HEIGHT - 50)) field expected)
[ "$field" -gt 1000 ] || fail "a right-click on a text field showed no editing menu ($field pixels changed)"

tell 'show bimo'
tell 'click-through bimo off'
wait_for '^show ok$'
# Shown, the overlay's page wakes from its sleep; its box is drawn once the
# page has said ready again.
wait_for_count '^command bimo report \{"what":"ready","value":"bimo"\}' 2
bimo=$(shown_window_of_width 520)
[ -n "$bimo" ] || fail "bimo not shown"
xdotool windowmove --sync "$bimo" 900 300
# Its page's red box lies at 160,90 (200 x 200), on the screen at its new
# place before the area is watched: an area looked at before the page
# painted would count the box as a menu.
box_painted() {
  [ "$(import -window root -crop 1x1+1160+490 +repage -format '%[pixel:p{0,0}]' info:)" = "srgb(255,0,0)" ]
}
within 60 box_painted || fail "the overlay's page never painted its box"
# The area watched stays inside the overlay, clear of the main window's frame.
overlay=$(right_click_menu $((900 + 170)) $((300 + 50)) overlay)
[ "$overlay" -eq 0 ] || fail "a right-click on the overlay opened a menu ($overlay pixels changed)"

xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3)) click 1
sleep 0.3
for keys in F5 ctrl+r ctrl+shift+r ctrl+F5 XF86Reload XF86Refresh alt+Left alt+Right XF86Back; do
  xdotool key "$keys"
done
xdotool click 8 click 9
sleep 2
[ "$(grep -c '"what":"ready","value":"main"' "$work/out")" -eq 1 ] || fail "the main page loaded again"
[ "$(grep -c '^command bimo report {"what":"ready","value":"bimo"}' "$work/out")" -eq 2 ] &&
  [ "$(grep -c '^resumed bimo report {"what":"ready","value":"bimo"}' "$work/out")" -eq 2 ] ||
  fail "the overlay page loaded again"
echo PASS
