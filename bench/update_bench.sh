#!/usr/bin/env bash
# The update download's throughput from a loopback server against `curl -o` of the same file,
# and the paint time of one shadow for the main window.
# Usage: bench/update_bench.sh [MiB, default 64] [rounds, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target update_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/update_bench" "${1:-64}" "${2:-5}"
