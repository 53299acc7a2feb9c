#!/usr/bin/env bash
# Builds Vavo with every test tool it needs, then runs every test: the CTest suite,
# then each extra step in scripts/ci-steps/ (sanitizer builds, fuzzing, benchmark smoke runs).
set -euo pipefail
cd "$(dirname "$0")/.."
export VAVO_WITH_TEST_TOOLS=1
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
# A private PostgreSQL server for the tests that run on it, stopped when the suite ends,
# whatever the outcome.
pg_env=$(bash scripts/pg-test-server.sh start)
eval "$pg_env"
if [ -n "${VAVO_PG_DIR:-}" ]; then
  trap 'bash scripts/pg-test-server.sh stop "$VAVO_PG_DIR"' EXIT
fi
ctest --test-dir "${VAVO_BUILD_DIR:-build}" --output-on-failure -j2
if [ -n "${VAVO_PG_DIR:-}" ]; then
  bash scripts/pg-test-server.sh stop "$VAVO_PG_DIR"
  trap - EXIT
  unset VAVO_PG_DIR VAVO_PG_URI
fi
for step in scripts/ci-steps/*.sh; do
  [ -e "$step" ] || continue
  echo "== $step"
  bash "$step"
done
