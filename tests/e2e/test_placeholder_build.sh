#!/usr/bin/env bash
# A build made without a backend, as the test build is when nothing stands
# in for its placeholder origin: the program says so on standard error, and
# its main page says in the status line and in place of the sign-in forms
# that it cannot sign up or sign in, offering neither; its update panel says
# that it has no update feed, offering no check. Screenshot at
# 1120 x 810 goes to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

if [ "$backend_origin" != "https://api.tovik.example" ]; then
  echo "SKIP: this build has a backend ($backend_origin)"
  exit 77
fi

start_accessibility
start_keyring
TOVIK_TEST_BACKEND_ADDR= "$TOVIK" >"$work/out" 2>"$work/err" &
program_pid=$!
children+=($program_pid)

id=$(main_window "$program_pid") || fail "no main window"
within 90 grep -q "没有设置云端地址" "$work/err" || fail "standard error does not say the build has no backend"
within 90 controls shows "● 此版本没有设置云端地址，无法注册或登录" || fail "the status line does not say the build has no backend"
controls shows "此版本没有设置云端地址。" || fail "the account screen has no notice"
controls shows "未设置云端" || fail "the sidebar still waits for a connection"
controls where "push button" "开启我的Tovik ↗" >/dev/null && fail "the page still offers to sign up"
controls shows "等待连接" && fail "the sidebar still says it waits for a connection"
# Nor has it an update feed: the update panel says so and offers no check.
within 90 controls shows "这个版本构建时没有设置更新地址（TOVIK_UPDATE_FEED），用的是占位地址，所以检查不到更新。" ||
  fail "the update panel does not say the build has no update feed"
controls roles "检查更新" | grep -qx "push button" && fail "the update panel still offers a check"
size_window "$id" 1120 810 || fail "the page was not laid out at 1120 x 810"
import -window "$id" "$artifacts/placeholder-1120x810.png"
echo PASS
