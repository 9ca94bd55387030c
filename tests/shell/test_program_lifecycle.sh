#!/usr/bin/env bash
# The program itself: `--version` answers without a display; 101 with a
# clear message when no display opens and when the set-up step fails;
# closing main hides it, the tray's `open`
# brings it back, and `quit` ends the process with 0. The tray menu is
# driven over D-Bus, as a panel would drive it.
source "$(dirname "$0")/lib.sh"

# --version prints the version and exits 0 without a display: an update's
# start check runs the new program that way.
status=0
version=$(DISPLAY= "$TOVIK" --version 2>"$work/version") || status=$?
[ "$status" -eq 0 ] && [ "$version" = "0.6.2-beta.5" ] && [ ! -s "$work/version" ] ||
  fail "--version: status $status, printed '$version', $(cat "$work/version")"

status=0
DISPLAY= "$TOVIK" 2>"$work/nodisplay" || status=$?
[ "$status" -eq 101 ] || fail "no display: status $status"
grep -q '^Tovik启动失败: cannot open the X display' "$work/nodisplay" || fail "no display: $(cat "$work/nodisplay")"

# A runtime folder that is a file: the tray icon cannot be written.
touch "$work/not-a-folder"
status=0
XDG_RUNTIME_DIR=$work/not-a-folder timeout 120 "$TOVIK" 2>"$work/setup" || status=$?
[ "$status" -eq 101 ] || fail "failed set-up: status $status"
grep -q '^Failed to setup app: error encountered during setup hook: cannot create' "$work/setup" ||
  fail "failed set-up: $(cat "$work/setup")"

"$TOVIK" >"$work/out" 2>"$work/err" & tovik_pid=$!
probe_pid=$tovik_pid
menu_path=/org/ayatana/NotificationItem/com_tovik_desk_beta/Menu
owner=
menu_owner() {
  for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                  --method org.freedesktop.DBus.ListNames | grep -oE "':[0-9.]+'" | tr -d "'"); do
    gdbus introspect --session --dest "$name" --object-path "$menu_path" 2>/dev/null |
      grep -q com.canonical.dbusmenu && owner=$name && return 0
  done
  return 1
}
within 90 menu_owner || fail "no tray menu on the session bus"
layout=$(gdbus call --session --dest "$owner" --object-path "$menu_path" \
           --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
item_id() { echo "$layout" | grep -oE "\(([0-9]+), \{[^}]*'label': <'$1'>" | grep -oE '^\([0-9]+' | tr -d '('; }
open_id=$(item_id '打开Tovik')
quit_id=$(item_id '退出Tovik')
[ -n "$open_id" ] && [ -n "$quit_id" ] || fail "tray items: $layout"
# The items come in this order: open, then quit.
[ "$open_id" -lt "$quit_id" ] || fail "tray order: $layout"
click() { gdbus call --session --dest "$owner" --object-path "$menu_path" \
            --method com.canonical.dbusmenu.Event "$1" clicked '<0>' 0 >/dev/null; }

main=$(window_id '^Tovik · 每天一句$')
[ -n "$main" ] || fail "main window not shown"
xdotool windowactivate --sync "$main" key alt+F4
main_hidden() { ! xdotool search --onlyvisible --name '^Tovik · 每天一句$' >/dev/null; }
within 90 main_hidden || fail "main still shown after close"
kill -0 "$tovik_pid" || fail "closing main ended the program"
click "$open_id"
[ -n "$(window_id '^Tovik · 每天一句$')" ] || fail "open did not bring main back"

click "$quit_id"
status=0
wait "$tovik_pid" || status=$?
[ "$status" -eq 0 ] || fail "quit ended with $status"
echo PASS
