#!/usr/bin/env bash
# probe_files over 100 media files through `tarvolin-dev invoke` against running the same
# ffprobe command 100 times bare. Prints medians and the ratio (the command adds one tool
# start-up, a database and the JSON reading; target: within 1.10x).
#   bench/probe_files.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25:duration=3 -f lavfi -i sine=duration=3 \
  -c:v libx264 -preset ultrafast -c:a aac -shortest "$work/clip.mp4"
mkdir "$work/files"
for i in $(seq 1 100); do cp "$work/clip.mp4" "$work/files/clip $i.mp4"; done

PYTHONPATH="$root/bench" python3 - "$build/tarvolin-dev" "$work" "$runs" <<'PY'
import side_by_side
import json, os, subprocess, sys, time

dev, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = sorted(os.path.join(work, "files", f) for f in os.listdir(os.path.join(work, "files")))
args = json.dumps({"paths": files})

def ours():
    t = time.perf_counter()
    out = subprocess.run([dev, "invoke", "--data-dir", os.path.join(work, "data"), "probe_files", args],
                         check=True, capture_output=True, text=True).stdout
    elapsed = time.perf_counter() - t
    reply = json.loads(out.splitlines()[0])["reply"]
    assert len(reply) == 100 and all(e["error"] is None for e in reply), out[:500]
    return elapsed

def bare():
    t = time.perf_counter()
    for f in files:
        subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                        "-show_streams", "-i", f], check=True, capture_output=True,
                       stdin=subprocess.DEVNULL)
    return time.perf_counter() - t

side_by_side.compare("probe_files (100 files)", ours, bare, runs, anchor_name="bare ffprobe x100")
PY
