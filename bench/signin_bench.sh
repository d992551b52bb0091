#!/usr/bin/env bash
# Sign-in figures: the time from a click on the start button to the login page shown, and the
# peak memory of a start with auto-login (no web engine) against a start on the bare window.
# Usage: bench/signin_bench.sh [rounds, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tessaly signin_bench >/dev/null

# The program reads its configuration beside itself: run a copy in a scratch directory. Its
# site hosts point at a closed loopback port, so nothing reaches the internet.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$build/tessaly" "$scratch/tessaly"
export TSLY_MAIN_API_BASE=http://127.0.0.1:1 TSLY_LIVE_API_BASE=http://127.0.0.1:1
export TSLY_USER_SPACE_URL=http://127.0.0.1:1 TSLY_EXIT_AFTER_SHOWN=1

peak_kib() {  # peak resident memory of one start, in KiB
  /usr/bin/time -f %M "$scratch/tessaly" 2>&1 >/dev/null | tail -n 1
}
median_of_5() {
  for _ in 1 2 3 4 5; do peak_kib; done | sort -n | sed -n 3p
}

rm -f "$scratch/tslyconfig.ini"
bare=$(median_of_5)
printf '[General]\nautologin=1\n[cookie]\ncookie=SESSDATA=x; bili_jct=y\nkey=y\n' >"$scratch/tslyconfig.ini"
chmod 600 "$scratch/tslyconfig.ini"
auto=$(median_of_5)
echo "peak memory, start on the bare window (no configuration): $((bare / 1024)) MiB ($bare KiB)"
echo "peak memory, start with auto-login (no web engine):      $((auto / 1024)) MiB ($auto KiB)"

"$build/bench/signin_bench" "${1:-10}"
