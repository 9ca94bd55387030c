#!/usr/bin/env bash
# Web processes that die at any moment of their lives: the overlay's page
# gets a new web process for each visit, and the engine's launcher gives up
# the whole program when such a process dies before it has reported itself.
# Each line's new web process is killed at a spread of moments of its life,
# and the main page's once too; the program stays or comes back by itself,
# and every line is confirmed exactly once.
source "$(dirname "$0")/../shell/lib.sh"
source "$(dirname "$0")/road.sh"

with_compositor
start_keyring
start_backend
make_account me "小林"
# The moments, by what the process and its page have done rather than by
# time (on a busy machine seconds may pass before a process reports itself,
# and the visit's phases stretch): as soon as it appears, so most likely
# before it has reported itself and the program starts again; once its page
# has loaded and the line was handed to it (the program hands a waiting line
# in the very callback that tells the load, so nothing lies between the
# two); once the Bimo shows, still hiding and peeking; once it has come out
# to talk and can be caught; once it winds up to leave. With the main page's
# replacement below, at most two starts again, within the program's bound of
# three in ten minutes.
moments=(appeared handed shown talking leaving)
# One friend per line: the backend takes one line a day from each.
for i in $(seq 0 ${#moments[@]}); do
  make_account "friend$i" "朋友$i"
  token_var=friend${i}_id
  befriend "$me_id" "${!token_var}"
done
sign_in_as "$me_token"
# The pages' loads, the events handed to them and the names of the commands
# they send, as lines of $work/err.
export TOVIK_REPORT_PAGE_LOADS=1
start_program "$TOVIK"
within 180 polling || fail "the program never polled the inbox"

# The web processes of the running program, one pid a line.
web_processes() {
  local owner
  owner=$(running_program)
  [ -n "$owner" ] && pgrep -x WebKitWebProces -P "$owner" | sort || true
}
# A web process of the running program that is not in KNOWN (pids, one a line).
new_web_process() {
  local pid
  for pid in $(web_processes); do
    grep -qx "$pid" <<<"$1" || { echo "$pid"; return 0; }
  done
  return 1
}
# How many lines of the programs' reports match PATTERN (grep -E).
reports() { grep -cE -- "$1" "$work/err" || true; }
overlay_arrivals() { reports '^event-delivered [^ ]*overlay\.html bimo-arrival'; }
# The page tells the program each time the Bimo can be caught and each time
# it no longer can: out to talk, then winding up to leave.
overlay_turns() { reports '^command-received [^ ]*overlay\.html set_bimo_interactive'; }
# Counts the overlay's arrivals and turns so far, before a line is sent.
note_reports() { arrivals_before=$(overlay_arrivals) turns_before=$(overlay_turns); }
# Whether the overlay has come to MOMENT (a word of `moments`) since then.
reached() {
  case $1 in
    handed) [ "$(overlay_arrivals)" -gt "$arrivals_before" ] ;;
    # Its window shows before its page's process has started: the line
    # handed to the page tells that the process is up.
    shown) [ "$(overlay_arrivals)" -gt "$arrivals_before" ] && bimo_on_screen "$(running_program)" ;;
    talking) [ "$(overlay_turns)" -ge $((turns_before + 1)) ] ;;
    leaving) [ "$(overlay_turns)" -ge $((turns_before + 2)) ] ;;
  esac
}
# Waits for a web process that is not in KNOWN, then kills it at MOMENT (a
# word of `moments`).
kill_new_web_process() {  # KNOWN MOMENT WHAT
  local victim end=$((SECONDS + 180))
  until victim=$(new_web_process "$1"); do
    [ "$SECONDS" -lt "$end" ] || fail "no new web process: $3"
    sleep 0.02
  done
  if [ "$2" != appeared ]; then
    within 600 reached "$2" || fail "the overlay did not come to \"$2\": $3"
  fi
  # Gone already (its visit over and its page put to sleep): said at the end.
  kill -KILL "$victim" 2>/dev/null || missed+=("$2")
}
# The visits' deadlines only stop a hang: beside 50 busy processes on 8
# cores one visit took minutes.
confirmed_once() { [ "$(requests_count POST "^/api/messages/$1/ack$" 200)" -eq 1 ]; }
# Friend I's line is confirmed exactly once, and some program runs.
line_confirmed() {  # LINE WHAT
  within 600 confirmed_once "$1" || fail "$2: the line was not confirmed (receipts: $(receipt_statuses "$1"))"
  [ -n "$(running_program)" ] || fail "$2: no program runs"
}
# No visit on screen and only the main page's web process left.
idle() { ! bimo_on_screen "$(running_program)" && [ "$(web_processes | wc -l)" -eq 1 ]; }

# 1. The overlay's new web process, killed at a spread of moments of its life.
lines=()
missed=()
for i in "${!moments[@]}"; do
  moment=${moments[$i]}
  within 180 idle || fail "the program did not come to rest before the kill at \"$moment\""
  known=$(web_processes)
  token_var=friend${i}_token
  note_reports
  lines+=("$(send_line "${!token_var}" "$me_id" "第${i}句：${moment}")")
  kill_new_web_process "$known" "$moment" "the overlay's for the line killed at \"$moment\""
  line_confirmed "${lines[$i]}" "the overlay's web process killed at \"$moment\""
done

# 2. The main page's web process dies, and so does the one that replaces it
# as soon as it appears; a line still comes.
within 180 idle || fail "the program did not come to rest before the main page's kill"
main_process=$(web_processes)
kill -KILL "$main_process"
kill_new_web_process "$main_process" appeared "the main page's after its first died"
i=${#moments[@]}
token_var=friend${i}_token
last=$(send_line "${!token_var}" "$me_id" "主页面之后的一句")
line_confirmed "$last" "the main page's web process killed twice"

# Every line stays confirmed exactly once. The program asks for the inbox
# only while no line is on screen: two more asks after the last receipt,
# and any line shown again meanwhile has had its visit and its receipt.
inbox_asks() { requests_count GET '^/api/inbox$' 200; }
asks_after_last=$(inbox_asks)
asked_twice_more() { [ "$(inbox_asks)" -ge $((asks_after_last + 2)) ]; }
within 180 asked_twice_more || fail "the program stopped asking for the inbox"
for line in "${lines[@]}" "$last"; do
  confirmed_once "$line" || fail "line $line: receipts $(receipt_statuses "$line")"
done
echo "PASS (the program started again $(grep -c "starting it again" "$work/err" || true) times; kills that found their process gone: ${missed[*]:-none})"
