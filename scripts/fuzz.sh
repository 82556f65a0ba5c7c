#!/usr/bin/env bash
# Builds the fuzz targets (clang, -DQX_FUZZ=ON, in build-fuzz) and runs them.
#   scripts/fuzz.sh                 every target, 10 s each
#   scripts/fuzz.sh xml 600         one target for ten minutes
#   scripts/fuzz.sh all 20          every target, 20 s each
#   scripts/fuzz.sh merge [target]  adds to the seeds in the tree what the runs found that
#                                   reaches new code (minimised: only inputs that add coverage)
# The targets are those the build lists in fuzz-targets.txt (each folder registers its own
# with qx_add_fuzz, with the options each run gets). Each run starts from the seed corpus in the
# tree and keeps what it finds in <build>/corpus/<target>; a crash leaves its input in
# <build>/crashes/<target>/ and makes this script fail. Prints each target's count of
# executions. A long run followed by `merge` is how the tree's seeds move on, so that short
# runs (CI's) start where the long ones ended.
#   QX_FUZZ_DIR       the build directory (default build-fuzz; the test command uses its
#                     sanitizer build, which has the targets too)
#   QX_FUZZ_JOBS      the build's parallel jobs
#   QX_FUZZ_PARALLEL  targets run at once (default 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=run
if [ "${1:-}" = merge ]; then
  mode=merge
  shift
fi
only=${1:-all}
seconds=${2:-10}
dir=${QX_FUZZ_DIR:-$root/build-fuzz}
jobs=${QX_FUZZ_JOBS:-4}
parallel=${QX_FUZZ_PARALLEL:-1}

if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz: seconds must be a whole number above 0, not '$seconds'" >&2
  exit 2
fi
if ! [[ $parallel =~ ^[0-9]+$ ]] || [ "$parallel" -lt 1 ]; then
  echo "fuzz: QX_FUZZ_PARALLEL must be a whole number above 0, not '$parallel'" >&2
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
while IFS='|' read -r name _; do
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

# Runs one target from its seeds; its verdict goes to $work/<name>.status.
run_target() {
  local name=$1 binary=$2 seeds=$3 options=$4
  local corpus=$dir/corpus/$name crashes=$dir/crashes/$name log=$work/$name.log status=0
  mkdir -p "$corpus" "$crashes"
  # New inputs go to the first directory (the build's), never into the tree's seeds.
  # shellcheck disable=SC2086 # the options are separate flags
  "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" $options "$corpus" "$seeds" </dev/null >"$log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

# Adds to the tree's seeds the inputs of the build's corpus that reach code the seeds do not.
merge_target() {
  local name=$1 binary=$2 seeds=$3 options=$4
  local corpus=$dir/corpus/$name before after
  if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
    echo "fuzz: $name: nothing found yet to merge (run it first)"
    return
  fi
  before=$(find "$seeds" -type f | wc -l)
  # shellcheck disable=SC2086
  "$binary" -merge=1 $options "$seeds" "$corpus" </dev/null >"$work/$name.merge.log" 2>&1 || {
    tail -20 "$work/$name.merge.log"
    echo "fuzz: $name: merge failed" >&2
    return 1
  }
  after=$(find "$seeds" -type f | wc -l)
  echo "fuzz: $name: $((after - before)) new seed(s) in $seeds (now $after)"
}

report() {
  local name=$1 status runs log=$work/$1.log
  status=$(cat "$work/$name.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status) after ${runs:-?} executions; input in $dir/crashes/$name"
    # The sanitizer's verdict and the frames in our own code.
    grep -E "ERROR|SUMMARY|in .*$root/" "$log" | grep -v "/usr/" | head -30 || tail -30 "$log"
    return 1
  fi
  echo "fuzz: $name: ${runs:-?} executions in ${seconds} s"
}

failed=()
running=()
while IFS='|' read -r name binary seeds options; do
  if [ "$only" != all ] && [ "$only" != "$name" ]; then
    continue
  fi
  if [ "$mode" = merge ]; then
    merge_target "$name" "$binary" "$seeds" "$options" || failed+=("$name")
    continue
  fi
  if ((${#running[@]} >= parallel)); then
    wait "${running[0]%%:*}" || true
    report "${running[0]#*:}" || failed+=("${running[0]#*:}")
    running=("${running[@]:1}")
  fi
  run_target "$name" "$binary" "$seeds" "$options" &
  running+=("$!:$name")
done <"$list"
for entry in "${running[@]}"; do
  wait "${entry%%:*}" || true
  report "${entry#*:}" || failed+=("${entry#*:}")
done

if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}"
  exit 1
fi
