#!/usr/bin/env bash
# Starts the simulated unit with a simulated modem in front of it, configures that modem in a
# registry store of its own, registers the port sharing server there, runs the modem example
# (which dials the modem and reads words through the call) and stops the unit.
# Usage: run_modem_example.sh <unitsim> <modem_example> <qxregsvr> <qxreg> <libmultipellin.so>
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 <unitsim> <modem_example> <qxregsvr> <qxreg> <libmultipellin.so>" >&2
  exit 2
fi
sim=$1
example=$2
regsvr=$3
qxreg=$4
library=$5
unit=$(cd "$(dirname "$0")/.." && pwd)/tools/unitsim/units/demo.unit

# Short: the modem's link is the port's name in the table of shared lines (51 characters at most).
work=$(mktemp -d /tmp/qxmodem.XXXXXX)
sim_pid=""

# shellcheck disable=SC2317 # run by the trap
cleanup() {
  local status=$?
  exec 3>&-
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap '' PIPE

mkdir -m 0700 "$work/reg" "$work/run"
export QX_REGISTRY_DIR=$work/reg QX_RUNTIME_DIR=$work/run

mkfifo "$work/commands"
"$sim" --unit "$unit" --modem "$work/modem" --endpoints "$work/endpoints" --stdin-quit \
  <"$work/commands" >"$work/unitsim.out" &
sim_pid=$!
exec 3>"$work/commands"
for _ in $(seq 100); do
  [ -f "$work/endpoints" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run_modem_example: the simulated unit did not start" >&2
    exit 1
  fi
  sleep 0.1
done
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

status=0
"$example" "+33 (1) 23456789" 3>&- | tee "$work/example.out" || status=$?
if [ "$status" -eq 0 ] && ! grep -q "^word 0x0010 = 1234$" "$work/example.out"; then
  echo "run_modem_example: the example did not read the unit's words" >&2
  status=1
fi

echo quit >&3 || true
exec 3>&-
for _ in $(seq 50); do
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$status" -ne 0 ]; then
  echo "run_modem_example: output of the simulated unit:" >&2
  cat "$work/unitsim.out" >&2 || true
fi
exit "$status"
