#!/usr/bin/env bash
# Installs what the build needs (Debian 12), configures and builds.
# Safe to run again: packages already present are not reinstalled, and the
# build never touches an existing store.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libqt6printsupport6 libqt6sql6-sqlite libsqlite3-dev libxcb1-dev
  libqt6sql6-psql libpq-dev
  libzstd-dev
  qt6-translations-l10n
  fonts-liberation2 fonts-dejavu-core
  libbenchmark-dev
  xvfb xauth
  # The outside probe (bench/probe): X client, MIT-SHM grabs and XTEST input.
  libx11-dev libxext-dev libxtst-dev
  ccache
)
if [ "${VAVO_WITH_TEST_TOOLS:-0}" = 1 ]; then
  PACKAGES+=(unrtf pandoc clang libclang-rt-14-dev sqlite3 dbus-daemon at-spi2-core poppler-utils)
  # The title-bar test runs the dialogs under a real window manager.
  PACKAGES+=(openbox)
  # The package step: dpkg-shlibdeps, and the checks of the desktop entry and the metainfo.
  PACKAGES+=(dpkg-dev desktop-file-utils appstream)
  PACKAGES+=(postgresql-15)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # Another apt-get may hold the lock (an unattended upgrade, a second set-up): wait for it.
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

# Compiler cache: a second build of the same sources (another clone, a clean CI checkout)
# takes objects from it instead of compiling again. Paths below the checkout are made
# relative so that clones in different folders share it.
LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

BUILD_DIR=${VAVO_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${VAVO_BUILD_TYPE:-Release} "${LAUNCHER[@]}" ${VAVO_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR"
