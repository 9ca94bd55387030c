#!/usr/bin/env bash
# A Release build configured without TOVIK_BACKEND_ORIGIN or TOVIK_UPDATE_FEED
# is warned about, each by name; one configured with both is not.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

configure() {  # NAME OPTIONS...
  local name=$1
  shift
  cmake -S "$source" -B "$work/$name" "$@" >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; exit 1; }
}
warned() { grep -q "A Release build without $2" "$work/$1.log"; }
fail() { echo "FAIL: $*"; cat "$work/$1.log"; exit 1; }

# The three configure at once: each takes a while on a busy machine.
configure bare -DCMAKE_BUILD_TYPE=Release &
configure origin -DCMAKE_BUILD_TYPE=Release -DTOVIK_BACKEND_ORIGIN=https://api.real.test &
configure both -DCMAKE_BUILD_TYPE=Release -DTOVIK_BACKEND_ORIGIN=https://api.real.test \
  -DTOVIK_UPDATE_FEED=https://updates.real.test/beta/latest.json &
for job in $(jobs -p); do wait "$job" || exit 1; done

warned bare TOVIK_BACKEND_ORIGIN || fail bare "no warning about the origin"
warned bare TOVIK_UPDATE_FEED || fail bare "no warning about the update feed"
warned origin TOVIK_BACKEND_ORIGIN && fail origin "a warning about a given origin"
warned origin TOVIK_UPDATE_FEED || fail origin "no warning about the update feed"
grep -q "CMake Warning" "$work/both.log" && fail both "a warning with both addresses given"
echo PASS
