#!/usr/bin/env bash
# Where no PID namespace can be made (unshare refused in both its forms, as
# in a container or where user namespaces are kept from ordinary users), a
# shell test and the demonstration still run, say so in one line (the
# demonstration before its build), and everything they started ends with
# them: a test that passes, and the demonstration stopped with Ctrl+C once
# its program runs. Their folders go too.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
notice="No PID namespace can be made here"

mkdir "$work/bin"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/bin/unshare"
chmod +x "$work/bin/unshare"
# Runs a command as the user would start it, with that unshare.
refused() { env PATH="$work/bin:$PATH" TOVIK_UNDER_X= TOVIK_DEMO_SESSION= "$@"; }

# The runs' folders are made in this test's own temp folder; the processes of
# a run have their HOME there.
of_runs() { grep -lz "^HOME=$TMPDIR/tovik-run\." /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true; }
none_left() { [ -z "$(of_runs)" ]; }
runs_left() { find "$TMPDIR" -maxdepth 1 -name 'tovik-run.*'; }

status=0
refused bash "$here/test_process_end.sh" >"$work/test.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the shell test ended with $status: $(tail -5 "$work/test.out")"
[ "$(grep -c "^$notice" "$work/test.out")" -eq 1 ] || fail "the shell test did not say once how it runs: $(cat "$work/test.out")"
within 60 none_left || fail "the shell test left processes: $(of_runs)"
[ -z "$(runs_left)" ] || fail "the shell test left its folder: $(runs_left)"

# The demonstration, headless, in a process group of its own as a terminal
# would start it; the build folder as the user names it (in the sources).
build=$(realpath --relative-to="$root" "${TOVIK_BUILD_DIR:-$root/build}")
env -u DISPLAY PATH="$work/bin:$PATH" TOVIK_UNDER_X= TOVIK_DEMO_SESSION= BUILD_DIR="$build" \
  setsid bash "$root/scripts/demo" >"$work/demo.out" 2>&1 &
demo=$!
children+=($demo)
started() { grep -q '^The fake backend is at' "$work/demo.out"; }
within 400 started || fail "the demonstration did not start its program: $(tail -20 "$work/demo.out")"
head -1 "$work/demo.out" | grep -q "^$notice" || fail "the demonstration did not say first how it runs: $(head -3 "$work/demo.out")"
program=$(readlink -f "$TOVIK")
for pid in $(of_runs); do [ "$(readlink "/proc/$pid/exe")" = "$program" ] && running=$pid; done
[ -n "${running:-}" ] || fail "no program of the demonstration is seen"
[ "$(of_runs | wc -l)" -ge 5 ] || fail "too few processes of the demonstration are seen: $(of_runs)"

kill -INT -- "-$demo"
within 60 none_left || fail "the demonstration left processes after Ctrl+C: $(of_runs)"
wait "$demo" 2>/dev/null || true
[ -z "$(runs_left)" ] || fail "the demonstration left its folder: $(runs_left)"
echo PASS
