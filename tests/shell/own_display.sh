# An X display of the run's own (Xvfb). Xvfb takes a free number itself and
# writes it once it accepts clients, so runs started at the same moment, in
# other PID namespaces too, never meet on one display: a number chosen by
# lock file (xvfb-run -a) can take another namespace's display, whose lock
# holds a PID that is not seen here.

# start_own_display FOLDER SCREEN: starts it (e.g. SCREEN 1920x1080x24), its
# files in FOLDER; sets DISPLAY and x_server; fails with Xvfb's last words
# when it does not start within 60 s.
start_own_display() {
  Xvfb -displayfd 5 -screen 0 "$2" -nolisten tcp 5>"$1/display" >"$1/xvfb.log" 2>&1 & x_server=$!
  within 60 test -s "$1/display" || { echo "Xvfb did not start: $(tail -3 "$1/xvfb.log")" >&2; return 1; }
  export DISPLAY=:$(head -1 "$1/display")
}

# Ends it and waits for its end, so that it removes its lock and socket from
# the shared temp folder before the run's end kills what is left.
stop_own_display() {
  [ -n "${x_server:-}" ] || return 0
  kill "$x_server" 2>/dev/null || true
  wait "$x_server" 2>/dev/null || true
}
