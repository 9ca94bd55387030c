# Runs a command with every process it starts kept to the run, those that
# outlive their parent too (a program started again in its place), and ends
# them all when the command ends, on Ctrl+C, or when the run is killed at
# its limit; then removes the run's folder. Where the kernel allows it the
# run gets a PID namespace of its own, whose end ends all in it; where it
# does not (a container's seccomp profile, a distribution that keeps user
# namespaces from ordinary users, an older unshare), a guard that adopts
# every orphan of the run does it (own_guard.py).
own_processes_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Chooses how the run's processes are kept, once: a PID namespace, else one
# in a user namespace of one's own, else the guard alone, which it says.
choose_own_processes() {
  [ -n "${own_processes_chosen:-}" ] && return 0
  own_processes_chosen=1
  local tail=(--pid --fork --kill-child --mount-proc)
  # Said to the run, whose tests may mount only in a mount namespace of
  # their own (--mount-proc gives one), never on the machine's.
  export TOVIK_OWN_NAMESPACES=1
  own_unshare=(unshare "${tail[@]}")
  "${own_unshare[@]}" true 2>/dev/null && return 0
  own_unshare=(unshare --user --map-current-user "${tail[@]}")
  "${own_unshare[@]}" true 2>/dev/null && return 0
  own_unshare=()
  unset TOVIK_OWN_NAMESPACES
  echo "No PID namespace can be made here (unshare is refused): the run's processes are kept by a guard that ends them all with it." >&2
}

# in_own_processes FOLDER COMMAND...: runs COMMAND so; FOLDER (the run's own)
# is removed once all have ended. Replaces the calling shell.
in_own_processes() {
  choose_own_processes
  local folder=$1 keep=()
  shift
  [ ${#own_unshare[@]} -eq 0 ] || keep=("${own_unshare[@]}" --)
  # In the foreground, so that Ctrl+C still reaches the command.
  exec /usr/bin/python3 "$own_processes_dir/own_guard.py" "$folder" \
    "${keep[@]}" bash -c '"$@"; exit $?' own-processes "$@"
}
