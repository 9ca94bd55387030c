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
# The moments, by what the process has done rather than by time since it
# appeared (on a busy machine seconds may pass before it reports itself):
# as soon as it appears, so most likely before it has reported itself and
# the program starts again; once its page has loaded; once the line was
# handed to the page; once the Bimo shows with it, and so many ms after
# that. With the main page's replacement below, at most two starts again,
# within the program's bound of three in ten minutes.
moments=(appeared loaded handed shown 500 1000 2000 3000)
# One friend per line: the backend takes one line a day from each.
for i in $(seq 0 ${#moments[@]}); do
  make_account "friend$i" "朋友$i"
  token_var=friend${i}_id
  befriend "$me_id" "${!token_var}"
done
sign_in_as "$me_token"
# The pages' loads and the events handed to them, as lines of $work/err.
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
overlay_loads() { reports '^page-loaded [^ ]*overlay\.html'; }
overlay_arrivals() { reports '^event-delivered [^ ]*overlay\.html bimo-arrival'; }
# Counts the overlay's loads and arrivals so far, before a line is sent.
note_reports() { loads_before=$(overlay_loads) arrivals_before=$(overlay_arrivals); }
# Whether the overlay has come to MOMENT (a word of `moments`) since then.
reached() {
  case $1 in
    loaded) [ "$(overlay_loads)" -gt "$loads_before" ] ;;
    handed) [ "$(overlay_arrivals)" -gt "$arrivals_before" ] ;;
    # Its window shows before its page's process has started: the line
    # handed to the page tells that the process is up.
    *) [ "$(overlay_arrivals)" -gt "$arrivals_before" ] && bimo_on_screen "$(running_program)" ;;
  esac
}
# Waits for a web process that is not in KNOWN, then kills it at MOMENT:
# appeared, loaded or handed, shown, or a number of ms after the Bimo shows.
kill_new_web_process() {  # KNOWN MOMENT WHAT
  local victim end=$((SECONDS + 180))
  until victim=$(new_web_process "$1"); do
    [ "$SECONDS" -lt "$end" ] || fail "no new web process: $3"
    sleep 0.02
  done
  if [ "$2" != appeared ]; then
    within 180 reached "$2" || fail "the overlay did not come to \"$2\": $3"
  fi
  case $2 in [0-9]*) sleep "$(awk "BEGIN { print $2 / 1000 }")" ;; esac
  kill -KILL "$victim" 2>/dev/null || true
}
confirmed_once() { [ "$(requests_count POST "^/api/messages/$1/ack$" 200)" -eq 1 ]; }
# Friend I's line is confirmed exactly once, and some program runs.
line_confirmed() {  # LINE WHAT
  within 240 confirmed_once "$1" || fail "$2: the line was not confirmed (receipts: $(receipt_statuses "$1"))"
  [ -n "$(running_program)" ] || fail "$2: no program runs"
}
# No visit on screen and only the main page's web process left.
idle() { ! bimo_on_screen "$(running_program)" && [ "$(web_processes | wc -l)" -eq 1 ]; }

# 1. The overlay's new web process, killed at a spread of moments of its life.
lines=()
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

# Every line stays confirmed exactly once: time for a second receipt that
# must not come (load can only make the check pass wrongly, never fail).
sleep 5
for line in "${lines[@]}" "$last"; do
  confirmed_once "$line" || fail "line $line: receipts $(receipt_statuses "$line")"
done
echo "PASS (the program started again $(grep -c "starting it again" "$work/err" || true) times)"
