#!/usr/bin/env bash
# Starts the simulated unit with a simulated modem in front of it, configures that modem in a
# registry store of its own, registers the port sharing server there, runs the modem example
# (which dials the modem and reads words through the call) and stops the unit.
# Usage: run_modem_example.sh <unitsim> <modem_example> <qxregsvr> <qxreg> <libmultipellin.so>
set -euo pipefail

usage="usage: $0 <unitsim> <modem_example> <qxregsvr> <qxreg> <libmultipellin.so>"
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  echo "$usage"
  exit 0
fi
if [ $# -ne 5 ]; then
  echo "$usage" >&2
  exit 2
fi
sim=$1
example=$2
regsvr=$3
qxreg=$4
library=$5
name=run_modem_example
# Short: the modem's link is the port's name in the table of shared lines (51 characters at most).
work=$(mktemp -d /tmp/qxmodem.XXXXXX)
# shellcheck source=examples/unitrunner.sh
source "$(dirname "$0")/unitrunner.sh"

mkdir -m 0700 "$work/reg" "$work/run"
export QX_REGISTRY_DIR=$work/reg QX_RUNTIME_DIR=$work/run
start_unit "$sim" --modem "$work/modem"
modem=$(sed -n 's/^modem=//p' "$work/endpoints" 2>/dev/null || true)
if [ -z "$modem" ]; then
  echo "run_modem_example: no modem from the simulated unit" >&2
  exit 1
fi

# The machine's modems, as an administrator would import them.
cat >"$work/modems.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Quorix\\Telephony\\Modems\\1]
"Name"="Simulated modem"
"Device"="$modem"
"EscapeGuardTime"=dword:00000064
REG
"$qxreg" import "$work/modems.reg"
"$regsvr" "$library" >/dev/null
echo "run_modem_example: modem 1 on $modem"

run_example "$example" "+33 (1) 23456789"
if [ "$status" -eq 0 ] && ! grep -q "^word 0x0010 = 1234$" "$work/example.out"; then
  echo "run_modem_example: the example did not read the unit's words" >&2
  status=1
fi
stop_unit
