#!/usr/bin/env bash
# Sets up, builds, starts the simulated unit in the background and runs the example against
# it; stops the unit and exits with the example's status. The same flow runs in the tests
# (examples/run_example.sh, label "examples").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=$root/build
"$root/scripts/build.sh" "$dir"
exec bash "$root/examples/run_example.sh" "$dir/bin/unitsim" "$dir/bin/pellin_example"
