#!/usr/bin/env bash
# Starts the simulated unit, runs the example against its endpoints (RUNS times, 1 unless
# given, one after the other on the same unit) and stops the unit.
# Usage: run_example.sh <unitsim> <pellin_example> [RUNS]
# Exits with the status of the first run that failed (1 as well when the unit would not stop by
# itself).
set -euo pipefail

usage="usage: $0 <unitsim> <pellin_example> [RUNS]"
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  echo "$usage"
  exit 0
fi
if [ $# -lt 2 ] || [ $# -gt 3 ] || [[ ! ${3:-1} =~ ^[1-9][0-9]?$ ]]; then
  echo "$usage" >&2
  exit 2
fi
sim=$1
example=$2
runs=${3:-1}
name=run_example
work=$(mktemp -d "${TMPDIR:-/tmp}/pellin-example.XXXXXX")
# shellcheck source=examples/unitrunner.sh
source "$(dirname "$0")/unitrunner.sh"

start_unit "$sim"
pty=$(sed -n 's/^pty=//p' "$work/endpoints")
modbus_tcp=$(sed -n 's/^modbus_tcp=//p' "$work/endpoints")
echo "run_example: simulated unit on $pty and 127.0.0.1:$modbus_tcp (Modbus/TCP)"

# A later run finds the unit's line as the run before left it, as every later client does.
for run in $(seq "$runs"); do
  [ "$runs" -eq 1 ] || echo "run_example: run $run of $runs"
  run_example "$example" "$pty" 127.0.0.1 "$modbus_tcp"
  [ "$status" -eq 0 ] || break
done
stop_unit
