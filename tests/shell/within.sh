# The one way the shell and end-to-end tests wait: on a condition, with a
# deadline by the clock.

# Runs COMMAND every tenth of a second until it succeeds, for at most
# SECONDS by the clock (however long each try takes); fails when time runs
# out. An idle machine ends at once, a busy one gets the whole time.
within() {
  local end=$((SECONDS + $1))
  shift
  while :; do
    "$@" && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
