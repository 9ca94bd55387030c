#!/usr/bin/env bash
# A page command reaches the handler with the calling window's label and
# its answer or failure text comes back; unknown names are refused; a framed
# page gets no bridge and cannot use the channel; malformed channel messages
# are refused and end nothing; the page policy blocks an
# inline style attribute; new windows are refused.
source "$(dirname "$0")/lib.sh"
start_probe
wait_for '^command main report \{"what":"ready","value":"main"\}$'
wait_for '^command bimo report \{"what":"ready","value":"bimo"\}$'
out=$work/out
grep -qF 'command main echo {"x":1,"text":"你好"}' "$out" || fail "echo did not arrive with the label main"
grep -qF '"what":"echo","value":"resolved {\"x\":1,\"text\":\"你好\"}"' "$out" || fail "echo answer"
grep -qF '"what":"fail","value":"rejected 探针失败：按要求拒绝"' "$out" || fail "failure text"
grep -qF '"what":"unknown","value":"rejected Command nope not found"' "$out" || fail "unknown command"
grep -qF '"what":"worker-answer","value":"resolved \"from a worker\""' "$out" || fail "answer from a worker"
grep -qF '"what":"inline-style","value":"blocked"' "$out" || fail "inline style not blocked"
grep -qF '"what":"window-open","value":"refused"' "$out" || fail "new window not refused"
grep -qF '"what":"malformed","value":"refused,refused,refused,refused,refused,refused,refused"' "$out" ||
  fail "malformed channel messages not all refused"
wait_for '"what":"frame","value":"bridge false direct refused"'
! grep -q 'command main echo {}' "$out" || fail "the frame's direct message reached the handler"
echo PASS
