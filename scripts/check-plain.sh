#!/usr/bin/env bash
# Compiles every source file alone, as the README's build by hand and its install lines do (GCC,
# no unity batches), the tests included and the project's warnings as errors. The test command's
# other builds put a target's sources in batches, where a file that forgot an include still
# compiles because another file of its batch brought the declaration. Code generation and links
# are theirs: here each file goes through the compiler's front end only (-fsyntax-only), which
# is what finds such a file, in less time than a second whole build.
# A file whose compiler, command and preprocessed text are those of a file that passed before
# passes again: such passes are remembered (as the compiler cache remembers objects, by what the
# preprocessor made of the file), so a run checks only what changed since.
# Usage: scripts/check-plain.sh [build-dir]   (default build-plain; QX_JOBS parallel jobs;
#   QX_CHECK_PLAIN_CACHE the folder of the passes remembered, default ~/.cache/quorix/check-plain;
#   empty: every file checked)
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
cache=${QX_CHECK_PLAIN_CACHE-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/quorix/check-plain}
if [ -n "$cache" ]; then
  mkdir -p "$cache"
  # Passes not met for a month belong to sources long gone.
  find "$cache" -type f -mtime +30 -delete
fi
compiler=${commands[0]%% *}
export QX_CP_CACHE=$cache QX_CP_ROOT=$root QX_CP_DIR=$dir QX_CP_ERR=$dir/err
QX_CP_COMPILER=$("$compiler" -v 2>&1 | tail -n 1)
export QX_CP_COMPILER
# One file a command; a failed one leaves its errors in the log, then the file it compiled.
compile_alone() {
  local command=$1 key=""
  if [ -n "$QX_CP_CACHE" ]; then
    # The clone's and the build's folders written alike, so that clones share the passes.
    key=$({
      printf '%s\n%s\n' "$QX_CP_COMPILER" "$command"
      eval "${command/ -fsyntax-only/ -E}" 2>/dev/null
    } | sed -e "s#$QX_CP_DIR#@build#g" -e "s#$QX_CP_ROOT#@source#g" | sha256sum | cut -c1-64)
    if [ -e "$QX_CP_CACHE/$key" ]; then
      touch "$QX_CP_CACHE/$key"
      echo "as before: ${command##* }"
      return 0
    fi
  fi
  if eval "$command" 2>"$QX_CP_ERR.$$"; then
    [ -z "$key" ] || touch "$QX_CP_CACHE/$key"
  else
    cat "$QX_CP_ERR.$$"
    echo "${command##* }: does not compile alone without a warning"
  fi
  rm -f "$QX_CP_ERR.$$"
}
export -f compile_alone
failed=0
# shellcheck disable=SC2016 # expanded by the shell xargs starts for each command
printf '%s\0' "${commands[@]}" |
  (cd "$dir" && xargs -0 -n 1 -P "$jobs" bash -c 'compile_alone "$1"' -) >>"$log" 2>&1 || failed=1
if [ "$failed" -ne 0 ] || grep -q ': does not compile alone without a warning$' "$log"; then
  grep -v '^as before: ' "$log" | tail -n 80 >&2
  echo "check-plain: $(grep -c ': does not compile alone without a warning$' "$log") of ${#commands[@]} files do not compile alone without a warning (all: $log)" >&2
  exit 1
fi
echo "check-plain: the ${#commands[@]} files compile alone without a warning, $(grep -c '^as before: ' "$log") of them as they passed before ($((SECONDS - start)) s)"
