#!/usr/bin/env bash
# The examples' usage as a user meets it: `EXAMPLE --help` prints it on standard output and
# ends with status 0; a wrong option prints it on standard error and ends with another status.
# A script (*.sh) runs with bash.
# Usage: usage_check.sh <example>...
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/usage-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "usage_check: $1: $2" >&2
  failed=1
}
for example in "$@"; do
  run=("$example")
  [[ $example == *.sh ]] && run=(bash "$example")
  # The usage asked for, alone or before other words, as the tools take it.
  for ask in "--help" "--help extra" "-h"; do
    # shellcheck disable=SC2086
    "${run[@]}" $ask >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "$example" "$ask ended with status $status"
    [[ $(head -c 7 "$work/out") == "usage: " ]] || fail "$example" "$ask printed no usage on standard output"
    [ -s "$work/err" ] && fail "$example" "$ask wrote to standard error: $(cat "$work/err")"
  done
  "${run[@]}" --no-such-option >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -ne 0 ] || fail "$example" "a wrong option ended with status 0"
  grep -q "usage: " "$work/err" || fail "$example" "a wrong option printed no usage on standard error"
  [ -s "$work/out" ] && fail "$example" "a wrong option wrote to standard output: $(cat "$work/out")"
done
[ "$failed" -eq 0 ] && echo "usage_check: $# examples answer --help and refuse a wrong option"
exit "$failed"
