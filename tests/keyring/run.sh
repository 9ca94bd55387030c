#!/usr/bin/env bash
# Runs the keychain tests once per environment they need, each with its own
# home and runtime directory: no session bus at all; a private bus without a
# Secret Service; a private bus with gnome-keyring unlocked; and the same
# again for the test that locks the keyring.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the test binary for one setup in a fresh, isolated environment.
isolated() {
  local setup=$1
  shift
  local dir="$work/$setup"
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_RUNTIME_DIR="$dir/run" TOVIK_KEYRING_SETUP="$setup" "$@"
}

# Inside a private bus: starts gnome-keyring with a new login keyring,
# unlocked, waits until it serves, then runs the tests.
with_keyring() {
  printf 'keyring-test-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for _ in $(seq 50); do
    if dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      exec "$@"
    fi
    sleep 0.1
  done
  echo "gnome-keyring-daemon did not start" >&2
  exit 1
}
export -f with_keyring

bus=(dbus-run-session "--config-file=$here/session.conf" --)
status=0
isolated no-bus "$binary" || status=1
isolated no-service "${bus[@]}" "$binary" || status=1
isolated keyring "${bus[@]}" bash -c 'with_keyring "$@"' with_keyring "$binary" || status=1
isolated locked-keyring "${bus[@]}" bash -c 'with_keyring "$@"' with_keyring "$binary" || status=1
exit $status
