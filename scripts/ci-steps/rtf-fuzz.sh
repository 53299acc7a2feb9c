#!/usr/bin/env bash
# Builds the RTF fuzz target with clang's libFuzzer and runs it for a minute on the
# seed corpus (copied, so the committed corpus stays as it is). A failing input is
# kept in build-fuzz/rtf-artifacts/.
set -euo pipefail
BUILD=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DVAVO_FUZZ=ON -DVAVO_BUILD_TESTS=OFF -DVAVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_rtf -j2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/rtf/corpus/* "$work/"
rm -rf "$BUILD/rtf-artifacts"  # only this run's findings
mkdir -p "$BUILD/rtf-artifacts"
export QT_QPA_PLATFORM=offscreen
if ! "$BUILD/fuzz/rtf/fuzz_rtf" -max_total_time="${VAVO_FUZZ_SECONDS:-60}" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$BUILD/rtf-artifacts/" -print_final_stats=1 "$work" >"$work/log" 2>&1; then
  grep -v '^libpng error' "$work/log" | tail -80
  # The artifact folder goes with the machine: the input goes into the log as well.
  for f in "$BUILD"/rtf-artifacts/crash-* "$BUILD"/rtf-artifacts/timeout-* "$BUILD"/rtf-artifacts/oom-*; do
    [ -f "$f" ] || continue
    echo "== $f (base64):"
    base64 -w 100 "$f"
  done
  echo "fuzz_rtf found a failure; the input is in $BUILD/rtf-artifacts/" >&2
  exit 1
fi
grep -v '^libpng error' "$work/log" | tail -12
