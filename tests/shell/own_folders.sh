# A folder of the run's own for everything the run writes: its HOME, XDG
# folders and TMPDIR, exported before any bus or daemon starts, so that the
# services a private bus activates (a keyring, the accessibility bus, dconf)
# never see the user's own home, and nothing of the run lands in the shared
# temp folder. Sets run_folder; in_own_processes removes it.
make_own_folders() {
  run_folder=$(mktemp -d "${TMPDIR:-/tmp}/tovik-run.XXXXXX")
  # The user's own display, where one is used, stays open to the run.
  [ -n "${XAUTHORITY:-}" ] || [ ! -f "${HOME:-/nonexistent}/.Xauthority" ] || export XAUTHORITY=$HOME/.Xauthority
  export HOME=$run_folder/home TMPDIR=$run_folder/tmp XDG_RUNTIME_DIR=$run_folder/runtime
  export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
  mkdir -p "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  chmod 700 "$run_folder" "$XDG_RUNTIME_DIR"
}
