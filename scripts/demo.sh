#!/usr/bin/env bash
# Sets up, builds, starts the simulated unit and runs the example against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=$root/build
"$root/scripts/build.sh" "$dir"
exec "$dir/bin/pellin_demo" "$dir/bin/unitsim"
