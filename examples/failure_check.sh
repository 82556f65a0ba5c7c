#!/usr/bin/env bash
# The examples' failures as a user meets them: each ends with status 1 and says why on standard
# error, never on standard output alone. Against the simulated unit (the demo unit, a simulated
# modem in front of it): a unit that refuses every request, a serial line that is not there, a
# modem's dial that does not connect, and a standard output that refuses every write (a link to
# /dev/full, never the device itself).
# Usage: failure_check.sh <unitsim> <pellin_example> <modem_example> <qxregsvr> <qxreg> <libmultipellin.so>
set -uo pipefail

if [ $# -ne 6 ]; then
  echo "usage: $0 <unitsim> <pellin_example> <modem_example> <qxregsvr> <qxreg> <libmultipellin.so>" >&2
  exit 2
fi
sim=$1
pellin=$2
modem_example=$3
regsvr=$4
qxreg=$5
library=$6
name=failure_check
# Short: the modem's link is the port's name in the table of shared lines.
work=$(mktemp -d /tmp/qxfail.XXXXXX)
# shellcheck source=examples/unitrunner.sh
source "$(dirname "$0")/unitrunner.sh"
failed=0
fail() {
  echo "$name: $1" >&2
  failed=1
}

mkdir -m 0700 "$work/reg" "$work/run"
export QX_REGISTRY_DIR=$work/reg QX_RUNTIME_DIR=$work/run
start_unit "$sim" --modem "$work/modem"
pty=$(sed -n 's/^pty=//p' "$work/endpoints")
tcp=$(sed -n 's/^modbus_tcp=//p' "$work/endpoints")
modem=$(sed -n 's/^modem=//p' "$work/endpoints")
cat >"$work/modems.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Quorix\\Telephony\\Modems\\1]
"Name"="Simulated modem"
"Device"="$modem"
"EscapeGuardTime"=dword:00000064
REG
"$qxreg" import "$work/modems.reg" || fail "the modem could not be configured"
"$regsvr" "$library" >/dev/null || fail "the port sharing server could not be registered"
ln -s /dev/full "$work/full"

# unit COMMAND REPLY: gives the unit a command and waits for its answer line.
unit() {
  echo "$1" >&3
  for _ in $(seq 100); do
    grep -qF -- "$2" "$work/unitsim.out" && return 0
    sleep 0.1
  done
  fail "the unit did not answer '$1' with '$2'"
}

# check STATUS REASON OUTPUT PROGRAM ARGS...: the status, REASON on standard error (a fixed text,
# or with match=-E a pattern), nothing failed told on standard output alone. OUTPUT is where
# standard output goes.
match=-F
check() {
  local want=$1 reason=$2 output=$3
  shift 3
  "$@" 3>&- >"$output" 2>"$work/err"
  local got=$?
  if [ "$got" -ne "$want" ] || ! grep -q "$match" -- "$reason" "$work/err"; then
    fail "$* >$output: status $got (want $want), want \"$reason\" on stderr: $(cat "$work/err")"
  fi
  if [ "$output" != "$work/full" ] && grep -q "failed\|not those written" "$output"; then
    fail "$* told a failure on standard output: $(cat "$output")"
  fi
}

out=$work/out
# The driver's failures, each with its code and text.
check 1 "example: PellinOpenComA failed: 0x00000002 " "$out" "$pellin" "$work/no-such-line" 127.0.0.1 "$tcp"
unit "fault Exception 0" "fault queued: Exception times=0 "
check 1 "example: PellinWriteAbsolute (words) failed: 0x10000002 Illegal Data Address" "$out" \
  "$pellin" "$pty" 127.0.0.1 "$tcp"
check 1 "example: PellinWriteAbsolute (bit) failed: 0x10000002 Illegal Data Address" "$out" \
  "$pellin" "$pty" 127.0.0.1 "$tcp"
unit clear "faults cleared"

# Output that never got there: the usage asked for, and a whole run that worked otherwise.
check 1 "pellin_example: cannot write the output: " "$work/full" "$pellin" --help
check 1 "pellin_example: cannot write the output: " "$work/full" "$pellin" "$pty" 127.0.0.1 "$tcp"
check 1 "modem_example: cannot write the output: " "$work/full" "$modem_example" --help
[ -L "$work/full" ] || fail "$work/full is no longer a link to /dev/full"

# A bad command line is refused with the usage and 2 before anything is dialled, the argument
# named; a hexadecimal address is the word it names.
for args in "1 abc 1" "1 0x10x 3" "1 16 0" "1 16 2041" "1 70000 1" "300 16 3" "-1 16 3" "1 0xFFFF 2" "1 '' 3"; do
  eval "set -- $args"
  check 2 "usage: modem_example" "$out" "$modem_example" "+33 (1) 23456789" "$@"
  grep -q "^modem_example: [A-Z]" "$work/err" || fail "modem_example $args named no argument: $(cat "$work/err")"
  grep -q dialling "$out" && fail "modem_example $args dialled before refusing its arguments"
done
check 2 "modem_example: the number to dial is empty" "$out" "$modem_example" ""
"$modem_example" "+33 (1) 23456789" 1 0x10 3 3>&- >"$out" 2>"$work/err" && grep -q "^word 0x0012 = " "$out" ||
  fail "modem_example 1 0x10 3 did not read 0x10 to 0x12: $(cat "$out" "$work/err")"

# A failure after the call connected, and before anything could be made: the code with its text.
match=-E
check 1 "^modem_example: ISerialPort::BlockRead failed: 0x9[0-9A-F]{7} [A-Za-z]" "$out" \
  "$modem_example" "+33 (1) 23456789" 1 16 200
mkdir -m 0700 "$work/emptyreg"
check 1 "^modem_example: creating MultiPellin.ModemManager failed: 0x[0-9A-F]{8} .*not registered.*qxregsvr" \
  "$out" env QX_REGISTRY_DIR="$work/emptyreg" "$modem_example" "+33 (1) 23456789"
match=-F

# A dial that does not connect: how it ended in words, not only its code (which one the modem's
# layer gives is its own matter: on a loaded machine a dial may end before the modem's result).
match=-E
for outcome in busy nocarrier nodialtone error; do
  unit "modem next $outcome" "modem: next $outcome x1"
  check 1 "^modem_example: the call did not connect: [a-z].* \(0x[0-9A-F]+\)$" "$out" \
    "$modem_example" "+33 (1) 23456789"
done
match=-F

# A modem whose device is gone: the server's code with its words, no device shown to dial at.
unit "modem unplug" "modem: unplugged"
check 1 "modem_example: IModem::Create failed: 0x80040005 the modem's line cannot be used" "$out" \
  "$modem_example" "+33 (1) 23456789"
grep -q " at \$" "$out" && fail "modem_example named an empty device to dial at: $(cat "$out")"

if [ "$failed" -eq 0 ]; then
  echo "$name: every failure ended with 1 and its reason on standard error"
else
  status=1
fi
stop_unit
