#!/usr/bin/env bash
# Sets up, builds, starts the simulated unit in the background and runs the examples against
# it (the driver's, then the modem program through a simulated modem in front of the unit);
# stops the unit and exits with the first failing example's status. The same flows run in the
# tests (examples/run_example.sh and run_modem_example.sh, label "examples").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=$root/build
"$root/scripts/build.sh" "$dir"
bash "$root/examples/run_example.sh" "$dir/bin/unitsim" "$dir/bin/pellin_example"
exec bash "$root/examples/run_modem_example.sh" "$dir/bin/unitsim" "$dir/bin/modem_example" \
  "$dir/bin/qxregsvr" "$dir/bin/qxreg" "$dir/lib/libmultipellin.so"
