#!/usr/bin/env bash
# The outside probe once on a small store (3 sectors x 3 topics x 5 memos) and on a store of
# two 40 KB bodies (the generator writes 48 bodies of the chosen size whatever the count, so
# 200 KB would take a minute here): the real program under its own Xvfb, driven through
# XTEST. Proves the probe still finds and drives the window; its figures are not judged
# here. A program that does not start fails the step with its exit status and its stderr.
set -euo pipefail
BUILD="${VAVO_BUILD_DIR:-build}"
SAMPLE="$BUILD/bench/sample/vavo-sample"
PROBE="$BUILD/bench/probe/vavo-probe"
for exe in "$SAMPLE" "$PROBE" "$BUILD/bin/vavo" "$BUILD/bin/vavo-store"; do
  if [ ! -x "$exe" ]; then
    echo "$exe was not built (libxtst-dev or libxext-dev missing?)" >&2
    exit 1
  fi
done
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
"$SAMPLE" --quiet -s 3 -t 3 -m 5 -b 0 "$WORK/store"
"$SAMPLE" --quiet -s 1 -t 1 -m 2 -k 40 -b 0 "$WORK/big"
# A probe that hangs is stopped; the program and the X server end with it.
timeout 120 "$PROBE" --vavo="$BUILD/bin/vavo" --store="$WORK/store" --big-store="$WORK/big" \
  --iterations=4 --starts=2 --searches=3
