#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags+=(-DTESSALY_SANITIZE=ON)
  # The browser engine's own code trips the new/delete pairing check; our code is checked by the rest.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:new_delete_type_mismatch=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$build" -G Ninja "${flags[@]}"
# The benchmarks are built too (not run), so a change that breaks one fails here.
cmake --build "$build" -j"$(nproc)" --target all benchmarks
# Window tests need a display; the web engine needs a real X server, so all tests run under Xvfb.
# -noreset: a server that resets whenever its last client leaves refuses the next one meanwhile.
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" ctest --test-dir "$build" --output-on-failure -j4
