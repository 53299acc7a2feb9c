#!/usr/bin/env bash
# One short run of the memo commands benchmark on a small topic, to prove it still
# works; its figures are not judged here.
set -euo pipefail
BENCH="${VAVO_BUILD_DIR:-build}/bench/memo/bench_memo_commands"
if [ ! -x "$BENCH" ]; then
  echo "bench_memo_commands was not built (Google Benchmark missing?)" >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$BENCH" --quick --benchmark_color=false
