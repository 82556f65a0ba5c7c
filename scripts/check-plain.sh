#!/usr/bin/env bash
# Compiles every source file alone, as the README's build by hand and its install lines do (GCC,
# no unity batches), the tests included and the project's warnings as errors. The test command's
# other builds put a target's sources in batches, where a file that forgot an include still
# compiles because another file of its batch brought the declaration. Code generation and links
# are theirs: here each file goes through the compiler's front end only (-fsyntax-only), which
# is what finds such a file, in less time than a second whole build.
# Usage: scripts/check-plain.sh [build-dir]   (default build-plain; QX_JOBS parallel jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-plain}
jobs=${QX_JOBS:-4}
start=$SECONDS
# The README's configuration (no build type, so no optimiser, no NDEBUG), with -Werror; nothing
# through the compiler cache, which keeps no syntax-only run.
cmake -S "$root" -B "$dir" -G Ninja -DQX_WERROR=ON -DQX_USE_CCACHE=OFF -DCMAKE_UNITY_BUILD=OFF \
  -DQX_PCH=OFF >/dev/null
# Every compile command of the default target as ninja would run it from the build folder (links
# begin with ":"), its object file and dependency file taken out.
mapfile -t commands < <(ninja -C "$dir" -t commands | grep -E '^[^:].* -c [^ ]+$' |
  sed -E 's/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+/ -fsyntax-only/' | awk '!seen[$0]++')
[ "${#commands[@]}" -gt 0 ] || {
  echo "check-plain: ninja listed no compile command" >&2
  exit 1
}
log=$dir/check-plain.log
: >"$log"
# One file a command; a failed one leaves its errors in the log, then the file it compiled.
# shellcheck disable=SC2016 # expanded by the shell xargs starts for each command
compile_alone='eval "$1" 2>"$0.$$" || { cat "$0.$$"; echo "${1##* }: does not compile alone without a warning"; }; rm -f "$0.$$"'
failed=0
printf '%s\0' "${commands[@]}" |
  (cd "$dir" && xargs -0 -n 1 -P "$jobs" bash -c "$compile_alone" "$dir/err") >>"$log" 2>&1 || failed=1
if [ "$failed" -ne 0 ] || grep -q ': does not compile alone without a warning$' "$log"; then
  tail -n 80 "$log" >&2
  echo "check-plain: $(grep -c ': does not compile alone without a warning$' "$log") of ${#commands[@]} files do not compile alone without a warning (all: $log)" >&2
  exit 1
fi
echo "check-plain: the ${#commands[@]} files compile alone without a warning ($((SECONDS - start)) s)"
