#!/usr/bin/env bash
# Sets up, builds, starts the simulated unit in the background and runs the examples against
# it (the driver's, then the modem program through a simulated modem in front of the unit, then
# the form viewer: qxhost shows the unit's start form, headless to a picture and, when there is
# a display, in a window; then a page of the control module's labels following the unit's moving
# values, the same way; last a page of its history controls downloading what the unit logged);
# stops the unit and exits with the first failing example's status.
# The same flows run in the tests (examples/run_example.sh and run_modem_example.sh, label
# "examples"; examples/viewer/run_viewer_demo.sh, examples/page/run_page_demo.sh and
# run_history_demo.sh, label "qxhost").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=$root/build
# Only what the demo runs, optimised as the install check builds it: no test program.
# shellcheck source=scripts/release-options.sh
source "$root/scripts/release-options.sh"
QX_BUILD_TARGETS="unitsim pellin pellin_example modem_example multipellin qxregsvr qxreg qxform qxhost
  orvaneview pellinx" "$root/scripts/build.sh" "$dir" "${release_options[@]}"
bash "$root/examples/run_example.sh" "$dir/bin/unitsim" "$dir/bin/pellin_example"
bash "$root/examples/run_modem_example.sh" "$dir/bin/unitsim" "$dir/bin/modem_example" \
  "$dir/bin/qxregsvr" "$dir/bin/qxreg" "$dir/lib/libmultipellin.so"
bash "$root/examples/viewer/run_viewer_demo.sh" "$dir/bin/unitsim" "$dir/bin/qxform" "$dir/bin/qxhost" \
  "$dir/bin/qxregsvr" "$dir/lib/liborvaneview.so" "$dir/lib/libmultipellin.so" "$dir/orvaneview-demo.png" --window
bash "$root/examples/page/run_page_demo.sh" "$dir/bin/unitsim" "$dir/bin/qxhost" "$dir/bin/qxregsvr" \
  "$dir/lib/libpellinx.so" "$dir/lib/libmultipellin.so" "$dir/page-demo.png" --window
exec bash "$root/examples/page/run_history_demo.sh" "$dir/bin/unitsim" "$dir/bin/qxhost" "$dir/bin/qxregsvr" \
  "$dir/lib/libpellinx.so" "$dir/lib/libmultipellin.so" "$dir/history-demo.png" --window
