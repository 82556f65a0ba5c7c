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

name=run_page_demo
folder="page-demo"
# shellcheck source=examples/page/pagedemo.sh
source "$(dirname "$0")/pagedemo.sh"

# The demo unit as a device of a family: the labels ask the unit's kind before they read. A
# unit of this family keeps its strings as OS-C strings, packed into its words, and that is
# where the string label reads the station's name.
{
  cat "$unit"
  echo 'device family=1 name=NORTH'
  echo 'oscstring 0x0200 "Pump station north"'
} >"$work/page.unit"
unit=$work/page.unit
start_page "$here/demo.page"

prints=()
for label in level flow pump station batch; do
  prints+=(--print "$label.FormattedValue" --print "$label.Status")
done
show_page 320x210 3000 "the unit's values" "${prints[@]}"
