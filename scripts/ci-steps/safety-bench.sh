#!/usr/bin/env bash
# One short run of the drafts and backups benchmark on a small store, to prove it still
# works; its figures are not judged here.
set -euo pipefail
BENCH="${VAVO_BUILD_DIR:-build}/bench/safety/bench_safety"
if [ ! -x "$BENCH" ]; then
  echo "bench_safety was not built (Google Benchmark missing?)" >&2
  exit 1
fi
"$BENCH" --quick --benchmark_color=false
