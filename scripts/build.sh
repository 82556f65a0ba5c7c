#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [build-dir] [extra cmake args...]
#   QX_BUILD_TARGETS   the targets to build, separated by spaces (default: all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
elif [ $# -gt 0 ]; then
  # A build folder made earlier takes the options asked for now.
  cmake -S "$root" -B "$dir" "$@" >/dev/null
fi
read -r -d "" -a targets <<<"${QX_BUILD_TARGETS:-}" || true
cmake --build "$dir" ${targets[@]+--target "${targets[@]}"} -- -k 0
# The registration step: the component libraries of this build go into the user's registry
# store, so that programs create them by ProgID.
for component in libmultipellin.so libdurnok.so liborvaneview.so; do
  if [ -f "$dir/lib/$component" ]; then
    "$dir/bin/qxregsvr" "$dir/lib/$component" >/dev/null
  fi
done
