#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [build-dir] [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$dir" -- -k 0
# The registration step: the component libraries of this build go into the user's registry
# store, so that programs create them by ProgID.
for component in libmultipellin.so libdurnok.so liborvaneview.so; do
  if [ -f "$dir/lib/$component" ]; then
    "$dir/bin/qxregsvr" "$dir/lib/$component" >/dev/null
  fi
done
