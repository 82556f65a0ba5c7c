#!/usr/bin/env bash
# Installs the Debian packages the project builds and runs with.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev zlib1g-dev tzdata
  qt6-base-dev libgl-dev fonts-dejavu-core fonts-dejavu-extra libcurl4-openssl-dev libjpeg-dev libgif-dev
  libicu-dev
  libmodbus-dev liblua5.4-dev lua5.4
  clang libclang-rt-14-dev lld ccache locales
  # Saved logon passwords go to the desktop's secret service; the tests start one of their own.
  libsecret-1-dev gnome-keyring dbus-daemon dbus-bin
  # Window-surface tests: an X server of their own, Qt's xcb platform plugin (Debian ships it in
  # libqt6gui6, with the xcb libraries it needs) and libX11 to read the screen back.
  xvfb libqt6gui6 libx11-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# A locale with a decimal comma: the tests check that file and wire conversions ignore the
# process's locale and that a script's numbers follow the user's.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: generating the de_DE.UTF-8 locale"
  $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
