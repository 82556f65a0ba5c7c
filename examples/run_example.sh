#!/usr/bin/env bash
# Starts the simulated unit, runs the example against its endpoints and stops the unit.
# Usage: run_example.sh <unitsim> <pellin_example>
# Exits with the example's status (1 as well when the unit would not stop by itself).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <unitsim> <pellin_example>" >&2
  exit 2
fi
sim=$1
example=$2
# The demo's unit: the words, bits and string the example reads and writes.
unit=$(cd "$(dirname "$0")/.." && pwd)/tools/unitsim/units/demo.unit

work=$(mktemp -d "${TMPDIR:-/tmp}/pellin-example.XXXXXX")
sim_pid=""
example_pid=""

# shellcheck disable=SC2317 # run by the trap
cleanup() {
  local status=$?
  exec 3>&-
  if [ -n "$example_pid" ]; then
    kill -TERM "$example_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A unit that died early must not take this script with it through the command pipe.
trap '' PIPE

# The unit reads its commands from a pipe this script holds open: should the script die, the
# pipe closes and the unit quits by itself (--stdin-quit).
mkfifo "$work/commands"
"$sim" --unit "$unit" --endpoints "$work/endpoints" --stdin-quit <"$work/commands" >"$work/unitsim.out" &
sim_pid=$!
exec 3>"$work/commands"

for _ in $(seq 100); do
  [ -f "$work/endpoints" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run_example: the simulated unit did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -f "$work/endpoints" ]; then
  echo "run_example: no endpoints from the simulated unit within 10 s" >&2
  exit 1
fi

pty=$(sed -n 's/^pty=//p' "$work/endpoints")
modbus_tcp=$(sed -n 's/^modbus_tcp=//p' "$work/endpoints")
echo "run_example: simulated unit on $pty and 127.0.0.1:$modbus_tcp (Modbus/TCP)"

# In the background so that a signal to this script is handled at once; without the
# command pipe, so that only this script keeps the unit alive.
status=0
"$example" "$pty" 127.0.0.1 "$modbus_tcp" 3>&- &
example_pid=$!
wait "$example_pid" || status=$?
example_pid=""

echo quit >&3 || true
exec 3>&-
for _ in $(seq 50); do
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$sim_pid" 2>/dev/null; then
  echo "run_example: the simulated unit did not quit" >&2
  [ "$status" -ne 0 ] || status=1
else
  sim_status=0
  wait "$sim_pid" || sim_status=$?
  sim_pid=""
  if [ "$sim_status" -ne 0 ]; then
    echo "run_example: the simulated unit exited with $sim_status" >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
if [ "$status" -ne 0 ]; then
  echo "run_example: output of the simulated unit:" >&2
  cat "$work/unitsim.out" >&2 || true
fi
exit "$status"
