#!/usr/bin/env bash
# Peak memory (/usr/bin/time -v) of the PDF jobs whose inputs can be large, against an anchor on
# the same generated inputs:
#   images to PDF, 4 and 12 photo-like 6000 x 6000 PNGs   vs img2pdf (the pictures are held
#     unpacked up to a quarter of the memory available, so 12 / 4 is near 1 only where that is
#     small)
#   images to PDF, 5 and 100 phone photos (4032 x 3024 JPEGs of distinct content)   vs img2pdf,
#     and 100 under an 8 GB limit (target: seconds a photo at 100 within 1.1 x of at 5)
#   images to PDF under a 300 MB memory limit: 40 A4 scans at 300 dpi (target: made) and 12
#     noise pictures of 6000 x 6000 (target: refused or made, never killed)
#   Word and text of a small PDF with a 2 x 2 picture drawn over a 12,000-point box, and of one
#   with a 30,000 x 30,000 picture (pixels past the bitmap budget)   vs pdftotext
#   images to PDF, one noise picture of each kind (JPEG baseline and progressive at 4:2:0 and
#     4:4:4, grey; PNG of 8 and 16 bits, grey and colour with alpha): the peak beside the need
#     the job is judged on (target: the need never below the peak), and three jobs under a
#     300-320 MB limit and one under `ulimit -v 409600` (target: made or refused, never killed)
#     (bench/picture_peaks.py, which also runs alone)
# Our runs include starting tarvolin-dev and its database. The photos take minutes to make and
# are kept in the cache folder (TARVOLIN_BENCH_CACHE, default ~/.cache/tarvolin-bench). The limit
# is a control group made for the run when this machine allows one (as root), else the
# address-space limit; the output says which.
#   bench/pdf_memory.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cache=${TARVOLIN_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvolin-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Plasma fractals, each seeded differently: as varied as photographs, so none compresses like
# another.
mkdir -p "$cache"
seq 1 100 | xargs -P 3 -I{} sh -c 'f="$0/photo-4032x3024-{}.jpg"; [ -s "$f" ] ||
  { convert -size 4032x3024 -seed {} plasma: "$f.part.jpg" && mv "$f.part.jpg" "$f"; }' "$cache"

PYTHONPATH="$root/bench" python3 - "$build/tarvolin-dev" "$build" "$work" "$cache" <<'PY'
from memory_limit import MemoryLimit
import picture_peaks
from numbered_pdf import write_pdf
import json, os, re, shutil, struct, subprocess, sys, tempfile, time, zlib

dev, build, work, cache = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
peak_re = re.compile(r"Maximum resident set size \(kbytes\): (\d+)")

def measured(cmd, prefix=lambda cmd: cmd):
    t = time.perf_counter()
    run = subprocess.run(prefix(["/usr/bin/time", "-v", *cmd]), capture_output=True, text=True)
    peak = peak_re.search(run.stderr)
    return run, int(peak.group(1)) / 1024 if peak else float("nan"), time.perf_counter() - t

def run_ours(request, prefix=lambda cmd: cmd):
    """Runs one job; returns the run, its peak MiB and seconds, its folder, its outputs, its
    "job://done" payload (None when it never came) and the temporaries it left."""
    out_dir = tempfile.mkdtemp(dir=work)
    run, mib, secs = measured([dev, "invoke", "--data-dir", os.path.join(out_dir, ".data"),
                               "--exe-dir", build, "save_settings",
                               json.dumps({"settings": {"outputDir": out_dir, "maxParallel": 1}}),
                               "start_pdf", json.dumps({"request": request})], prefix)
    done = [json.loads(l)["payload"] for l in run.stdout.splitlines() if '"job://done"' in l]
    left = [f for f in os.listdir(out_dir) if f.startswith(".tarvolin-part-")]
    outputs = [os.path.join(out_dir, f) for f in os.listdir(out_dir) if not f.startswith(".")]
    return run, mib, secs, out_dir, outputs, done[0] if done else None, left

def ours(request):
    run, mib, secs, out_dir, outputs, done, left = run_ours(request)
    assert done and done["status"] == "done", run.stdout[-800:]
    assert not left, left
    return mib, secs, out_dir, outputs

def qpdf_verdict(path):
    """qpdf --check's verdict: "ok", or its exit code and the last warning (a damaged file's
    cross-reference table, say, which qpdf rebuilds with a warning)."""
    check = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    warning = next((l for l in check.stdout.splitlines() + check.stderr.splitlines()
                    if "WARNING" in l and "damaged" not in l), "")
    return "ok" if check.returncode == 0 else f"exit {check.returncode}: {warning.rsplit(': ', 1)[-1]}"

def pages_of(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))

def checked_pdf(path, pages):
    verdict, found = qpdf_verdict(path), pages_of(path)
    assert verdict == "ok" and found == pages, (verdict, found)

