#!/usr/bin/env bash
# The program as a user installs and starts it: `cmake --install` puts it in
# a folder of its own (marked for updates), a launcher in bin/, a desktop
# entry and AppStream metainfo that validate, and the icons in the hicolor
# theme. The launcher answers --version and --help without a display. The
# installed program is one program however often it starts: a second start
# brings the closed main window back, focused, and ends with 0; without a
# tray it says once how to do without, and the first close of the main
# window says so in a desktop notification (to a stand-in notification
# server on the test's own bus); `--quit` ends it with 0. The README's
# uninstall steps then leave nothing beside the program's folder, not even
# the update lock file its start made.
source "$(dirname "$0")/lib.sh"

prefix=$work/prefix
cmake --install "$TOVIK_BUILD_DIR" --prefix "$prefix" >"$work/install.log" || fail "install: $(cat "$work/install.log")"
id=com.tovik.desk.beta
for file in lib/tovik-desk/tovik-desk lib/tovik-desk/.tovik-desk-install bin/tovik-desk \
            share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/icons/hicolor/32x32/apps/$id.png share/icons/hicolor/128x128/apps/$id.png \
            share/icons/hicolor/512x512/apps/$id.png; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/lib/tovik-desk/tovik-desk" ] && [ ! -s "$prefix/lib/tovik-desk/.tovik-desk-install" ] ||
  fail "the program or its folder's marker is wrong"
[ "$(readlink -f "$prefix/bin/tovik-desk")" = "$(readlink -f "$prefix/lib/tovik-desk/tovik-desk")" ] ||
  fail "the launcher does not lead to the program"
for size in 32 128 512; do
  identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -qx "${size}x${size}" ||
    fail "icon of size $size has another size"
done

entry=$prefix/share/applications/$id.desktop
desktop-file-validate "$entry" >"$work/validate" 2>&1 || fail "desktop entry: $(cat "$work/validate")"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/validate" 2>&1 ||
  fail "metainfo: $(cat "$work/validate")"
grep -qx "Exec=\"$prefix/bin/tovik-desk\"" "$entry" || fail "the entry does not start the launcher: $(grep Exec "$entry")"
grep -qx "Icon=$id" "$entry" && grep -qx "Name=Tovik Beta" "$entry" || fail "entry name or icon: $(cat "$entry")"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")

launcher=$prefix/bin/tovik-desk
status=0
version=$(DISPLAY= "$launcher" --version 2>"$work/err") || status=$?
[ "$status" -eq 0 ] && [ "$version" = "0.6.2-beta.5" ] || fail "--version: status $status, '$version'"
status=0
DISPLAY= "$launcher" --help >"$work/help" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] && head -1 "$work/help" | grep -qx '用法：tovik-desk \[选项\]' && grep -q -- '--quit' "$work/help" ||
  fail "--help: status $status, $(cat "$work/help" "$work/err")"
status=0
"$launcher" --wat >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -q '未知选项“--wat”' "$work/err" || fail "unknown option: status $status, $(cat "$work/err")"
status=0
"$launcher" --quit 2>"$work/err" || status=$?
[ "$status" -eq 0 ] && grep -qx 'Tovik没有在运行' "$work/err" || fail "--quit with none running: $status, $(cat "$work/err")"

start_notification_server
main_hidden() { ! xdotool search --onlyvisible --name '^Tovik · 每天一句$' >/dev/null; }

"$launcher" >"$work/out" 2>"$work/err" & first=$!
children+=($first)
probe_pid=$first
main=$(window_id '^Tovik · 每天一句$')
[ -n "$main" ] || fail "main window not shown"
xprop -id "$main" WM_CLASS | grep -qF "\"$wm_class\"" || fail "WM_CLASS $(xprop -id "$main" WM_CLASS) is not $wm_class"
within 90 grep -q "托盘" "$work/err" || true
[ "$(grep -c '^Tovik：这个桌面没有系统托盘.*再次启动 tovik-desk.*tovik-desk --quit' "$work/err")" -eq 1 ] ||
  fail "no single line about the missing tray: $(cat "$work/err")"

# Closed, the main window only hides, and the desktop is told once that
# Tovik keeps running and how to bring the window back; a second start shows
# and focuses it.
[ "$(notice_count)" -eq 0 ] || fail "a notification before any close: $(cat "$notices")"
xdotool windowactivate --sync "$main" key alt+F4
within 90 main_hidden || fail "main still shown after close"
noticed() { [ "$(notice_count)" -ge 1 ]; }
within 90 noticed || true
[ "$(notice_count)" -eq 1 ] || fail "not one notification after the first close: $(cat "$notices")"
notice_is "Tovik还在运行" "关掉窗口后，Tovik会在后台继续接收朋友的每日一句。这个桌面没有系统托盘，再次启动Tovik就能打开主窗口。" ||
  fail "the notification is not the expected one: $(cat "$notices")"
for attempt in 1 2; do
  status=0
  timeout 120 "$launcher" >"$work/second" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "start number $((attempt + 1)) ended with $status: $(cat "$work/second")"
  [ -n "$(window_id '^Tovik · 每天一句$')" ] || fail "a later start did not bring main back"
  main_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
  within 90 main_active || true
  [ "$(xdotool getactivewindow)" = "$main" ] || fail "main is not focused after a later start"
  # Focus elsewhere before the next start.
  xdotool windowminimize --sync "$main"
done
# Closed again: no second notification. The program answers a later start
# only after it handled the close, so a notification sent for it would be
# on its way by then.
xdotool windowactivate --sync "$main" key alt+F4
within 90 main_hidden || fail "main still shown after the second close"
timeout 120 "$launcher" >"$work/second" 2>&1 || fail "the start after the second close failed: $(cat "$work/second")"
[ -n "$(window_id '^Tovik · 每天一句$')" ] || fail "a later start did not bring main back"
[ "$(notice_count)" -eq 1 ] || fail "another notification after a later close: $(cat "$notices")"
kill -0 "$first" || fail "the first program ended"
[ "$(xdotool search --name '^Tovik · 每天一句$' | wc -l)" -eq 1 ] || fail "more than one main window"

status=0
"$launcher" --quit 2>"$work/quit" || status=$?
[ "$status" -eq 0 ] && [ ! -s "$work/quit" ] || fail "--quit: status $status, $(cat "$work/quit")"
status=0
wait "$first" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with $status after --quit"

# The installed program's start made the update lock file beside its folder;
# the README's uninstall steps, for this prefix and build, leave nothing of
# the program there.
[ -f "$prefix/lib/.tovik-desk.lock" ] || fail "no update lock file beside the installed folder: $(ls -A "$prefix/lib")"
readme=$(dirname "$0")/../../README.md
grep -E '^    (xargs .*install_manifest|rm -rf ~/\.local/lib/)' "$readme" |
  sed -e "s|~/\.local|$prefix|g" -e "s|build-release|$TOVIK_BUILD_DIR|g" >"$work/uninstall"
[ "$(wc -l <"$work/uninstall")" -eq 2 ] || fail "the README's uninstall steps were not found: $(cat "$work/uninstall")"
bash -e "$work/uninstall" || fail "the README's uninstall steps failed"
[ -z "$(ls -A "$prefix/lib")" ] || fail "the README's uninstall steps left: $(ls -A "$prefix/lib")"
echo PASS
