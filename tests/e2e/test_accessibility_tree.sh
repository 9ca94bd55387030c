#!/usr/bin/env bash
# The main page as assistive technology sees it in the real program (the
# accessibility bus) against the fake backend: a pending first meeting takes
# the page behind it out of the tree until it is closed; the sidebar's
# buttons, the collapsed boxes' summaries, the avatar's file chooser, the
# message box and the album's replay button each have their role and a name
# that says what they are (a row's action names its friend). By keyboard:
# Shift+Tab from the meeting's first button stays in the meeting; the
# meeting that opened by itself gives focus to the view when it closes, and
# one opened by accepting a request gives it, once the row is gone, to what
# took the row's place. Screenshots of the lucky meeting's end at 1120 x 810
# and 900 x 650, and of the focused note, go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

artifacts=${ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"

start_road
backend POST /__test/capabilities '{"friendRequests":true,"accountRecovery":true}' >/dev/null
make_account me "小林"
make_account friend "小满"
backend POST /__test/friendships "{\"a\":\"$me_id\",\"b\":\"$friend_id\",\"pending\":true,\"lucky\":true}" >/dev/null
make_account asker "阿木"
# Accepting 阿木 makes the next first meeting: an ordinary one, whose title
# the test waits for (by chance one in twenty would be lucky).
backend POST /__test/luck '{"lucky":false}' >/dev/null
backend POST /api/friend-requests "{\"publicId\":\"$me_public_id\",\"note\":\"\"}" "$asker_token" >/dev/null
# The page saves the settings on signing in, and a save refuses equal quiet times.
sign_in_as "$me_token" "00:01"

start_program "$TOVIK"
window=$(main_window "$program_pid") || fail "no main window"
xdotool windowsize "$window" 1120 810

focus_is() { [ "$(controls focused-name)" = "$1" ]; }

# Roles of the element named NAME, on one line ("" when there is none).
roles_of() { controls roles "$1" 2>/dev/null | paste -sd, - || true; }
has_role() {
  local found
  found=$(roles_of "$1")
  [ "$found" = "$2" ] || fail "\"$1\": roles \"$found\", expected \"$2\""
}

# The meeting opens over the page; the page behind is not in the tree.
within 90 controls shows "你们解锁了幸运Bimo友！" >/dev/null || fail "the meeting did not open"
[ -z "$(roles_of "收信首页")" ] || fail "the sidebar stays in the tree behind the meeting"
# The lucky scene's last caption comes 0.55 s before its end.
within 90 controls shows "✦ Lucky Friendship 已解锁！" || fail "the meeting's scene did not come to its end"
size_window "$window" 1120 810 || fail "the page was not laid out at 1120 x 810"
import -window "$window" "$artifacts/meeting-lucky-end-1120x810.png"
size_window "$window" 900 650 || fail "the page was not laid out at 900 x 650"
import -window "$window" "$artifacts/meeting-lucky-end-900x650.png"
xdotool windowsize "$window" 1120 810
# Shift+Tab from the first button goes round to the last one, inside the meeting.
focus_on "push button" "再看一遍：重播双Bimo相遇动画" || fail "no replay button in the meeting"
within 20 focus_is "push button: 再看一遍：重播双Bimo相遇动画" || fail "the replay button did not take focus: $(controls focused-name)"
xdotool key shift+Tab
within 20 focus_is "push button: 收下这份友谊 →" || fail "Shift+Tab left the meeting: $(controls focused-name)"
press "push button" "收下这份友谊 →" || fail "no close button"
within 90 controls where "push button" "收信首页" >/dev/null || fail "the sidebar did not come back"
# The meeting opened by itself, from no control: its end leaves focus on the view.
home_focused() { controls focused-name | grep -q "^landmark: 嗨，"; }
within 20 home_focused || fail "closing the meeting left focus on $(controls focused-name)"

# Opens the sidebar's view BUTTON until the control named SHOWN is in the
# tree. The press is given again while the view does not come: on a loaded
# machine the engine's web process has now and then crashed mid-test, and the
# page the program loads again starts on its home view.
view_opens() { press "push button" "$1" >/dev/null 2>&1 && within 20 controls roles "$2" >/dev/null; }
open_view() { within 120 view_opens "$1" "$2"; }

for view in 收信首页 派出Bimo 邀请好友 我的Bimo友 友情收藏柜 投递记录 设置与账号; do
  has_role "$view" "push button"
done

open_view "派出Bimo" "Bimo替你说什么？" || fail "no compose view"
has_role "Bimo替你说什么？" "entry"
[ -z "$(roles_of "Bimo替你说什么？ 0 / 60")" ] || fail "the message box's name holds its counter"

replay_name=$(printf '回看初遇 · 保存纪念 \u2068小满\u2069：重新观看初遇并主动保存纪念卡')
open_view "友情收藏柜" "$replay_name" || fail "no collection view with its replay button"
has_role "$replay_name" "push button"

# Accepting by keyboard opens the meeting; once it closes, focus is on what
# took the place of the request's row in its list: the note that none is left.
# The Return goes to "同意" only once focus has reached it (a busy program
# moves it late, and the key then went to the control focused before); it is
# given again while the request is still there to accept.
meeting_shows() { controls shows "你们成为Bimo友啦！" >/dev/null; }
accept_opens() {
  meeting_shows && return 0
  controls focus "push button" "$accept_name" >/dev/null 2>&1 && focus_is "push button: $accept_name" && xdotool key Return
  within 20 meeting_shows
}
requests_focused() { [ "$(controls focused)" = "paragraph: 今天还没有新的好友申请。" ]; }
accept_by_keyboard() {
  open_view "我的Bimo友" "$accept_name" || { echo "no friends view with the request"; return 1; }
  within 120 accept_opens || { import -window "$window" "$artifacts/accept-failed.png"; echo "accepting did not open the meeting: focus on $(controls focused-name)"; return 1; }
  focus_on "push button" "收下这份友谊 →" || { echo "no close button"; return 1; }
  xdotool key Return
  within 90 requests_focused || { echo "focus is not on the note in the list of requests: $(controls focused)"; return 1; }
}
# A web process that crashes meanwhile (now and then on a loaded machine)
# takes the page back to its home view, and what focus does then says
# nothing of this: the accepting is tried again, with a new request.
crashes() { grep -c "ended (crashed)" "$work/err" || true; }
accept_name=$(printf '同意 \u2068阿木\u2069')
for attempt in 1 2 3; do
  crashed_before=$(crashes)
  outcome=$(accept_by_keyboard) && break
  [ "$(crashes)" != "$crashed_before" ] && [ "$attempt" -lt 3 ] || fail "$outcome"
  make_account asker "阿木$attempt"
  backend POST /__test/luck '{"lucky":false}' >/dev/null
  backend POST /api/friend-requests "{\"publicId\":\"$me_public_id\",\"note\":\"\"}" "$asker_token" >/dev/null
  accept_name=$(printf '同意 \u2068阿木%s\u2069' "$attempt")
  # A meeting the crash left unseen opens by itself on the page loaded again.
  if within 30 meeting_shows; then
    press "push button" "收下这份友谊 →" || fail "no close button on the meeting the crash left"
    within 90 controls where "push button" "收信首页" >/dev/null || fail "the sidebar did not come back"
  fi
done
import -window "$window" "$artifacts/requests-focused-1120x810.png"

open_view "设置与账号" "导出访问密钥 · 在另一台电脑恢复账号" || fail "no settings view"
has_role "网络连接帮助" "push button"
has_role "导出访问密钥 · 在另一台电脑恢复账号" "push button"
has_role "上传自己的头像（自动居中裁剪为正方形）" "push button"
echo "PASS"
