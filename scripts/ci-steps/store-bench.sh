#!/usr/bin/env bash
# One short run of the store engine benchmark on a small topic, to prove it still
# works; its figures are not judged here.
set -euo pipefail
BENCH="${VAVO_BUILD_DIR:-build}/bench/store/bench_store"
if [ ! -x "$BENCH" ]; then
  echo "bench_store was not built (Google Benchmark missing?)" >&2
  exit 1
fi
"$BENCH" --quick --benchmark_color=false