def anchor(cmd):
    run, mib, secs = measured(cmd)
    assert run.returncode == 0, run.stderr[-800:]
    return mib, secs

def chunk(f, kind, data):
    f.write(struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

def photo_png(path, side):
    """RGB noise of 4 bits a channel: compresses about as well as a photograph (near 2:1)."""
    low = bytes(b & 0x0f for b in range(256))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        chunk(f, b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
        pack, idat = zlib.compressobj(1), bytearray()
        for _ in range(side):
            idat += pack.compress(b"\x00" + os.urandom(side * 3).translate(low))
            if len(idat) > 1 << 24:
                chunk(f, b"IDAT", bytes(idat))
                idat = bytearray()
        chunk(f, b"IDAT", bytes(idat + pack.flush()))
        chunk(f, b"IEND", b"")

# Images to PDF: peak memory should not follow the number of images.
photos = os.path.join(work, "photos")
os.mkdir(photos)
for k in range(4):
    photo_png(os.path.join(photos, f"p{k}.png"), 6000)
for k in range(4, 12):
    os.link(os.path.join(photos, f"p{k % 4}.png"), os.path.join(photos, f"p{k}.png"))
results = {}
for n in (4, 12):
    inputs = [os.path.join(photos, f"p{k}.png") for k in range(n)]
    mib, secs, out_dir, outputs = ours({"op": "fromImages", "inputs": inputs, "pageSize": "fit"})
    checked_pdf(outputs[0], n)
    size = os.path.getsize(outputs[0])
    shutil.rmtree(out_dir)
    a_mib, a_secs = anchor(["img2pdf", "-o", os.path.join(work, "anchor.pdf"), *inputs])
    results[n] = (mib, a_mib)
    print(f"images to PDF, {n} x 6000x6000 PNG ({size / 2**20:.0f} MiB PDF): tarvolin-dev peak "
          f"{mib:.0f} MiB in {secs:.1f} s, img2pdf {a_mib:.0f} MiB in {a_secs:.1f} s, "
          f"ratio {mib / a_mib:.2f}", flush=True)
print(f"images to PDF, peak 12 / 4 images: tarvolin-dev {results[12][0] / results[4][0]:.2f}, "
      f"img2pdf {results[12][1] / results[4][1]:.2f}")

# Phone photos: the seconds a photo should not grow with their number, on this machine's memory
# and under a laptop's (8 GB), where the document is written out on the way.
laptop = MemoryLimit(8 * 1000**3, f"tarvolin-bench-laptop-{os.getpid()}")
per_photo = {}
try:
    for n, limit in ((5, None), (100, None), (100, laptop)):
        inputs = [os.path.join(cache, f"photo-4032x3024-{k}.jpg") for k in range(1, n + 1)]
        run, mib, secs, out_dir, outputs, done, left = run_ours(
            {"op": "fromImages", "inputs": inputs, "pageSize": "fit"},
            limit.prefix if limit else (lambda cmd: cmd))
        assert done and done["status"] == "done" and not left, (done, left, run.stderr[-400:])
        assert pages_of(outputs[0]) == n
        size, verdict = os.path.getsize(outputs[0]), qpdf_verdict(outputs[0])
        shutil.rmtree(out_dir)
        # Past 2 GiB too, the file must be whole, not one qpdf has to mend.
        assert verdict == "ok", f"qpdf finds the PDF of {n} photos damaged ({verdict})"
        where = f"under 8 GB ({limit.how})" if limit else "unlimited"
        line = (f"images to PDF, {n} x 4032x3024 JPEG, {where} ({size / 2**20:.0f} MiB PDF, "
                f"qpdf {verdict}): tarvolin-dev {secs / n:.2f} s a photo, peak {mib:.0f} MiB")
        if not limit:
            per_photo[n] = secs / n
            a_mib, a_secs = anchor(["img2pdf", "-o", os.path.join(work, "anchor.pdf"), *inputs])
            os.remove(os.path.join(work, "anchor.pdf"))
            line += f"; img2pdf {a_secs / n:.2f} s a photo, peak {a_mib:.0f} MiB"
        else:
            line += f"; 100 / 5: {secs / n / per_photo[5]:.2f}"
        print(line, flush=True)
finally:
    laptop.close()
ratio = per_photo[100] / per_photo[5]
print(f"images to PDF, seconds a photo 100 / 5 unlimited: {ratio:.2f} "
      f"(target 1.10 at most: {'met' if ratio <= 1.10 else 'NOT MET'})", flush=True)

def scan_png(path):
    """An A4 page scanned at 300 dpi: white, with lines of dark "words" as text leaves them."""
    w, h = 2480, 3508
    white, rows = b"\x00" + b"\xff" * (w * 3), {}
    for y in range(300, h - 300, 60):
        line = bytearray(b"\xff" * (w * 3))
        x = 300
        while x < w - 300:
            word = 40 + (x * 7 + y) % 160
            line[x * 3:(x + word) * 3] = b"\x20" * (word * 3)
            x += word + 25
        for dy in range(28):
            rows[y + dy] = b"\x00" + bytes(line)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        chunk(f, b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
        pack = zlib.compressobj(6)
        idat = b"".join(pack.compress(rows.get(y, white)) for y in range(h)) + pack.flush()
        chunk(f, b"IDAT", idat)
        chunk(f, b"IEND", b"")

# Under a real memory limit a job is made or refused, never killed by the system.
scans = os.path.join(work, "scans")
os.mkdir(scans)
scan_png(os.path.join(scans, "s0.png"))
for k in range(1, 40):
    os.link(os.path.join(scans, "s0.png"), os.path.join(scans, f"s{k}.png"))
limit = MemoryLimit(300 * 1000 * 1000, f"tarvolin-bench-{os.getpid()}")
print(f"limit of 300 MB: {limit.how}")
try:
    for label, inputs in (("40 A4 scans at 300 dpi",
                           [os.path.join(scans, f"s{k}.png") for k in range(40)]),
                          ("12 noise pictures of 6000x6000",
                           [os.path.join(photos, f"p{k}.png") for k in range(12)])):
        run, mib, secs, out_dir, outputs, done, left = run_ours(
            {"op": "fromImages", "inputs": inputs, "pageSize": "a4"}, limit.prefix)
        if done and done["status"] == "done":
            checked_pdf(outputs[0], len(inputs))
            outcome = f"made ({os.path.getsize(outputs[0]) / 2**20:.1f} MiB PDF)"
        elif done:
            outcome = f"{done['status']}: {done.get('error')}"
        else:
            killed = re.search(r"terminated by signal (\d+)", run.stderr)
            outcome = (f"KILLED by signal {killed.group(1)}" if killed
                       else f"no result, exit {run.returncode}: {run.stderr[-300:]}")
        print(f"under 300 MB, {label}: {outcome}; peak {mib:.0f} MiB in {secs:.1f} s; "
              f"temporaries left: {len(left)}", flush=True)
        shutil.rmtree(out_dir)
finally:
    limit.close()

def picture_pdf(path, page_side, box, px, image_stream, flate):
    """One page with a line of text and one RGB picture of px x px drawn in `box`."""
    x, y, w, h = box
    content = (f"BT /F1 11 Tf 72 {y + h + 20} Td (A line of text) Tj ET "
               f"q {w} 0 0 {h} {x} {y} cm /Im1 Do Q").encode()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {page_side} {page_side}] "
               f"/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> "
               f"/Contents 4 0 R >>".encode(),
               f"<< /Length {len(content)} >>\nstream\n".encode() + content + b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               f"<< /Type /XObject /Subtype /Image /Width {px} /Height {px} /ColorSpace /DeviceRGB "
               f"/BitsPerComponent 8{' /Filter /FlateDecode' if flate else ''} "
               f"/Length {len(image_stream)} >>\nstream\n".encode() + image_stream + b"\nendstream"]
    return write_pdf(path, objects)

vast = os.path.join(work, "vast-box.pdf")
vast_size = picture_pdf(vast, 14400, (1000, 1000, 12000, 12000), 2, b"\x00\x00\x00\xff\xff\xff" * 2,
                        False)
# 30,000 x 30,000 grey-black pixels: 2.7 GB unpacked, a few MB deflated.
side = 30000
pack, data, row = zlib.compressobj(9), bytearray(), bytes(side * 3)
for _ in range(side):
    data += pack.compress(row)
data += pack.flush()
huge = os.path.join(work, "huge-picture.pdf")
huge_size = picture_pdf(huge, 612, (100, 100, 400, 400), side, bytes(data), True)
for label, path, size in (("2x2 picture over a 12,000-point box", vast, vast_size),
                          ("30,000x30,000 picture", huge, huge_size)):
    word, word_secs, word_dir, _ = ours({"op": "toWord", "input": path})
    shutil.rmtree(word_dir)
    text, text_secs, text_dir, _ = ours({"op": "toText", "input": path, "format": "txt"})
    shutil.rmtree(text_dir)
    a_mib, a_secs = anchor(["pdftotext", path, os.path.join(work, "anchor.txt")])
    print(f"{label} ({size:,}-byte PDF): Word peak {word:.0f} MiB, text {text:.0f} MiB, "
          f"pdftotext {a_mib:.0f} MiB; ratio text/pdftotext {text / a_mib:.2f}")

# One picture of each kind: its peak beside its need; jobs under a limit: made or refused.
picture_peaks.report(dev, build, os.path.join(cache, "pictures"))
PY
