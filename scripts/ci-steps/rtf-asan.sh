#!/usr/bin/env bash
# The RTF codec tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
BUILD=build-asan
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAVO_SANITIZE=ON -DVAVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target test_rtf test_rtf_interop -j2
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$BUILD/tests/rtf/test_rtf"
"$BUILD/tests/rtf/test_rtf_interop"
