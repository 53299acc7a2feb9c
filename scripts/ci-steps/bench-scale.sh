#!/usr/bin/env bash
# The sample-store generator and the main-window benchmarks, once each on a small store
# (3 sectors x 3 topics x 5 memos, plus a 500-title topic), to prove they still work;
# their figures are not judged here.
set -euo pipefail
BUILD="${VAVO_BUILD_DIR:-build}"
SAMPLE="$BUILD/bench/sample/vavo-sample"
BENCH="$BUILD/bench/scale/bench_scale"
for exe in "$SAMPLE" "$BENCH"; do
  if [ ! -x "$exe" ]; then
    echo "$exe was not built (Google Benchmark missing?)" >&2
    exit 1
  fi
done
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$SAMPLE" --quiet -s 3 -t 3 -m 5 -k 8 -b 500 "$WORK/store"
QT_QPA_PLATFORM=offscreen "$BENCH" --store="$WORK/store" --quick --benchmark_color=false
