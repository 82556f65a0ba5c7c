#!/usr/bin/env bash
# The viewer's demo: the simulated unit with its web server serving the demo's start form and the
# second form its link opens (made here with qxform make), the viewer control registered in a
# registry store of the demo's own, and qxhost showing the unit's start page headless: its
# events, then the picture's path. With --window and a display, the form then runs in a window
# until it is closed.
# Usage: run_viewer_demo.sh <unitsim> <qxform> <qxhost> <qxregsvr> <liborvaneview.so>
#                           <libmultipellin.so> <picture.png> [--window]
set -euo pipefail

usage="usage: $0 <unitsim> <qxform> <qxhost> <qxregsvr> <liborvaneview.so> <libmultipellin.so> <picture.png> [--window]"
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  echo "$usage"
  exit 0
fi
if [ $# -lt 7 ] || [ $# -gt 8 ] || { [ $# -eq 8 ] && [ "$8" != --window ]; }; then
  echo "$usage" >&2
  exit 2
fi
sim=$1 qxform=$2 qxhost=$3 regsvr=$4 viewer=$5 multipellin=$6 picture=$7
window=${8:-}
here=$(cd "$(dirname "$0")" && pwd)
name=run_viewer_demo
work=$(mktemp -d "${TMPDIR:-/tmp}/orvaneview-demo.XXXXXX")
# shellcheck source=examples/unitrunner.sh
source "$here/../unitrunner.sh"
# shellcheck source=examples/viewer/viewerunit.sh
source "$here/viewerunit.sh"

mkdir -p "$work/registry"
export QX_REGISTRY_DIR=$work/registry
"$regsvr" "$viewer" "$multipellin" >/dev/null

start_viewer_unit "$sim" "$qxform"
echo "$name: the unit's web server on 127.0.0.1:$http, its Modbus/TCP on 127.0.0.1:$modbus_tcp"

# A settle long enough for a loaded machine: the connection's open and the logon come in turn.
run_example "$qxhost" --events --size 400x260 --settle 2000 --png "$picture" "127.0.0.1:$http"
if [ "$status" -eq 0 ]; then
  echo "$name: the form as the unit's level shows it: $picture"
  if [ -n "$window" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "$name: the form runs in a window until it is closed"
    run_example "$qxhost" --size 400x260 "127.0.0.1:$http"
  fi
fi
stop_unit
