#!/usr/bin/env bash
# Builds and runs the log console benchmark: how long an ordinary line and a 1 MB line from
# outside hold the UI thread in the console. Usage: bench/log_bench.sh [lines]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target log_bench
QT_QPA_PLATFORM=offscreen "$build/bench/log_bench" "${1:-20000}"
