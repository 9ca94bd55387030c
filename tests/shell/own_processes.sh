# Runs a command with every process it starts in a PID namespace of its own,
# those that outlive their parent too (a program started again in its
# place): when the command ends, or the run is killed at its limit, the
# kernel ends them all. The namespace's first process is a shell that reaps
# them meanwhile. Replaces the calling shell.
in_own_processes() {
  local unshare=(unshare --pid --fork --kill-child --mount-proc)
  # Without the right to make a PID namespace, a user namespace of one's own
  # gives it.
  "${unshare[@]}" true 2>/dev/null || unshare=(unshare --user --map-current-user --pid --fork --kill-child --mount-proc)
  # In the foreground, so that Ctrl+C still reaches the command.
  exec "${unshare[@]}" -- bash -c '"$@"; exit $?' own-processes "$@"
}
