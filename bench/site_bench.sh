#!/usr/bin/env bash
# Builds and runs the site benchmark: one user-information fetch against plain libcurl GETs of the
# same answers, how long each chore toggle holds the UI thread, and how a 200,000-entry gift bag
# goes into its window. Usage: bench/site_bench.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target site_bench
QT_QPA_PLATFORM=offscreen "$build/bench/site_bench" "${1:-200}"
