# shellcheck shell=bash disable=SC2154 # name and work are the runner's
# Sourced by the example runners: the simulated unit with the demo unit, started in the
# background on a command pipe that this script holds open (should the script die, the pipe
# closes and the unit quits by itself), and stopped again, by the exit trap as well.
# The runner sets `name` (for its messages) and `work` (a private folder) before sourcing.
unit=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/unitsim/units/demo.unit
sim_pid=""
example_pid=""
status=0

# shellcheck disable=SC2317 # run by the trap
unit_cleanup() {
  local code=$?
  exec 3>&-
  if [ -n "$example_pid" ]; then
    kill -TERM "$example_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$code"
}
trap unit_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A unit that died early must not take this script with it through the command pipe.
trap '' PIPE

# start_unit <unitsim> [options...]: its endpoints in $work/endpoints once it answers.
start_unit() {
  local sim=$1
  shift
  mkfifo "$work/commands"
  "$sim" --unit "$unit" "$@" --endpoints "$work/endpoints" --stdin-quit <"$work/commands" >"$work/unitsim.out" &
  sim_pid=$!
  exec 3>"$work/commands"
  for _ in $(seq 100); do
    [ -f "$work/endpoints" ] && return 0
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      echo "$name: the simulated unit did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "$name: no endpoints from the simulated unit within 10 s" >&2
  exit 1
}

# run_example <program> [args...]: in the background, so that a signal to this script is
# handled at once, and without the command pipe, so that only this script keeps the unit alive.
# Its status lands in $status; its output, shown when it ends, stays in $work/example.out.
run_example() {
  "$@" 3>&- >"$work/example.out" &
  example_pid=$!
  wait "$example_pid" || status=$?
  example_pid=""
  cat "$work/example.out"
}

# stop_unit: asks the unit to quit and waits for it; a unit that does not quit, or fails, makes
# $status 1 when nothing failed before. On failure the unit's output is shown. Exits with $status.
stop_unit() {
  echo quit >&3 || true
  exec 3>&-
  for _ in $(seq 50); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$sim_pid" 2>/dev/null; then
    echo "$name: the simulated unit did not quit" >&2
    [ "$status" -ne 0 ] || status=1
  else
    local sim_status=0
    wait "$sim_pid" || sim_status=$?
    sim_pid=""
    if [ "$sim_status" -ne 0 ]; then
      echo "$name: the simulated unit exited with $sim_status" >&2
      [ "$status" -ne 0 ] || status=1
    fi
  fi
  if [ "$status" -ne 0 ]; then
    echo "$name: output of the simulated unit:" >&2
    cat "$work/unitsim.out" >&2 || true
  fi
  exit "$status"
}
