#!/usr/bin/env bash
# The server benchmark once on a small catalogue (3 sectors x 3 topics x 5 memos, plus a
# 500-title topic) copied to a private PostgreSQL server of its own, through the socket and
# through TCP on 127.0.0.1, to prove it still works; then the transfers (copies and imports
# of that catalogue against bare COPY statements). Its figures are not judged here.
set -euo pipefail
BUILD="${VAVO_BUILD_DIR:-build}"
SAMPLE="$BUILD/bench/sample/vavo-sample"
STORE_TOOL="$BUILD/bin/vavo-store"
BENCH="$BUILD/bench/server/bench_server"
for exe in "$SAMPLE" "$STORE_TOOL" "$BENCH"; do
  if [ ! -x "$exe" ]; then
    echo "$exe was not built (Google Benchmark missing?)" >&2
    exit 1
  fi
done
pg_env=$(bash scripts/pg-test-server.sh start --tcp)
if [ -z "$pg_env" ]; then
  echo "server-bench: PostgreSQL 15 is not installed, nothing to run"
  exit 0
fi
eval "$pg_env"
WORK="$(mktemp -d)"
trap 'bash scripts/pg-test-server.sh stop "$VAVO_PG_DIR"; rm -rf "$WORK"' EXIT
"$SAMPLE" --quiet -s 3 -t 3 -m 5 -k 8 -b 500 "$WORK/store"
"$STORE_TOOL" copy "$WORK/store" "$VAVO_PG_URI" >/dev/null
for uri in "$VAVO_PG_URI" "$VAVO_PG_TCP_URI"; do
  QT_QPA_PLATFORM=offscreen "$BENCH" --server="$uri" --store="$WORK/store" --quick --benchmark_color=false
done
QT_QPA_PLATFORM=offscreen "$BENCH" --server="$VAVO_PG_URI" --transfer="$WORK/store" --transfer-imports
