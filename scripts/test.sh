#!/usr/bin/env bash
# Sets up, checks the installed tree, runs every fuzz target briefly, builds with the
# sanitizers and runs every test (ctest's summary), then the driver's thread tests under
# ThreadSanitizer, and prints the benchmarks' ratios.
#   QX_FUZZ_SECONDS   seconds per fuzz target (default 10; 0 skips the fuzz runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The whole machine is this run's (scripts run by hand default to 4 jobs).
export QX_JOBS=${QX_JOBS:-$(nproc)} QX_FUZZ_JOBS=${QX_FUZZ_JOBS:-$(nproc)}

# The tree as a user installs it: a build with tests off, installed to a temporary prefix,
# the example built against the installed files only and run against the installed unit.
echo "== install check =="
bash "$root/scripts/check-install.sh"

# Every parser of outside input under the fuzzer for a short while; a crash fails the run.
fuzz_seconds=${QX_FUZZ_SECONDS:-10}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz targets, ${fuzz_seconds} s each =="
  bash "$root/scripts/fuzz.sh" all "$fuzz_seconds"
fi

dir=$root/build-asan
"$root/scripts/build.sh" "$dir" -DQX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$dir"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
# Threads that meet on one handle, under ThreadSanitizer (a build of its own).
echo "== ThreadSanitizer: closes racing running requests, the fault table and matrix =="
mkdir -p "$root/build-tsan"
if ! "$root/scripts/tsan.sh" "$root/build-tsan" >"$root/build-tsan/tsan.log" 2>&1; then
  cat "$root/build-tsan/tsan.log"
  exit 1
fi
tail -1 "$root/build-tsan/tsan.log"

# The benchmarks' ratios against their references, from the optimised build of the install
# check (a sanitizer build's timings say nothing). Printed, never asserted.
echo "== benchmark ratios (RelWithDebInfo) =="
for bench in pellin_bench gdi_bench script_bench ui_bench; do
  QT_QPA_PLATFORM=offscreen "$root/build-install/bin/$bench" --benchmark_min_time=0.2 2>/dev/null |
    awk 'seen && /^$/ { p = 1; next } /^----------/ { seen = 1 } p' || echo "$bench did not run"
done
