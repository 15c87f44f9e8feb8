#!/usr/bin/env bash
# The job engine's cost: no-op jobs from enqueue to "job://done" against the database
# statements they run, and a 20-second encode through the engine against the same ffmpeg
# command bare (target: within 1.02x). Builds its own optimised tree.
#   bench/engine.sh [JOBS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-500}
runs=${2:-3}
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOLIN_GUI=OFF -DTARVOLIN_BENCH=ON >/dev/null
ninja -C "$build" engine_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/noop/engine" "$work/noop/bare" "$work/encode"
"$build/bench/engine_bench" "$work/noop" noop "$jobs"
"$build/bench/engine_bench" "$work/encode" encode 20 "$runs"
