#!/usr/bin/env bash
# Installs what the build needs (Debian 12), configures and builds.
# Safe to run again: packages already present are not reinstalled, and the
# build never touches an existing store.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libqt6sql6-sqlite
  fonts-liberation2 fonts-dejavu-core
  libbenchmark-dev
  xvfb xauth
)
if [ "${VAVO_WITH_TEST_TOOLS:-0}" = 1 ]; then
  PACKAGES+=(unrtf pandoc clang libclang-rt-14-dev sqlite3)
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
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

BUILD_DIR=${VAVO_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${VAVO_BUILD_TYPE:-Release} ${VAVO_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR"
