#!/usr/bin/env bash
# Builds the project as a user would install it (optimised, no sanitizers, no tests), with
# -Werror (scripts/check-plain.sh compiles every file alone, the tests' too), installs it to
# a temporary prefix and checks the installed tree alone, the build's libraries moved out of
# reach (and no LD_LIBRARY_PATH):
#   - what is installed: the tools in bin/ and nothing else, no test doubles under include/,
#     nothing that names the build or source tree, every library and program finds its own;
#   - a program of the driver links with the README's commands, exactly as written there, and
#     starts; the one with the run path runs against the installed simulated unit; it also links
#     through the CMake package (Quorix::pellin);
#   - a client of the port sharing server builds with the README's pkg-config line and its
#     CMakeLists.txt (Quorix::multipellin alone), no flag or standard given by the check;
#   - the installed qxregsvr registers the installed components (README) in a scratch store;
#     tagbrowse lists a station file; against the installed unit, the CMake-built client reads a
#     word through the server, and the installed qxhost shows the unit's start form (made by the
#     installed qxform) and a page of the control module;
#   - every installed library has its soname and version symbol, every tool answers --version.
# Usage: scripts/check-install.sh [build-dir]   (default build-install; QX_JOBS parallel jobs;
#   QX_INSTALL_BUILD_ONLY=1 only builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-install}
jobs=${QX_JOBS:-4}
# Where the build's libraries wait while the installed tree runs; a check cut short left them
# there, so they go back before anything is built.
hidden=$dir/lib.hidden-by-check-install
if [ -d "$hidden" ] && [ ! -e "$dir/lib" ]; then
  mv "$hidden" "$dir/lib"
fi

# The benchmarks come along (not installed): the test command prints their ratios from here.
if [ ! -f "$dir/build.ninja" ] || [ "$(grep -c -e '^QX_BUILD_TESTS:BOOL=OFF$' -e '^QX_WERROR:BOOL=ON$' \
  "$dir/CMakeCache.txt" 2>/dev/null)" != 2 ]; then
  # shellcheck source=scripts/release-options.sh
  source "$root/scripts/release-options.sh"
  cmake -S "$root" -B "$dir" -G Ninja "${release_options[@]}" -DQX_WERROR=ON >/dev/null
fi
# Quiet when it builds; ninja prints a failed command's errors on its output, so they are shown.
if ! cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1; then
  grep -v '^\[[0-9]*/[0-9]*\] ' "$dir/build.log" | tail -n 80 >&2 || true
  echo "check-install: the build failed (its whole output: $dir/build.log)" >&2
  exit 1
fi
echo "check-install: the optimised build configured and built with -Werror"
# The test command builds it early, in the background, and checks it later.
if [ "${QX_INSTALL_BUILD_ONLY:-0}" = 1 ]; then
  exit 0
fi
start=$SECONDS
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")

