#!/usr/bin/env bash
# One short run of the sector dialog benchmark on a small store, to prove it still
# works; its figures are not judged here.
set -euo pipefail
BENCH="${VAVO_BUILD_DIR:-build}/bench/catalogue/bench_catalogue"
if [ ! -x "$BENCH" ]; then
  echo "bench_catalogue was not built (Google Benchmark missing?)" >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$BENCH" --quick --benchmark_color=false
