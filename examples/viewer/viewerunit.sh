# shellcheck shell=bash disable=SC2034,SC2154 # work and unit are the unit runner's; the ports the caller's
# Sourced after examples/unitrunner.sh by what runs the viewer's demo unit: the viewer's demo and
# the install check.

# start_viewer_unit <unitsim> <qxform>: the demo unit (its web server calls the station SOUTH for
# the start form) as a family-5 device whose logon without a password grants level 2, started
# with its web server serving the demo's start form and the second form its link opens, both made
# here with qxform on the unit's Modbus/TCP endpoint. Sets modbus_tcp and http, the two ports.
start_viewer_unit() {
  local sim=$1 qxform=$2 here form
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  {
    cat "$unit"
    echo 'device family=5 name=NORTH'
    echo 'user "" level=2'
    echo 'startform start.dfn'
  } >"$work/viewer.unit"
  unit=$work/viewer.unit
  mkdir -p "$work/forms"
  start_unit "$sim" --http-port 0 --forms "$work/forms"
  modbus_tcp=$(sed -n 's/^modbus_tcp=//p' "$work/endpoints")
  http=$(sed -n 's/^http=//p' "$work/endpoints")
  for form in start second; do
    sed "s/@MODBUS_PORT@/$modbus_tcp/" "$here/$form.desc" >"$work/$form.desc"
    "$qxform" make "$work/$form.desc" "$work/forms/$form.dfn"
  done
}
