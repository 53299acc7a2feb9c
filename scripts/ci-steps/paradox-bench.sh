#!/usr/bin/env bash
# Smoke run of the legacy import benchmark on a small set: proves it still
# works; its times are not judged here.
set -euo pipefail
"${VAVO_BUILD_DIR:-build}/bench/paradox/bench_paradox_import" 2000 8192