work=$(mktemp -d "${TMPDIR:-/tmp}/qx-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$dir" --prefix "$prefix" >/dev/null
mv "$dir/lib" "$hidden"
trap 'mv "$hidden" "$dir/lib"; rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
libdir=$(dirname "$(find "$prefix" -name pellin.pc)")/..
libdir=$(cd "$libdir" && pwd)
export PKG_CONFIG_PATH=$libdir/pkgconfig
# The registry store and the named objects of this check alone; headless Qt.
mkdir -m 0700 "$work/reg" "$work/run" "$work/xdg"
export QX_REGISTRY_DIR=$work/reg QX_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/xdg
echo "check-install: installed to a temporary prefix, the build's libraries hidden; pellin $(pkg-config --modversion pellin)"

fail() {
  echo "check-install: $*" >&2
  exit 1
}

# names <folder> <pattern>: the names of the folder's files that match, in one line.
names() {
  find "$1" -maxdepth 1 -name "$2" ! -type d -printf '%f\n' | LC_ALL=C sort | tr '\n' ' '
}

# What a user gets in bin/: the programs of the product (the tag browser's bundle beside it), no
# test helpers; each module's language bundles beside it.
tools=$(names "$prefix/bin" '*')
[ "$tools" = "qxform qxhost qxreg qxregsvr tagbrowse tagbrowseENU.xml unitsim " ] ||
  fail "bin/ holds '$tools'"
bundles=$(names "$libdir" '*.xml')
[ "$bundles" = "Vistrel90aENU.xml durnokENU.xml durnokFRA.xml orvaneviewENU.xml orvaneviewFRA.xml pellinxENU.xml " ] ||
  fail "the modules' bundles in lib/ are '$bundles'"
if find "$prefix/include" -type d \( -name testing -o -name tests \) | grep .; then
  fail "test doubles were installed (above)"
fi
# Nothing installed may point back into the source or build tree.
if grep -rlI -e "$root" "$prefix" --include='*.pc' --include='*.cmake' --include='*.h' | grep .; then
  fail "the files above name the source or build tree"
fi
elves=$(find "$prefix" -type f \( -name '*.so.*' -o -perm -u+x \) ! -name '*.xml')
for elf in $elves; do
  if readelf -d "$elf" | grep -E 'R(UN)?PATH' | grep -F "$root"; then
    fail "$elf has a run path into the tree"
  fi
  if ldd "$elf" | grep -e 'not found' -e "$root"; then
    fail "$elf does not find its libraries in the prefix or the system"
  fi
done
echo "check-install: bin/ holds the tools alone, lib/ the bundles, include/ no test doubles; every library and program finds its own"

# The README's link commands, as written there (its lines beginning with "cc app.c "), on the
# example: those for /usr/local with the prefix in the compiler's paths and, as ldconfig would
# give it, in the loader's; the one with the run path with nothing but PKG_CONFIG_PATH.
mkdir "$work/app"
cp "$root/examples/pellin_example.c" "$work/app/app.c"
mapfile -t links < <(grep '^cc app\.c ' "$root/README.md")
[ "${#links[@]}" -ge 2 ] || fail "the README's link commands (lines 'cc app.c ...') are not found"
run_path_app=""
for link in "${links[@]}"; do
  rm -f "$work/app/app"
  if [[ $link == *-rpath* ]]; then
    (cd "$work/app" && eval "$link") || fail "the README's '$link' failed"
    started=$("$work/app/app" 2>&1) && fail "app without arguments ended with 0"
    cp "$work/app/app" "$work/app/app-run-path"
    run_path_app=$work/app/app-run-path
  else
    (cd "$work/app" && export CPATH=$prefix/include LIBRARY_PATH=$libdir && eval "$link") ||
      fail "the README's '$link' failed"
    started=$(LD_LIBRARY_PATH=$libdir "$work/app/app" 2>&1) && fail "app without arguments ended with 0"
  fi
  [[ $started == usage:* ]] || fail "the program of '$link' did not start: $started"
done
[ -n "$run_path_app" ] || fail "the README gives no link command with the run path"
echo "check-install: the README's ${#links[@]} link commands link a program that starts"

# The server client's pkg-config lines, as written there (its lines beginning with "c++ " that
# build client.cpp): no flag of the check's own. As for the driver, the prefix stands in for
# /usr/local, and the run-path line has nothing but PKG_CONFIG_PATH.
cp "$root/portshare/tests/client/client.cpp" "$work/app/client.cpp"
mapfile -t clients < <(grep '^c++ .*client\.cpp ' "$root/README.md")
[ "${#clients[@]}" -ge 2 ] || fail "the README's server client lines ('c++ ... client.cpp ...') are not found"
for link in "${clients[@]}"; do
  rm -f "$work/app/client"
  # Without arguments the client ends with 2 at once; a loader that finds no library gives 127.
  status=0
  if [[ $link == *-rpath* ]]; then
    (cd "$work/app" && eval "$link") || fail "the README's '$link' failed"
    "$work/app/client" >/dev/null 2>&1 || status=$?
  else
    (cd "$work/app" && export CPATH=$prefix/include LIBRARY_PATH=$libdir && eval "$link") ||
      fail "the README's '$link' failed"
    LD_LIBRARY_PATH=$libdir "$work/app/client" >/dev/null 2>&1 || status=$?
  fi
  [ "$status" -eq 2 ] || fail "the program of '$link' did not start (status $status)"
done
# The package asks for no standard of its own: a client's later one stays.
printf '#include <multipellin.h>\nstatic_assert(__cplusplus > 202002L, "the client chose C++23");\nint main() {}\n' \
  >"$work/app/std.cpp"
# shellcheck disable=SC2046 # the package's flags, each a word
(cd "$work/app" && c++ -std=c++23 -fsyntax-only std.cpp $(pkg-config --cflags multipellin)) ||
  fail "a client's -std=c++23 did not stay with pkg-config multipellin's flags after it"
echo "check-install: a server client builds with the README's pkg-config lines alone, a later standard of its own kept"

# The README's CMakeLists.txt, as written there (its cmake block), for the server client; and
# for the driver's example as its comment says (Quorix::pellin, a C source). No standard or flag
# of the check's own.
readme_cmake=$(awk '/^```cmake$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$root/README.md")
grep -q 'Quorix::multipellin' <<<"$readme_cmake" || fail "the README's CMakeLists.txt is not found"
# cmake_client <folder> <source> <target of the package>: builds the README's CMakeLists.txt
# there on the source.
cmake_client() {
  local folder=$work/$1
  mkdir "$folder"
  cp "$2" "$folder/$(basename "$2")"
  sed -e "s/client\.cpp/$(basename "$2")/" -e "s/Quorix::multipellin/$3/" <<<"$readme_cmake" >"$folder/CMakeLists.txt"
  if ! { cmake -S "$folder" -B "$folder/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" &&
    cmake --build "$folder/build"; } >"$folder.log" 2>&1; then
    cat "$folder/CMakeLists.txt" "$folder.log" >&2
    fail "the README's CMakeLists.txt did not build with $3"
  fi
}
cmake_client cmake-consumer "$root/portshare/tests/client/client.cpp" Quorix::multipellin
cmake_client cmake-driver "$root/examples/pellin_example.c" Quorix::pellin
echo "check-install: the README's CMakeLists.txt builds a server client with Quorix::multipellin alone, the example with Quorix::pellin"

for lib in "$libdir"/lib*.so; do
  name=$(basename "$lib" .so)
  name=${name#lib}
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$name.so.${version%%.*}" ] || fail "lib$name.so has soname '$soname'"
  # The driver answers PellinGetVersion: its library exports only the API of its header.
  symbol=qx_version_$name
  [ "$name" != pellin ] || symbol=PellinGetVersion
  # Read the whole table first: grep -q would close the pipe early and pipefail blame nm.
  symbols=$(nm -D --defined-only "$lib")
  grep -q " $symbol\$" <<<"$symbols" || fail "lib$name.so has no $symbol"
done
for tool in "$prefix"/bin/*; do
  [ -x "$tool" ] || continue
  out=$("$tool" --version)
  [ "$out" = "$(basename "$tool") (Quorix) $version" ] || fail "$(basename "$tool") --version says '$out'"
done
echo "check-install: every library has its soname and version symbol, every tool answers --version $version"

bash "$root/examples/run_example.sh" "$prefix/bin/unitsim" "$run_path_app" >"$work/run.log" 2>&1 || {
  cat "$work/run.log" >&2
  fail "the README's program failed against the installed simulated unit"
}
echo "check-install: the README's program ran against the installed simulated unit"

# The components as a user registers them (README), in the check's scratch store.
"$prefix/bin/qxregsvr" "$libdir/liborvaneview.so" "$libdir/libpellinx.so" "$libdir/libmultipellin.so" \
  "$libdir/libqxtagbrowse.so" "$libdir/libdurnok.so" >/dev/null
echo "check-install: the installed qxregsvr registered the installed components"

"$prefix/bin/tagbrowse" tags "$root/tools/tagbrowse/samples/plant.quorix" >"$work/tags.txt" ||
  fail "tagbrowse did not list the sample station: $(cat "$work/tags.txt")"
grep -q '^node 0 ' "$work/tags.txt" || fail "tagbrowse listed no station: $(cat "$work/tags.txt")"

# One session of the installed unit with its web server, the demo unit as the viewer's demo runs
# it: the CMake-built client reads the set point through the server, the installed qxhost shows
# the unit's start form (made by the installed qxform), then a page of the control module.
session_log=$work/unit.log
client=$work/cmake-consumer/build/client
(
  name=check-install
  # shellcheck disable=SC2030 # unitrunner.sh keeps its files in $work and removes it at the end
  work=$work/unit
  mkdir "$work"
  # shellcheck source=examples/unitrunner.sh
  source "$root/examples/unitrunner.sh"
  # shellcheck source=examples/viewer/viewerunit.sh
  source "$root/examples/viewer/viewerunit.sh"
  start_viewer_unit "$prefix/bin/unitsim" "$prefix/bin/qxform"
  sed "s/@MODBUS_PORT@/$modbus_tcp/" "$root/examples/page/demo.page" >"$work/demo.page"

  # expect <what> <pattern> [picture]: the last program ended with 0, printed a line matching the
  # pattern and wrote the picture; else the unit stops and the session fails.
  expect() {
    if [ "$status" -eq 0 ] && grep -q -- "$2" "$work/example.out" &&
      { [ $# -lt 3 ] || [ "$(head -c 4 "$3" | tail -c 3)" = PNG ]; }; then
      echo "check-install: $1"
      return
    fi
    echo "check-install: not so: $1 (status $status)" >&2
    [ "$status" -ne 0 ] || status=1
    stop_unit
  }
  run_example "$client" "127.0.0.1:$modbus_tcp" 16
  expect "the CMake-built client read the set point through the server" '^read hr=0x00000000 value=1234$'
  run_example "$prefix/bin/qxhost" --events --size 400x260 --settle 2000 --png "$work/form.png" "127.0.0.1:$http"
  expect "the installed qxhost showed the unit's start form" '^readystate 4$' "$work/form.png"
  run_example "$prefix/bin/qxhost" --page "$work/demo.page" --size 320x210 --run-ms 3000 --png "$work/page.png" \
    --print level.FormattedValue --print flow.FormattedValue --print batch.FormattedValue
  expect "the installed qxhost showed the demo page with the unit's values" '^flow.FormattedValue=[0-9.,]* m3/h$' \
    "$work/page.png"
  stop_unit
) >"$session_log" 2>&1 || {
  cat "$session_log" >&2
  fail "the installed programs failed against the installed simulated unit"
}
grep '^check-install: ' "$session_log"
echo "check-install: done in $((SECONDS - start)) s"
