#!/usr/bin/env bash
# Builds the project as a user would install it (no tests, no benchmarks, no sanitizers),
# installs it to a temporary prefix and checks the installed tree alone:
#   - the example builds with `pkg-config --cflags --libs pellin`, with `-lpellin` alone, and
#     through the CMake package (find_package(Quorix), Quorix::pellin);
#   - a client of the port sharing server builds with `pkg-config multipellin`, and the
#     installed qxregsvr registers the installed server;
#   - every installed library has its soname and version symbol, every tool answers --version;
#   - the example runs against the installed simulated unit.
# Usage: scripts/check-install.sh [build-dir]   (default build-install; QX_JOBS parallel jobs;
#   QX_INSTALL_BUILD_ONLY=1 only builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-install}
jobs=${QX_JOBS:-4}

if [ ! -f "$dir/build.ninja" ]; then
  # The benchmarks come along (not installed): the test command prints their ratios from here.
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
echo "check-install: the build with -DQX_BUILD_TESTS=OFF configured and built"
# The test command builds it early, in the background, and checks it later.
if [ "${QX_INSTALL_BUILD_ONLY:-0}" = 1 ]; then
  exit 0
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")

work=$(mktemp -d "${TMPDIR:-/tmp}/qx-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$dir" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name pellin.pc)")/..
libdir=$(cd "$libdir" && pwd)
export PKG_CONFIG_PATH=$libdir/pkgconfig
echo "check-install: installed to a temporary prefix; pellin $(pkg-config --modversion pellin)"

fail() {
  echo "check-install: $*" >&2
  exit 1
}

# Nothing installed may point back into the source or build tree.
if grep -rlI -e "$root" "$prefix" --include='*.pc' --include='*.cmake' --include='*.h' | grep .; then
  fail "the files above name the source or build tree"
fi

# Only the installed files: the compilers see the prefix and nothing of the tree.
example=$root/examples/pellin_example.c
cc=${CC:-cc}
# shellcheck disable=SC2046 # pkg-config's words are separate arguments
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/example_pkgconfig" "$example" \
  $(pkg-config --cflags --libs pellin) -Wl,-rpath,"$libdir"
"$cc" -std=c11 -Wall -Wextra -Werror -o "$work/example_plain" "$example" -I"$prefix/include" \
  -L"$libdir" -lpellin -Wl,-rpath,"$libdir"
echo "check-install: the example links with pkg-config and with -lpellin alone"

mkdir "$work/cmake-consumer"
cat >"$work/cmake-consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(Quorix $version REQUIRED)
add_executable(example $example)
target_link_libraries(example PRIVATE Quorix::pellin)
CMAKE
cmake -S "$work/cmake-consumer" -B "$work/cmake-consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-consumer/build" >/dev/null
echo "check-install: the example links through the CMake package Quorix"

# shellcheck disable=SC2046
"${CXX:-c++}" -std=c++20 -Wall -o "$work/multipellin_client" "$root/portshare/tests/client/client.cpp" \
  $(pkg-config --cflags --libs multipellin) -Wl,-rpath,"$libdir"
mkdir -m 0700 "$work/reg" "$work/run"
QX_REGISTRY_DIR=$work/reg QX_RUNTIME_DIR=$work/run "$prefix/bin/qxregsvr" "$(pkg-config --variable=module multipellin)" >/dev/null
echo "check-install: a server client builds with pkg-config multipellin; the installed server registers"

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
  out=$("$tool" --version)
  [ "$out" = "$(basename "$tool") (Quorix) $version" ] || fail "$(basename "$tool") --version says '$out'"
done
echo "check-install: every library has its soname and version symbol, every tool answers --version $version"

QX_REGISTRY_DIR=$work/reg QX_RUNTIME_DIR=$work/run \
  bash "$root/examples/run_example.sh" "$prefix/bin/unitsim" "$work/example_plain" >"$work/run.log" 2>&1 ||
  {
    cat "$work/run.log" >&2
    fail "the installed example failed against the installed simulated unit"
  }
echo "check-install: the installed example ran against the installed simulated unit"
