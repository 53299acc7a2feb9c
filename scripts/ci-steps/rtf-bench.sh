#!/usr/bin/env bash
# One short run of the RTF throughput benchmark on a small document, to prove it
# still works; its figures are not judged here.
set -euo pipefail
BENCH="${VAVO_BUILD_DIR:-build}/bench/rtf/bench_rtf"
if [ ! -x "$BENCH" ]; then
  echo "bench_rtf was not built (Google Benchmark missing?)" >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$BENCH" --quick --benchmark_color=false
