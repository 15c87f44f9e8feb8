"""Images to PDF, one picture of each kind: the peak memory of the job beside the need it is
judged on, and the runs under a control-group limit that must end made or refused, never killed.

The need is the one the job states: under a limit far below it the job is refused with "1 image
needs about N MB". The peak is /usr/bin/time's maximum resident size of tarvolin-dev; the job's
own part of it is that peak less the peak of the same run on a picture of one pixel (the
process, its database and the engine). Run by bench/pdf_memory.sh, or alone:
    python3 bench/picture_peaks.py BUILD_DIR CACHE_DIR"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from memory_limit import MemoryLimit

NOISE = ["xc:", "+noise", "Random"]
# name, size, what convert makes of noise (ImageMagick samples 4:4:4 at quality 90 and above)
KINDS = [
    ("baseline JPEG 4:2:0", "4000x4000", ["-quality", "95", "-sampling-factor", "2x2"], "jpg"),
    ("baseline JPEG 4:4:4", "4000x4000", ["-quality", "95", "-sampling-factor", "1x1"], "jpg"),
    ("progressive JPEG 4:2:0", "4000x4000",
     ["-quality", "95", "-sampling-factor", "2x2", "-interlace", "Plane"], "jpg"),
    ("progressive JPEG 4:4:4", "4000x4000",
     ["-quality", "95", "-sampling-factor", "1x1", "-interlace", "Plane"], "jpg"),
    ("grey JPEG", "4000x4000", ["-colorspace", "Gray", "-quality", "95"], "jpg"),
    ("grey progressive JPEG", "4000x4000",
     ["-colorspace", "Gray", "-quality", "95", "-interlace", "Plane"], "jpg"),
    ("PNG 8-bit RGB", "4000x4000", ["-depth", "8", "PNG24:"], "png"),
    ("PNG 16-bit RGB", "4000x4000", ["-depth", "16", "PNG48:"], "png"),
    ("PNG grey with alpha", "4000x4000",
     ["-colorspace", "Gray", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%",
      "+channel", "-define", "png:color-type=4"], "png"),
    ("PNG colour with alpha, 8-bit", "4000x4000",
     ["-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "PNG32:"], "png"),
    ("PNG colour with alpha, 16-bit", "4000x4000",
     ["-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "-depth", "16",
      "PNG64:"], "png"),
]


def picture(cache, name, size, args, ext):
    """The noise picture of this kind, made once into the cache folder."""
    path = os.path.join(cache, re.sub(r"[^a-z0-9]+", "-", f"{name} {size}".lower()) + "." + ext)
    if not os.path.exists(path):
        fmt = args[-1] if args and args[-1].endswith(":") else ""
        opts = args[:-1] if fmt else args
        subprocess.run(["convert", "-size", size, *NOISE, *opts, fmt + path + ".part." + ext],
                       check=True)
        os.rename(path + ".part." + ext, path)
    return path


def run_job(dev, build, inputs, prefix=lambda cmd: cmd):
    """One images-to-PDF job: (peak MiB, its "job://done" payload or None, the exit status, the
    temporaries it left)."""
    out = tempfile.mkdtemp()
    try:
        cmd = ["/usr/bin/time", "-v", dev, "invoke", "--data-dir", os.path.join(out, ".data"),
               "--exe-dir", build, "save_settings",
               json.dumps({"settings": {"outputDir": out, "maxParallel": 1}}), "start_pdf",
               json.dumps({"request": {"op": "fromImages", "inputs": inputs, "pageSize": "a4"}})]
        run = subprocess.run(prefix(cmd), capture_output=True, text=True)
        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
        done = [json.loads(line)["payload"] for line in run.stdout.splitlines()
                if '"job://done"' in line]
        left = [f for f in os.listdir(out) if f.startswith(".tarvolin-part-")]
        killed = re.search(r"terminated by signal (\d+)", run.stderr)
        status = f"KILLED by signal {killed.group(1)}" if killed else f"exit {run.returncode}"
        return (int(peak.group(1)) / 1024 if peak else float("nan"), done[0] if done else None,
                status, left)
    finally:
        shutil.rmtree(out)


def outcome(done, status):
    if done and done["status"] == "done":
        return "made"
    if done:
        return f"refused ({done.get('error')})"
    return status


def report(dev, build, cache):
    os.makedirs(cache, exist_ok=True)
    dot = os.path.join(cache, "one-pixel.png")
    if not os.path.exists(dot):
        subprocess.run(["convert", "-size", "1x1", "xc:red", dot], check=True)
    base, _, _, _ = run_job(dev, build, [dot])
    print(f"images to PDF, one picture: the process alone (a picture of one pixel) peaks at "
          f"{base:.0f} MiB", flush=True)
    # Far below any picture's need: every job is refused, naming its need.
    low = MemoryLimit(100 * 1000 * 1000, f"tarvolin-bench-need-{os.getpid()}")
    try:
        for name, size, args, ext in KINDS:
            path = picture(cache, name, size, args, ext)
            peak, done, status, _ = run_job(dev, build, [path])
            assert done and done["status"] == "done", (name, status)
            _, refused, status, _ = run_job(dev, build, [path], low.prefix)
            need = re.search(r"needs about (\d+) MB", (refused or {}).get("error") or "")
            assert need, (name, low.how, refused, status)
            need = int(need.group(1))
            job = peak - base
            print(f"images to PDF, {name} {size} ({os.path.getsize(path) / 2**20:.0f} MiB file): "
                  f"peak {peak:.0f} MiB, the job's part {job:.0f} MiB, need {need} MiB "
                  f"({'need not below the peak' if need >= job else 'NEED BELOW THE PEAK'})",
                  flush=True)
    finally:
        low.close()

    # Under a control-group limit a job is made or refused, never killed.
    prog = picture(cache, "progressive JPEG 4:4:4", "5000x5000",
                   ["-quality", "95", "-interlace", "Plane"], "jpg")
    base5300 = picture(cache, "baseline JPEG 4:4:4", "5300x5300", ["-quality", "95"], "jpg")
    png = picture(cache, "PNG 8-bit RGB", "4000x3000", ["PNG24:"], "png")
    for label, limit_mb, inputs, times in (
            ("a 5000x5000 progressive noise JPEG", 300, [prog], 1),
            ("a 5300x5300 baseline noise JPEG", 300, [base5300], 3),
            ("a 4000x3000 noise PNG then the progressive JPEG", 320, [png, prog], 1)):
        limit = MemoryLimit(limit_mb * 1000 * 1000, f"tarvolin-bench-kill-{os.getpid()}")
        try:
            for k in range(times):
                peak, done, status, left = run_job(dev, build, inputs, limit.prefix)
                print(f"under {limit_mb} MB ({limit.how.split(' in ')[0]}), {label}, run {k + 1}: "
                      f"{outcome(done, status)}; peak {peak:.0f} MiB; temporaries left: "
                      f"{len(left)}", flush=True)
        finally:
            limit.close()
    # An address-space limit: the need is read from the file's headers, not the whole file.
    big = picture(cache, "baseline JPEG 4:4:4", "4500x4500", ["-quality", "95"], "jpg")
    peak, done, status, left = run_job(
        dev, build, [big], lambda cmd: ["prlimit", f"--as={409600 * 1024}", "--", *cmd])
    print(f"under ulimit -v 409600, a 4500x4500 noise JPEG: {outcome(done, status)}; peak "
          f"{peak:.0f} MiB; temporaries left: {len(left)}", flush=True)


if __name__ == "__main__":
    build = os.path.abspath(sys.argv[1])
    report(os.path.join(build, "tarvolin-dev"), build, os.path.abspath(sys.argv[2]))
