#!/usr/bin/env bash
# Sets up, builds once with clang and the sanitizers (the tests and the fuzz targets from the
# same objects), runs every fuzz target briefly and every test (ctest's summary) while the
# install check's build, the check that every file compiles alone (as the README's build by
# hand compiles it) and the ThreadSanitizer build use the idle processors, then checks the
# installed tree, runs the driver's thread tests under ThreadSanitizer and prints the
# benchmarks' ratios. Each phase prints its time.
#   QX_FUZZ_SECONDS   seconds per fuzz target (default 10; 0 skips the fuzz runs)
#   QX_TEST_JOBS      test programs run at once (default QX_JOBS, at least 4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The whole machine is this run's (scripts run by hand default to 4 jobs).
export QX_JOBS=${QX_JOBS:-$(nproc)} QX_FUZZ_JOBS=${QX_FUZZ_JOBS:-$(nproc)}
start=$SECONDS
phase() {
  echo "== $* (at $((SECONDS - start)) s) =="
}

# One build for the tests and the fuzz targets: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, every library instrumented for the fuzzer's coverage, assertions
# on, and lld (which also refuses a library that leaves a symbol undefined). A unity build, as
# the install check's: the sanitized objects cost most of the command's time. With batches of
# sources, precompiled headers no longer pay for themselves here. Static libraries file by file:
# the tests then run programs that link what a build without batches links.
phase "sanitizer build (clang)"
dir=$root/build-asan
CC=clang CXX=clang++ "$root/scripts/build.sh" "$dir" -DQX_FUZZ=ON -DQX_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_UNITY_BUILD=ON -DQX_PCH=OFF -DQX_UNITY_STATIC=OFF

# The install check's build, the check that every file compiles alone and the ThreadSanitizer
# build go on meanwhile, at the lowest priority: they take only what the fuzz runs and the tests
# leave idle (the tests wait much of their time for a unit, a child process or a timer), and the
# fuzz runs and the tests lose almost none of theirs. Whatever is left of them runs on the whole
# machine once the tests ended. The batches of the other builds hide an include a file forgot;
# the README's build by hand and its install lines compile each file alone, as check-plain does.
phase "install check's build, every file alone and ThreadSanitizer build started at the lowest priority"
mkdir -p "$root/build-tsan"
background_log=$root/build-tsan/background.log
setsid -w nice -n 19 bash -c 'QX_INSTALL_BUILD_ONLY=1 bash "$1/scripts/check-install.sh" &&
  bash "$1/scripts/check-plain.sh" && QX_TSAN_BUILD_ONLY=1 "$1/scripts/tsan.sh" "$1/build-tsan"' - "$root" \
  >"$background_log" 2>&1 &
background=$!
# A failed phase ends the command; the background builds end with it.
trap 'kill -- -$background 2>/dev/null || kill $background 2>/dev/null || true' EXIT
finish_background() {
  local status=0
  wait "$background" || status=$?
  trap - EXIT
  if [ "$status" -ne 0 ]; then
    cat "$background_log"
    echo "the install check's build, a file compiled alone or the ThreadSanitizer build failed" >&2
    exit 1
  fi
}

# Every parser of outside input under the fuzzer for a short while; a crash fails the run.
fuzz_seconds=${QX_FUZZ_SECONDS:-10}
if [ "$fuzz_seconds" -gt 0 ]; then
  phase "fuzz targets, ${fuzz_seconds} s each"
  QX_FUZZ_DIR=$dir QX_FUZZ_PARALLEL=$QX_JOBS bash "$root/scripts/fuzz.sh" all "$fuzz_seconds"
fi

phase "tests"
# Without intercept_tls_get_addr=0, clang 14's leak check took a bogus range for a thread's
# dynamic TLS at the exit of a qxhost that had loaded the controls module, and crashed. Without
# the interception those blocks are no roots of their own: the check can only report more.
# A sanitizer's report ends its program with 86, a status no test expects: AddressSanitizer's own
# 1 is also a tool's failure, so a test that expects a failure could take a report for it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86
export TSAN_OPTIONS="exitcode=86 ${TSAN_OPTIONS:-}"
# What the viewer keeps in the user's data folder goes to the build, not the home folder.
export XDG_DATA_HOME=$dir/test-data
mkdir -p "$XDG_DATA_HOME"
# Most test programs spend much of their time waiting for a unit, a child process or a timer:
# with one per processor, 2 processors stood half idle (625 s against 402 s with four at once).
# On 8, more than one per processor only made the longest programs longer (266 s against 312).
(cd "$dir" && ctest --output-on-failure --timeout 300 -j "${QX_TEST_JOBS:-$((QX_JOBS > 4 ? QX_JOBS : 4))}" "$@")

phase "the rest of the install check's build, every file alone and the ThreadSanitizer build"
finish_background

# The tree as a user installs it: a build with tests off (built above), installed to a temporary
# prefix and run alone, the build's libraries out of reach: the README's link commands, CMake
# clients, and the installed qxhost on the installed unit's start form and on a page.
phase "install check"
bash "$root/scripts/check-install.sh"

# Threads that meet on one handle, under ThreadSanitizer (a build of its own, built above).
phase "ThreadSanitizer: closes racing running requests, the fault table and matrix"
if ! "$root/scripts/tsan.sh" "$root/build-tsan" >"$root/build-tsan/tsan.log" 2>&1; then
  cat "$root/build-tsan/tsan.log"
  exit 1
fi
tail -1 "$root/build-tsan/tsan.log"

# The benchmarks' ratios against their references, from the optimised build of the install
# check (a sanitizer build's timings say nothing). Printed, never asserted.
phase "benchmark ratios (optimised build)"
for bench in pellin_bench gdi_bench script_bench ui_bench httpexchange_bench chartctl_bench dataview_bench \
  gridctl_bench runview_bench framework_bench history_bench; do
  QT_QPA_PLATFORM=offscreen "$root/build-install/bin/$bench" --benchmark_min_time=0.2 2>/dev/null |
    awk 'seen && /^$/ { p = 1; next } /^----------/ { seen = 1 } p' || echo "$bench did not run"
done
phase "done"
