#!/usr/bin/env bash
# How long the UI thread is held while a request made on it (the heartbeat pair, the main-site
# sign-in, the update window's version file) waits for a site that drips its answer one byte at
# a time.
# Usage: bench/ui_wait_bench.sh [ms per byte, default 20] [rounds, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ui_wait_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/ui_wait_bench" "${1:-20}" "${2:-3}"
