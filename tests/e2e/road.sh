# The main road's set-up, shared by the end-to-end tests and the
# demonstration: the fake backend on loopback, accounts and friendships made
# through its test controls, an unlocked keyring on the current session bus,
# the program's settings for a signed-in account, the test build started
# against the fake backend, and its page's controls clicked and typed at with
# the real pointer and keyboard. Expects $work (a private folder) and
# $XDG_CONFIG_HOME; the caller cleans up through the pids in `children`.

road_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The program's own backend origin; the test build connects it to the fake.
backend_origin=${TOVIK_BACKEND_ORIGIN:-https://api.tovik.example}
app_identifier=com.tovik.desk.beta
source "$road_root/tests/shell/within.sh"

# Fields of a JSON text on stdin, one a line, e.g. `json_fields user.id
# token`: one node for them all (a busy machine takes seconds to start one).
json_fields() {
  node -e '
    let text = "";
    process.stdin.on("data", (c) => (text += c)).on("end", () => {
      const values = process.argv.slice(1).map((path) => {
        let value = JSON.parse(text);
        for (const key of path.split(".")) value = value[key];
        return typeof value === "string" ? value : JSON.stringify(value);
      });
      process.stdout.write(values.join("\n"));
    });' "$@"
}
# One field of a JSON text on stdin, e.g. `json_field user.id`.
json_field() { json_fields "$1"; }

# TEXT as a JSON string.
json_string() { node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$1"; }

# Screenshots go to $ARTIFACTS, or to a folder of this run's own.
artifacts=${ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"

# The services of the road: the accessibility bus (for controls.py), an
# unlocked keyring and the fake backend.
start_road() {
  start_accessibility
  start_keyring
  start_backend
}

# Starts the fake backend on a free loopback port; sets backend_port and
# backend_ca.
start_backend() {
  node "$road_root/tests/fake-backend/server.js" --port 0 --ca-out "$work/backend-ca.pem" \
    >"$work/backend.json" 2>"$work/backend.err" &
  children+=($!)
  within 90 test -s "$work/backend.json" || { echo "the fake backend did not start: $(cat "$work/backend.err")" >&2; return 1; }
  backend_port=$(json_field port <"$work/backend.json")
  backend_ca=$work/backend-ca.pem
}

# A request to the fake backend: METHOD PATH [JSON BODY [TOKEN]]; prints the
# answer's body and fails on a status outside 2xx.
backend() {
  local args=(-sS --fail-with-body --cacert "$backend_ca" -X "$1" "https://127.0.0.1:$backend_port$2")
  [ -n "${3:-}" ] && args+=(-H "Content-Type: application/json" --data "$3")
  [ -n "${4:-}" ] && args+=(-H "Authorization: Bearer $4")
  curl "${args[@]}"
}

# Makes an account named NAME; sets <var>_id, <var>_public_id and
# <var>_token for VAR.
make_account() {
  local var=$1 name=$2 made fields
  made=$(backend POST /__test/users "{\"name\":$(json_string "$name")}")
  mapfile -t fields < <(json_fields user.id user.publicId token <<<"$made")
  printf -v "${var}_id" '%s' "${fields[0]}"
  printf -v "${var}_public_id" '%s' "${fields[1]}"
  printf -v "${var}_token" '%s' "${fields[2]}"
}

befriend() { backend POST /__test/friendships "{\"a\":\"$1\",\"b\":\"$2\"}" >/dev/null; }

# FROM_TOKEN sends TO_ID the line TEXT; prints the line's id.
send_line() {
  backend POST /api/messages "{\"to\":$(json_string "$2"),\"message\":$(json_string "$3")}" "$1" | json_field id
}

# How many logged requests match METHOD, a path pattern (grep -E) and STATUS.
requests_count() {
  backend GET /__test/requests | node -e '
    let text = "";
    process.stdin.on("data", (c) => (text += c)).on("end", () => {
      const [method, pattern, status] = process.argv.slice(1);
      const re = new RegExp(pattern);
      const n = JSON.parse(text).requests.filter((r) =>
        r.method === method && re.test(r.path) && String(r.status) === status).length;
      process.stdout.write(String(n));
    });' "$1" "$2" "$3"
}

# The X window id of PID's shown main window, waited for up to SECONDS (90);
# fails when none is shown. One search can miss the window while the program
# makes or ends other windows (xdotool gives up on that X error), so the id
# is always asked for again rather than kept from an earlier answer.
shown_main_window() { xdotool search --onlyvisible --pid "$1" --name "Tovik" 2>/dev/null | head -1 | grep .; }
main_window() { within "${2:-90}" shown_main_window "$1"; }

# Whether the program has asked for the inbox with the signed-in account.
polling() { [ "$(requests_count GET '^/api/inbox$' 200)" -ge 1 ]; }

# Whether the backend answered line ID's receipt with STATUS at least COUNT
# times.
receipts() { [ "$(requests_count POST "^/api/messages/$1/ack$" "$2")" -ge "$3" ]; }
# The statuses of the receipts of line ID in the order they were answered.
receipt_statuses() {
  backend GET /__test/requests | node -e '
    let text = "";
    process.stdin.on("data", (c) => (text += c)).on("end", () => {
      const path = "/api/messages/" + process.argv[1] + "/ack";
      const statuses = JSON.parse(text).requests.filter((r) => r.method === "POST" && r.path === path).map((r) => r.status);
      process.stdout.write(statuses.join(" "));
    });' "$1"
}

# gnome-keyring on the current session bus, with a new login keyring
# unlocked, so the program keeps its session in a real Secret Service.
start_keyring() {
  printf 'tovik-road-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  within 90 secrets_served || { echo "gnome-keyring-daemon did not start" >&2; return 1; }
}
secrets_served() {
  dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

# The settings of an account signed in with TOKEN, as a program that signed
# in before an update would have left them: the token still in the file,
# which the program moves into the keychain when it starts. Quiet hours off
# (equal times), or from QUIET_START (midnight unless given) to QUIET_END.
sign_in_as() {
  local dir="$XDG_CONFIG_HOME/$app_identifier"
  mkdir -p "$dir"
  cat >"$dir/settings.json" <<EOF
{
  "serverUrl": "$backend_origin",
  "token": "$1",
  "paused": false,
  "quietStart": "${3:-00:00}",
  "quietEnd": "${2:-00:00}"
}
EOF
}

# Starts the test build PROGRAM against the fake backend; sets program_pid.
start_program() {
  TOVIK_TEST_BACKEND_ADDR="127.0.0.1:$backend_port" TOVIK_TEST_CA_FILE="$backend_ca" \
    "$1" >"$work/out" 2>"$work/err" &
  program_pid=$!
  children+=($program_pid)
}

# The pid of the program that owns its name on the current session bus (the
# one started, or one started again in its place); empty when none does.
program_owning_name() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$app_identifier" 2>/dev/null | awk '{print $2}'
}

# The X window id of PID's overlay window (520 pixels wide) while it is
# shown; nothing while it is hidden.
shown_bimo_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null || true); do
    if xwininfo -id "$id" | grep -q 'Width: 520$'; then echo "$id"; return; fi
  done
}

bimo_on_screen() { [ -n "$(shown_bimo_window "$1")" ]; }

# The page's controls as assistive technology sees them (controls.py). The
# accessibility bus is started on demand by the session bus, which must hand
# it this session's private folders: otherwise it puts its socket in the
# shared home folder, where a parallel session's bus replaces it.
start_accessibility() {
  dbus-update-activation-environment XDG_RUNTIME_DIR XDG_CACHE_HOME XDG_CONFIG_HOME XDG_DATA_HOME
}
controls() { /usr/bin/python3 "$road_root/tests/e2e/controls.py" "$1" "$program_pid" "${@:2}"; }

# Sets the main window ID to WIDTH x HEIGHT and waits until its page has
# been laid out at that size (its document's box on the accessibility bus),
# so that a screenshot taken next shows the new layout; fails when it is not
# within 90 seconds.
page_laid_out_at() { [ "$(controls size)" = "$1 $2" ]; }
size_window() {
  xdotool windowsize "$1" "$2" "$3"
  within 90 page_laid_out_at "$2" "$3"
}

# Clicks the shown control of ROLE and accessible NAME in the program's page
# with the real pointer, once two looks in a row find it in the same place
# (a view that is still sliding in would move it from under the click);
# fails when it does not show and hold still within 90 seconds.
settled_at() {
  local first second
  first=$(controls where "$1" "$2") && second=$(controls where "$1" "$2") && [ "$first" = "$second" ] &&
    echo "$second"
}
press() {
  local at
  at=$(within 90 settled_at "$1" "$2") || { echo "no $1 \"$2\" on the page" >&2; return 1; }
  xdotool mousemove $at click 1
}

# Gives the shown control of ROLE and NAME the keyboard focus, for keys typed
# next; fails when none shows within 90 seconds.
focus_on() {
  within 90 controls focus "$1" "$2" || { echo "no $1 \"$2\" on the page to focus" >&2; return 1; }
}

# Types TEXT with the real keyboard into the (empty) field of accessible NAME.
# Keep TEXT to what the keyboard has keys for: xdotool types any other
# character by remapping a spare key, and a busy program can read the key
# before the new mapping.
type_into() {
  press entry "$1" || return 1
  xdotool type --delay 40 -- "$2"
}

# Whether the web view's own dialog (an alert, confirm or prompt) shows in
# window ID. It holds the page, and so its accessibility, while it is open,
# so it is seen on screen: a box of the dialog grey (#f6f5f4), which the
# page does not use, at least 300 x 60. The box is opened (an erosion, then
# a dilation, by a 41 x 41 square) in rows and columns apart, on one thread:
# the square at once on every core took minutes on a busy machine.
dialog_shown() {
  local box w h
  import -window "$1" "$work/dialog.png" || return 1
  box=$(convert -limit thread 1 "$work/dialog.png" -fill black +opaque '#f6f5f4' -fill white -opaque '#f6f5f4' \
    -morphology Erode Rectangle:41x1 -morphology Erode Rectangle:1x41 \
    -morphology Dilate Rectangle:41x1 -morphology Dilate Rectangle:1x41 -format '%@' info: 2>/dev/null)
  read -r w h _ < <(tr 'x+' '  ' <<<"$box")
  [ "${w:-0}" -ge 300 ] && [ "${h:-0}" -ge 60 ]
}
dialog_gone() { ! dialog_shown "$1"; }
