#!/usr/bin/env bash
# One short run of the main window's navigation benchmark on a small catalogue, to prove
# it still works; its figures are not judged here.
set -euo pipefail
BENCH="${VAVO_BUILD_DIR:-build}/bench/navigation/bench_navigation"
if [ ! -x "$BENCH" ]; then
  echo "bench_navigation was not built (Google Benchmark missing?)" >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$BENCH" --small --benchmark_min_time=0.01 --benchmark_color=false
