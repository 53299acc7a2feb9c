#!/usr/bin/env bash
# Fuzzes the Paradox table reader for about a minute from its seed corpus.
# Runs from the repository root; the working corpus lives in a temporary folder.
set -euo pipefail
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVAVO_FUZZ=ON -DVAVO_BUILD_TESTS=OFF -DVAVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_paradox -j2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/paradox/corpus/* "$work"/
./build-fuzz/fuzz/paradox/fuzz_paradox -max_total_time="${VAVO_FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/" "$work" \
  || { echo "fuzz_paradox found a crash; inputs in $work:"
       for f in "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-*; do
         [ -f "$f" ] || continue
         echo "== $f (base64):"; base64 -w 100 "$f"   # the folder goes with the machine
       done
       trap - EXIT; exit 1; }
