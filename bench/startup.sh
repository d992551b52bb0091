#!/usr/bin/env bash
# Start-up benchmark: the program's start to its main window shown, against a bare Qt frameless
# window with as many controls, side by side; and the peak memory of each (the program's start
# opens no web view). Usage: bench/startup.sh [runs]   (default 10 runs each)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
build="${TSLY_BENCH_BUILD:-build-bench}"

if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_TESTS=ON >/dev/null
cmake --build "$build" --target tessaly tessaly_webengine bare_window bare_window_web_linked >/dev/null

# One run: prints "seconds max_rss_kb" (wall time from the shell's clock, finer than time's).
measure() {
  local stats start end
  stats=$(mktemp)
  start=$EPOCHREALTIME
  /usr/bin/time -o "$stats" -f '%M' env TSLY_EXIT_AFTER_SHOWN=1 "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v m="$(tail -1 "$stats")" 'BEGIN { printf "%.3f %s\n", e - s, m }'
  rm -f "$stats"
}

declare -a prog_t prog_m bare_t bare_m link_t link_m
rundir=$(mktemp -d)
trap 'rm -rf "$rundir"' EXIT
# Its own run directory, as installed (the web engine module beside it): no configuration, no
# saved log.
cp "$build/tessaly" "$build/libtessaly_webengine.so" "$rundir/"
for ((i = 0; i < runs; i++)); do
  read -r t m < <(measure "$rundir/tessaly"); prog_t+=("$t"); prog_m+=("$m")
  read -r t m < <(measure "$build/bench/bare_window"); bare_t+=("$t"); bare_m+=("$m")
  read -r t m < <(measure "$build/bench/bare_window_web_linked"); link_t+=("$t"); link_m+=("$m")
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
pt=$(median "${prog_t[@]}"); bt=$(median "${bare_t[@]}")
pm=$(median "${prog_m[@]}"); bm=$(median "${bare_m[@]}")
lt=$(median "${link_t[@]}"); lm=$(median "${link_m[@]}")
printf '%-30s %12s %14s\n' "" "start (s)" "peak RSS (KiB)"
printf '%-30s %12s %14s\n' "tessaly (main window shown)" "$pt" "$pm"
printf '%-30s %12s %14s\n' "bare Qt frameless window" "$bt" "$bm"
printf '%-30s %12s %14s\n' "  the same, engine linked" "$lt" "$lm"
awk -v a="$pt" -v b="$bt" -v c="$pm" -v d="$bm" \
  'BEGIN { printf "ratio: start %.2fx, memory %.2fx (targets: <= 1.5x each)\n", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }'
echo "median of $runs runs each, alternating; the third row shows what linking the browser"
echo "engine's libraries costs a window that never starts the engine"
