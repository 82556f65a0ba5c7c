#!/usr/bin/env bash
# Builds the driver's tests with ThreadSanitizer and runs those where threads meet on one
# handle or one unit: closes racing running requests, the fault table and the fault matrix.
# Then the viewer's document worker threads: their queue, completions, stops and messages; and the
# control module's engine thread: stops and restarts racing writes, port access and requests, and
# its HTTP cycle and value writes. Then the history controls' download threads: the chart's and
# the chronology's downloads, their places, blocks, stops and ends.
# Usage: scripts/tsan.sh [build-dir]   (QX_TSAN_BUILD_ONLY=1 only builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-tsan}
if [ ! -f "$dir/build.ninja" ]; then
  # Optimised a little, as ThreadSanitizer advises: the races it finds are the same, sooner.
  # clang and lld build it in about half GCC's time; a unity build, as the sanitizer build's
  # (the GCC development build is the one that shows an include a file forgot).
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DQX_TSAN=ON -DQX_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DQX_PCH=OFF >/dev/null
fi
cmake --build "$dir" --target pellin_thread_tests qxviewercomm_worker_tests pellinx_engine_tests \
  pellinx_history_tests -j "${QX_JOBS:-$(nproc)}" -- -k 0
# The test command builds it early, in the background, and runs it later.
if [ "${QX_TSAN_BUILD_ONLY:-0}" = 1 ]; then
  exit 0
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$dir/bin/pellin_thread_tests"
# Qt is not built with the sanitizer: the memory calls its own threads make (a message box
# starts some) are left out; our code, which Qt calls, is still checked.
# Qt hands its posted events over with its own futex locks, which the sanitizer cannot see: the
# event our queue driver reads on the user-interface thread was made on the sender's.
printf 'called_from_lib:libQt6Core.so\ncalled_from_lib:libQt6Gui.so\ncalled_from_lib:libQt6Widgets.so\n%s\n%s\n' \
  'called_from_lib:libglib-2.0.so' 'race:CQtQueueDriver::event' >"$dir/qt.supp"
TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$dir/qt.supp" QT_QPA_PLATFORM=offscreen \
  "$dir/bin/qxviewercomm_worker_tests" --gtest_filter='ComThread.*:OpenMessages.*:LogonUnitSim.*'
TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$dir/qt.supp" QT_QPA_PLATFORM=offscreen \
  "$dir/bin/pellinx_engine_tests" --gtest_filter='EngineThreads.*:FakeEngine.*:EngineTest.*:UnitSimEngine.*:HttpCycleTest.*:ValueWriteTest.*'
TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$dir/qt.supp" QT_QPA_PLATFORM=offscreen \
  "$dir/bin/pellinx_history_tests" \
  --gtest_filter='ChartControlTest.*:*ChartStatusTest.*:*ChartBlocksTest.*:ChronologyDownloadTest.*'
