#!/usr/bin/env bash
# One short run of the export benchmark on a small generated store (180 memos), to
# prove it still works; its figures are not judged here.
set -euo pipefail
BENCH="${VAVO_BUILD_DIR:-build}/bench/transfer/bench_export"
if [ ! -x "$BENCH" ]; then
  echo "bench_export was not built (Google Benchmark missing?)" >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$BENCH" --quick --benchmark_color=false
