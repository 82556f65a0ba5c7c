#!/usr/bin/env bash
# Sets up, builds with the sanitizers and runs every test. Prints ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=$root/build-asan
"$root/scripts/build.sh" "$dir" -DQX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$dir"
# The benchmark's ratios, in its short mode (timings of a sanitizer build: ratios only).
echo "== pellin_bench: driver rate / bare rate =="
"$dir/bin/pellin_bench" --benchmark_min_time=0.05 2>/dev/null | sed -n '/rate/,$p' || true
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
# Threads that meet on one handle, under ThreadSanitizer (a build of its own).
echo "== ThreadSanitizer: closes racing running requests, the fault table and matrix =="
mkdir -p "$root/build-tsan"
if ! "$root/scripts/tsan.sh" "$root/build-tsan" >"$root/build-tsan/tsan.log" 2>&1; then
  cat "$root/build-tsan/tsan.log"
  exit 1
fi
tail -1 "$root/build-tsan/tsan.log"
