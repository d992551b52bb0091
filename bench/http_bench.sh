#!/usr/bin/env bash
# Request overhead: 1,000 sequential GETs from a loopback server through HttpRequestWinHttp
# against plain libcurl (one easy handle per request). Usage: bench/http_bench.sh [requests] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target http_bench >/dev/null
"$build/bench/http_bench" "${1:-1000}" "${2:-5}"
