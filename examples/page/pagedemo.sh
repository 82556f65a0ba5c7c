# shellcheck shell=bash disable=SC2034,SC2154 # the arguments are the demo's; name and folder are its own
# Sourced by the page demos with the demo's arguments, after the demo sets `name` (for its
# messages) and `folder` (the start of its private folder's name): checks and names the
# arguments, makes the private folder `work` and sources the unit runner.
# Arguments: <unitsim> <qxhost> <qxregsvr> <libpellinx.so> <libmultipellin.so> <picture.png> [--window]

usage="usage: $0 <unitsim> <qxhost> <qxregsvr> <libpellinx.so> <libmultipellin.so> <picture.png> [--window]"
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  echo "$usage"
  exit 0
fi
if [ $# -lt 6 ] || [ $# -gt 7 ] || { [ $# -eq 7 ] && [ "$7" != --window ]; }; then
  echo "$usage" >&2
  exit 2
fi
sim=$1 qxhost=$2 regsvr=$3 pellinx=$4 multipellin=$5 picture=$6
window=${7:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/$folder.XXXXXX")
# shellcheck source=examples/unitrunner.sh
source "$here/../unitrunner.sh"

# start_page <page>: the control module and the port sharing server registered in the demo's
# registry store ($work/registry), the unit ($unit) started, and the page written to $page with
# the unit's Modbus/TCP port.
start_page() {
  mkdir -p "$work/registry"
  export QX_REGISTRY_DIR=$work/registry
  "$regsvr" "$pellinx" "$multipellin" >/dev/null
  start_unit "$sim"
  modbus_tcp=$(sed -n 's/^modbus_tcp=//p' "$work/endpoints")
  page=$work/$(basename "$1")
  sed "s/@MODBUS_PORT@/$modbus_tcp/" "$1" >"$page"
  echo "$name: the unit's Modbus/TCP on 127.0.0.1:$modbus_tcp"
}

# show_page <size> <run-ms> <what> [qxhost options...]: qxhost shows $page for run-ms and writes its
# picture; when it succeeds, says what the picture shows and, with --window and a display, runs
# the page in a window until it is closed. Then stops the unit and exits with the status.
show_page() {
  local size=$1 run_ms=$2 what=$3
  shift 3
  run_example "$qxhost" --page "$page" --size "$size" --run-ms "$run_ms" --png "$picture" "$@"
  if [ "$status" -eq 0 ]; then
    echo "$name: the page with $what: $picture"
    if [ -n "$window" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
      echo "$name: the page runs in a window until it is closed"
      run_example "$qxhost" --page "$page" --size "$size"
    fi
  fi
  stop_unit
}
