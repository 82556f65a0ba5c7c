#!/usr/bin/env bash
# Builds the fuzz targets (clang, -DQX_FUZZ=ON, in build-fuzz) and runs them.
#   scripts/fuzz.sh                 every target, 10 s each
#   scripts/fuzz.sh xml 600         one target for ten minutes
#   scripts/fuzz.sh all 20          every target, 20 s each
# The targets are those the build lists in build-fuzz/fuzz-targets.txt (each folder registers
# its own with qx_add_fuzz). Each run starts from the seed corpus in the tree and keeps what it
# finds in build-fuzz/corpus/<target>; a crash leaves its input in build-fuzz/crashes/<target>/
# and makes this script fail. Prints each target's count of executions.
# QX_FUZZ_DIR overrides the build directory, QX_FUZZ_JOBS the build's parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
only=${1:-all}
seconds=${2:-10}
dir=${QX_FUZZ_DIR:-$root/build-fuzz}
jobs=${QX_FUZZ_JOBS:-4}

if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz: seconds must be a whole number above 0, not '$seconds'" >&2
  exit 2
fi

if [ ! -f "$dir/build.ninja" ]; then
  # Optimised but with assertions on: the checks a debug build makes are part of what is fuzzed.
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DQX_FUZZ=ON -DQX_BUILD_TESTS=OFF \
    -DQX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
else
  # A folder may have added a target since: the list is written at configure time.
  cmake "$dir" >/dev/null
fi
list=$dir/fuzz-targets.txt
if [ ! -s "$list" ]; then
  echo "fuzz: the build lists no fuzz targets ($list)" >&2
  exit 1
fi

names=()
while IFS='|' read -r name _ _; do
  if [ "$only" = all ] || [ "$only" = "$name" ]; then
    names+=("$name")
  fi
done <"$list"
if ((${#names[@]} == 0)); then
  echo "fuzz: no target '$only'; the build has: $(cut -d'|' -f1 "$list" | tr '\n' ' ')" >&2
  exit 2
fi
cmake --build "$dir" -j "$jobs" --target "${names[@]/#/fuzz_}"

# The driver and the simulated unit keep named objects and settings: give them a place of
# their own, apart from the user's.
work=$(mktemp -d "${TMPDIR:-/tmp}/qx-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/run" "$work/reg"
export QX_RUNTIME_DIR=$work/run QX_REGISTRY_DIR=$work/reg TMPDIR=$work
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
while IFS='|' read -r name binary seeds; do
  if [ "$only" != all ] && [ "$only" != "$name" ]; then
    continue
  fi
  corpus=$dir/corpus/$name
  crashes=$dir/crashes/$name
  mkdir -p "$corpus" "$crashes"
  log=$work/$name.log
  status=0
  # New inputs go to the first directory (the build's), never into the tree's seeds.
  "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "$seeds" </dev/null >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status) after ${runs:-?} executions; input in $crashes"
    # The sanitizer's verdict and the frames in our own code.
    grep -E "ERROR|SUMMARY|in .*$root/" "$log" | grep -v "/usr/" | head -30 || tail -30 "$log"
    failed+=("$name")
  else
    echo "fuzz: $name: ${runs:-?} executions in ${seconds} s"
  fi
done <"$list"

if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}"
  exit 1
fi
