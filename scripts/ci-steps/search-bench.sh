#!/usr/bin/env bash
# One short run of the search benchmark on a small store of its own (index build, a few
# queries against the bare FTS5 statement), to prove it still works; its figures are not
# judged here.
set -euo pipefail
BENCH="${VAVO_BUILD_DIR:-build}/bench/search/bench_search"
if [ ! -x "$BENCH" ]; then
  echo "bench_search was not built (Google Benchmark missing?)" >&2
  exit 1
fi
"$BENCH" --quick --benchmark_color=false
# The search window typed into, on a small store of its own, fast typing (about 7 s).
"${VAVO_BUILD_DIR:-build}/bench/search/bench_typing" --quick
