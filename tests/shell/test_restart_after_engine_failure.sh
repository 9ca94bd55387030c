#!/usr/bin/env bash
# The web engine gives up the program (the test build's stand-in raises its
# fatal error) while the user works in another application: the program
# starts again with its main window as the user left it, closed or shown,
# and never takes the focus, nor repeats what it said once on standard
# error; after three starts again within ten minutes it ends instead, saying
# so once on standard error and in a desktop notification.
source "$(dirname "$0")/lib.sh"

start_notification_server
main_title='^Tovik · 每天一句$'
main_hidden() { ! xdotool search --onlyvisible --name "$main_title" >/dev/null; }
main_shown() { xdotool search --onlyvisible --name "$main_title" >/dev/null; }
xmessage -name other "另一个程序" & children+=($!)
other=$(window_id '^other$')
[ -n "$other" ] || fail "the other application did not show"
other_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$other" ]; }
work_in_other() { xdotool windowactivate --sync "$other"; within 90 other_active || fail "the other application took no focus"; }

# Every program reports its main page's load; the restarted ones share the
# first one's output.
export TOVIK_REPORT_PAGE_LOADS=1
"$TOVIK" >"$work/out" 2>"$work/err" & children+=($!)
within 90 main_loads 1 || fail "the main page did not load"
program=$(running_program)
[ -n "$program" ] || fail "no program owns the name"

# The engine fails once the main page has loaded for the START-th time;
# waits for the program that replaces it and for its main page.
fail_engine() {  # START
  local before=$program
  engine_gives_up
  replaced() { program=$(running_program) && [ -n "$program" ] && [ "$program" != "$before" ]; }
  within 120 replaced || fail "no program started again after failure $1"
  within 120 main_loads "$(($1 + 1))" || fail "the main page of start $(($1 + 1)) did not load"
}

# 1. Closed to the tray, the main window stays closed.
main=$(window_id "$main_title")
[ -n "$main" ] || fail "the main window did not show"
xdotool windowactivate --sync "$main" key alt+F4
within 90 main_hidden || fail "the main window still shows after its close"
work_in_other
fail_engine 1
main_hidden || fail "the main window came back after the restart"
other_active || fail "the restart took the focus"

# 2. Shown, it shows again, and the other application keeps the focus.
timeout 120 "$TOVIK" >/dev/null 2>&1 || fail "a second start failed"
within 90 main_shown || fail "a second start did not bring the main window back"
work_in_other
fail_engine 2
within 90 main_shown || fail "the shown main window did not come back after the restart"
other_active || fail "the restart took the focus: $(xdotool getactivewindow getwindowname)"

# 3. A third start again; the fourth failure within ten minutes ends it.
fail_engine 3
last=$program
engine_gives_up
ended() { ! kill -0 "$last" 2>/dev/null; }
within 120 ended || fail "the program did not end after the fourth failure"
[ -z "$(running_program)" ] || fail "a program started again after the fourth failure"
[ "$(grep -c 'starting it again' "$work/err")" -eq 3 ] || fail "not three starts again"
[ "$(grep -cx 'Tovik：网页引擎接连出错，Tovik在10分钟内已自动重启3次，这次不再重启。请稍后再次启动Tovik。' "$work/err")" -eq 1 ] ||
  fail "not one line on standard error saying the program stopped"
noticed() { [ -n "$(notice_bodies "Tovik已退出")" ]; }
within 90 noticed || fail "no desktop notification: $(cat "$notices")"
[ "$(notice_bodies "Tovik已退出")" = "网页引擎接连出错，Tovik在10分钟内已自动重启3次，这次不再重启。请稍后再次启动Tovik。" ] ||
  fail "not the one notification expected: $(cat "$notices")"
# What a run says once on standard error (no tray here, a placeholder
# build), the programs started in its place do not say again.
grep -q '没有系统托盘' "$work/err" || fail "no line saying that the desktop has no tray"
repeated=$(grep '^Tovik：这个' "$work/err" | sort | uniq -d)
[ -z "$repeated" ] || fail "said again by a program started in the first one's place: $repeated"
echo PASS
