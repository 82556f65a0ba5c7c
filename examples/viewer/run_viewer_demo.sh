#!/usr/bin/env bash
# The viewer's demo: the simulated unit with its web server serving the demo's start form and the
# second form its link opens (made here with qxform make), the viewer control registered in a
# registry store of the demo's own, and qxhost showing the unit's start page headless: its
# events, then the picture's path. With --window and a display, the form then runs in a window
# until it is closed.
# Usage: run_viewer_demo.sh <unitsim> <qxform> <qxhost> <qxregsvr> <liborvaneview.so>
#                           <libmultipellin.so> <picture.png> [--window]
set -euo pipefail

if [ $# -lt 7 ] || [ $# -gt 8 ] || { [ $# -eq 8 ] && [ "$8" != --window ]; }; then
  echo "usage: $0 <unitsim> <qxform> <qxhost> <qxregsvr> <liborvaneview.so> <libmultipellin.so> <picture.png> [--window]" >&2
  exit 2
fi
sim=$1 qxform=$2 qxhost=$3 regsvr=$4 viewer=$5 multipellin=$6 picture=$7
window=${8:-}
here=$(cd "$(dirname "$0")" && pwd)
name=run_viewer_demo
work=$(mktemp -d "${TMPDIR:-/tmp}/orvaneview-demo.XXXXXX")
# shellcheck source=examples/unitrunner.sh
source "$here/../unitrunner.sh"

# The demo unit (its web server calls the station SOUTH for the start form), as a family-5 device
# whose logon without a password grants level 2, with its web server's start form.
mkdir -p "$work/forms" "$work/registry"
{
  cat "$unit"
  echo 'device family=5 name=NORTH'
  echo 'user "" level=2'
  echo 'startform start.dfn'
} >"$work/viewer.unit"
unit=$work/viewer.unit

export QX_REGISTRY_DIR=$work/registry
"$regsvr" "$viewer" "$multipellin" >/dev/null

start_unit "$sim" --http-port 0 --forms "$work/forms"
modbus_tcp=$(sed -n 's/^modbus_tcp=//p' "$work/endpoints")
http=$(sed -n 's/^http=//p' "$work/endpoints")
# The start form and the second form its link opens, both on the unit's Modbus/TCP endpoint.
for form in start second; do
  sed "s/@MODBUS_PORT@/$modbus_tcp/" "$here/$form.desc" >"$work/$form.desc"
  "$qxform" make "$work/$form.desc" "$work/forms/$form.dfn"
done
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
