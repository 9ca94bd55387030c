#!/usr/bin/env bash
# The road between two people who have never met, with one of them in the
# real program: A, on the main page in browser mode in Chromium, finds B by
# public id and asks; B accepts on the real program's page with the real
# pointer; A sends a line, which reaches B through the program's inbox loop
# and the mascot; a real click catches it; A's history shows it signed for.
# Screenshots go to $ARTIFACTS.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"
source "$(dirname "$0")/bimo.sh"

with_compositor

start_road
backend POST /__test/capabilities '{"publicIdSearch":true,"friendRequests":true}' >/dev/null
make_account a "阿楠"
make_account b "小林"
a_public_id=$(backend GET /api/me "" "$a_token" | json_field user.publicId)
b_public_id=$(backend GET /api/me "" "$b_token" | json_field user.publicId)
sender() { node "$road_root/tests/e2e/sender.js" "https://127.0.0.1:$backend_port" "$a_token" "$@"; }
friends_of_a() { backend GET /api/friends "" "$a_token" | json_field friends; }

# A finds B by public id and asks.
[ "$(sender request "$b_public_id")" = "小林" ] || fail "A did not find B by public id"

# B accepts in the real program.
sign_in_as "$b_token" 00:01
start_program "$TOVIK"
# A start (the web engine's processes, the page, its first calls) took more
# than a minute at a load of 70 on 8 cores.
within 300 controls shows "连接到云端" || fail "B's stored session did not sign in"
press "push button" "我的Bimo友" || fail "B's page has no friends view"
within 300 controls shows "阿楠 · $a_public_id" || fail "B's page does not show A's request"
import -window root "$artifacts/1-request.png"
# An ordinary first meeting (by chance one in twenty would be lucky): its
# title says they are friends until it is closed, while the toast of the same
# words is gone in seconds, before a busy machine's look may come. Held
# until closed, the title is a state: a generous limit costs nothing.
backend POST /__test/luck '{"lucky":false}' >/dev/null
press "push button" "$(printf '同意 \u2068阿楠\u2069')" || fail "B's page offers no way to accept"
befriended() { friends_of_a | grep -q "\"id\":\"$b_id\""; }
within 90 befriended || fail "accepting on B's page made no friendship: $(friends_of_a)"
within 300 controls shows "你们成为Bimo友啦！" || fail "B's page did not say they are friends"

# A sends a line; it arrives through B's inbox loop, and a click catches it.
text="今天也要记得好好吃饭呀，晚上一起看星星！"
[ "$(sender send "$text")" = "小林" ] || fail "A's line did not go to B"
line=$(backend GET /api/sent "" "$a_token" | json_field messages.0.id)
wait_for_bimo "A's line"
within 90 controls shows "来自 阿楠 的Bimo" || fail "the mascot does not bring A's line"
catch_bimo
wait_for_receipts "$line" 200 1
wait_for_hidden "after the catch"

# A's history shows the line signed for.
pills=$(sender history "$artifacts/2-history.png")
[ "$pills" = "已经签收|done" ] || fail "A's history does not show the line signed for: \"$pills\""
echo PASS
