#!/usr/bin/env bash
# A test run sees only folders of its own: started by a user whose HOME is a
# marked folder and who has no XDG folders or TMPDIR set (a login shell),
# every process of the run, the daemons its bus starts for the program (the
# keyring, the accessibility bus) too, has the run's HOME, XDG folders and
# temp folder; once the run has ended, or its first process was killed as a
# time limit kills it, nothing of it runs, the marked home is still empty,
# and neither its folder nor its X server's lock and socket are left in the
# system temp folder.
if [ "${1:-}" = inner ]; then
  # The run looked at: the program signed in, so that it asks the keychain,
  # which the bus starts on demand. Reports its folders, then waits.
  source "$(dirname "$0")/lib.sh"
  mkdir -p "$XDG_CONFIG_HOME/com.tovik.desk.beta"
  echo '{"serverUrl": "https://127.0.0.1:9", "token": "a-token", "paused": false}' \
    >"$XDG_CONFIG_HOME/com.tovik.desk.beta/settings.json"
  "$TOVIK" >"$work/out" 2>"$work/err" & children+=($!)
  keyring_started() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
  }
  within 90 keyring_started || fail "the program's keychain call started no keyring"
  # Its X server's files in the shared temp folder (Xvfb -displayfd makes no lock).
  stat -c '%i %Y %n' "/tmp/.X${DISPLAY#:}-lock" "/tmp/.X11-unix/X${DISPLAY#:}" >"$2.x" 2>/dev/null || true
  echo "$HOME" >"$2"
  exec sleep infinity
fi

source "$(dirname "$0")/lib.sh"
mark=$$-$RANDOM
# The pids of the processes of the marked run, one a line.
of_run() { grep -lzx "TOVIK_RUN_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true; }
none_left() { [ -z "$(of_run)" ]; }

for ending in stopped killed; do
  marked=$work/marked-home-$ending report=$work/report-$ending
  mkdir "$marked"
  env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u TMPDIR -u DISPLAY \
    -u DBUS_SESSION_BUS_ADDRESS TOVIK_UNDER_X= HOME="$marked" TOVIK_RUN_MARK=$mark \
    bash "$0" inner "$report" & children+=($!)
  run=$!
  within 240 test -s "$report" || fail "the run did not start ($ending)"
  read -r home <"$report"
  folder=$(dirname "$home")
  case $folder in /tmp/tovik-run.*) ;; *) fail "the run's folder is not its own in the temp folder: $folder" ;; esac

  seen=0 keyring=
  for pid in $(of_run); do
    environment=$({ tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null) name=$(cat "/proc/$pid/comm" 2>/dev/null) || true
    [ -n "$environment" ] || continue  # ended meanwhile
    seen=$((seen + 1))
    [ "$name" != gnome-keyring-d ] || keyring=$pid
    for variable in HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_RUNTIME_DIR TMPDIR; do
      value=$(sed -n "s/^$variable=//p" <<<"$environment")
      case $value in "$folder"/*) ;; *) fail "$name (pid $pid) of the run has $variable=$value" ;; esac
    done
  done
  [ "$seen" -ge 5 ] || fail "only $seen processes of the run were seen"
  [ -n "$keyring" ] || fail "no keyring daemon of the run was seen"

  # Stopped as Ctrl+C or a logout stops it, or killed as a time limit kills it.
  if [ "$ending" = killed ]; then kill -KILL "$run"; else kill -TERM "$run"; fi
  wait "$run" 2>/dev/null || true
  within 60 none_left || fail "processes of the run left after it was $ending: $(of_run)"
  left=$(find "$marked" -mindepth 1 | head -5)
  [ -z "$left" ] || fail "the run left in the user's home: $left"
  [ ! -e "$folder" ] || fail "the run's folder was left: $folder"
  while read -r inode changed file; do
    [ "$(stat -c '%i %Y' "$file" 2>/dev/null)" != "$inode $changed" ] || fail "the run's X server left $file"
  done <"$report.x"
done
echo PASS
