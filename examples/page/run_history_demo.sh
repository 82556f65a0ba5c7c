#!/usr/bin/env bash
# The history page demo: the simulated unit with the demo unit as an older unit that logs (a
# digital chronology, two sampling tables, three alarms in its ring; examples/page/history.unit),
# the control module and the port sharing server registered in a registry store of the demo's
# own, and qxhost's page mode showing examples/page/history.page: an engine control on the
# unit's Modbus/TCP endpoint, a trend chart and a sampling table of the two tables, the
# chronology list and the alarm list. It prints each control's status after the downloads and
# the picture's path; with --window and a display, the page then runs in a window until it is
# closed.
# Usage: run_history_demo.sh <unitsim> <qxhost> <qxregsvr> <libpellinx.so> <libmultipellin.so>
#                            <picture.png> [--window]
set -euo pipefail

name=run_history_demo
folder="history-demo"
# shellcheck source=examples/page/pagedemo.sh
source "$(dirname "$0")/pagedemo.sh"

# The demo unit as an older unit (family 0) whose tables began two hours ago; its clock is the
# host's, in UTC, as the page's times are.
export TZ=UTC0
now=$(date -u +%s)
start=$((now - 7200))
alarm_time() { date -u -d "@$1" '+%d/%m/%y %H:%M:%S'; }
{
  cat "$unit"
  echo 'device family=0 version=5402 name=NORTH'
  sed -e "s/@START@/$start/g" -e "s|@ALARM1@|$(alarm_time $((now - 3000)))|" \
    -e "s|@ALARM2@|$(alarm_time $((now - 1800)))|" -e "s|@ALARM3@|$(alarm_time $((now - 600)))|" \
    "$here/history.unit"
} >"$work/history.unit"
unit=$work/history.unit
# Named objects of the demo's own: no other program's driver shares its section or locks.
mkdir -m 700 "$work/runtime"
export QX_RUNTIME_DIR=$work/runtime
start_page "$here/history.page"

# Status 5: the chart's download succeeded; the lists say so by their end-of-download event
# (1, with TRUE), the alarm list by its status.
show_page 780x630 6000 "the unit's logged data and alarms" --events --print chart.Status --print alarms.Status
