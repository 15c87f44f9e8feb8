#!/usr/bin/env bash
# One conversion (a 20-second 640x360 clip with sound to MP4 at the balanced quality) through
# `tarvolin-dev invoke start_convert` against the bare ffmpeg command that job runs. Prints
# medians and the ratio (target: within 1.05x).
#   bench/media_convert.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=30:duration=20 -f lavfi -i sine=duration=20 \
  -c:v libx264 -preset ultrafast -c:a aac -shortest "$work/clip.mov"

PYTHONPATH="$root/bench" python3 - "$build/tarvolin-dev" "$work" "$runs" <<'PY'
import side_by_side
import json, os, shutil, subprocess, sys, time

dev, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
clip = os.path.join(work, "clip.mov")
out = os.path.join(work, "out")

# The argument list start_convert builds for this request (target mp4, quality balanced).
def bare_args(output):
    return ["ffmpeg", "-hide_banner", "-nostdin", "-n", "-loglevel", "error", "-nostats",
            "-progress", "pipe:1", "-i", clip, "-map_metadata", "0", "-map", "0:v:0",
            "-map", "0:a:0?", "-c:v", "libx264", "-preset", "medium", "-crf", "23",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart",
            output]

def fresh_out():
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

def ours():
    fresh_out()
    settings = json.dumps({"settings": {"outputDir": out}})
    request = json.dumps({"requests": [{"input": clip, "target": "mp4"}]})
    t = time.perf_counter()
    run = subprocess.run([dev, "invoke", "--data-dir", os.path.join(out, "data"), "save_settings",
                          settings, "start_convert", request], check=True, capture_output=True,
                         text=True)
    elapsed = time.perf_counter() - t
    done = [json.loads(l) for l in run.stdout.splitlines() if '"job://done"' in l]
    assert done and done[0]["payload"]["status"] == "done", run.stdout[-500:]
    return elapsed

def bare():
    fresh_out()
    t = time.perf_counter()
    subprocess.run(bare_args(os.path.join(out, "clip.mp4")), check=True, capture_output=True,
                   stdin=subprocess.DEVNULL)
    return time.perf_counter() - t

side_by_side.compare("convert 20 s 640x360 to mp4", ours, bare, runs, anchor_name="bare ffmpeg")
PY
