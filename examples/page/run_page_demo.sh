#!/usr/bin/env bash
# The page demo: the simulated unit with the demo unit, whose tank level, flow and batch count
# move by themselves, the control module and the port sharing server registered in a registry
# store of the demo's own, and qxhost's page mode showing examples/page/demo.page: an engine
# control on the unit's Modbus/TCP endpoint and labels following the unit's values. It prints the
# values read and the picture's path; with --window and a display, the page then runs in a window
# until it is closed.
# Usage: run_page_demo.sh <unitsim> <qxhost> <qxregsvr> <libpellinx.so> <libmultipellin.so>
#                         <picture.png> [--window]
set -euo pipefail

if [ $# -lt 6 ] || [ $# -gt 7 ] || { [ $# -eq 7 ] && [ "$7" != --window ]; }; then
  echo "usage: $0 <unitsim> <qxhost> <qxregsvr> <libpellinx.so> <libmultipellin.so> <picture.png> [--window]" >&2
  exit 2
fi
sim=$1 qxhost=$2 regsvr=$3 pellinx=$4 multipellin=$5 picture=$6
window=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
name=run_page_demo
work=$(mktemp -d "${TMPDIR:-/tmp}/page-demo.XXXXXX")
# shellcheck source=examples/unitrunner.sh
source "$here/../unitrunner.sh"

# The demo unit as a device of a family: the labels ask the unit's kind before they read.
mkdir -p "$work/registry"
{
  cat "$unit"
  echo 'device family=1 name=NORTH'
} >"$work/page.unit"
unit=$work/page.unit
export QX_REGISTRY_DIR=$work/registry
"$regsvr" "$pellinx" "$multipellin" >/dev/null

start_unit "$sim"
modbus_tcp=$(sed -n 's/^modbus_tcp=//p' "$work/endpoints")
sed "s/@MODBUS_PORT@/$modbus_tcp/" "$here/demo.page" >"$work/demo.page"
echo "$name: the unit's Modbus/TCP on 127.0.0.1:$modbus_tcp"

prints=()
for label in level flow pump station batch; do
  prints+=(--print "$label.FormattedValue" --print "$label.Status")
done
run_example "$qxhost" --page "$work/demo.page" --size 320x210 --run-ms 3000 --png "$picture" "${prints[@]}"
if [ "$status" -eq 0 ]; then
  echo "$name: the page with the unit's values: $picture"
  if [ -n "$window" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "$name: the page runs in a window until it is closed"
    run_example "$qxhost" --page "$work/demo.page" --size 320x210
  fi
fi
stop_unit
