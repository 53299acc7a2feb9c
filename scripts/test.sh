#!/usr/bin/env bash
# Builds Vavo with every test tool it needs, then runs every test: the CTest suite,
# then each extra step in scripts/ci-steps/ (sanitizer builds, fuzzing, benchmark smoke runs).
set -euo pipefail
cd "$(dirname "$0")/.."
export VAVO_WITH_TEST_TOOLS=1
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${VAVO_BUILD_DIR:-build}" --output-on-failure -j2
for step in scripts/ci-steps/*.sh; do
  [ -e "$step" ] || continue
  echo "== $step"
  bash "$step"
done
