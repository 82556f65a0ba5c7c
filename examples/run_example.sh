#!/usr/bin/env bash
# Starts the simulated unit, runs the example against its endpoints and stops the unit.
# Usage: run_example.sh <unitsim> <pellin_example>
# Exits with the example's status (1 as well when the unit would not stop by itself).
set -euo pipefail

usage="usage: $0 <unitsim> <pellin_example>"
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  echo "$usage"
  exit 0
fi
if [ $# -ne 2 ]; then
  echo "$usage" >&2
  exit 2
fi
sim=$1
example=$2
name=run_example
work=$(mktemp -d "${TMPDIR:-/tmp}/pellin-example.XXXXXX")
# shellcheck source=examples/unitrunner.sh
source "$(dirname "$0")/unitrunner.sh"

start_unit "$sim"
pty=$(sed -n 's/^pty=//p' "$work/endpoints")
modbus_tcp=$(sed -n 's/^modbus_tcp=//p' "$work/endpoints")
echo "run_example: simulated unit on $pty and 127.0.0.1:$modbus_tcp (Modbus/TCP)"

run_example "$example" "$pty" 127.0.0.1 "$modbus_tcp"
stop_unit
