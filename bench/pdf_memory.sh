#!/usr/bin/env bash
# Peak memory (/usr/bin/time -v) of the PDF jobs whose inputs can be large, against an anchor on
# the same generated inputs:
#   images to PDF, 4 and 12 photo-like 6000 x 6000 PNGs   vs img2pdf (target: 12 / 4 close to 1)
#   Word and text of a small PDF with a 2 x 2 picture drawn over a 12,000-point box, and of one
#   with a 30,000 x 30,000 picture (pixels past the bitmap budget)   vs pdftotext
# Our runs include starting tarvolin-dev and its database.
#   bench/pdf_memory.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PYTHONPATH="$root/bench" python3 - "$build/tarvolin-dev" "$build" "$work" <<'PY'
from numbered_pdf import write_pdf
import json, os, re, shutil, struct, subprocess, sys, tempfile, time, zlib

dev, build, work = sys.argv[1], sys.argv[2], sys.argv[3]
peak_re = re.compile(r"Maximum resident set size \(kbytes\): (\d+)")

def measured(cmd):
    t = time.perf_counter()
    run = subprocess.run(["/usr/bin/time", "-v", *cmd], capture_output=True, text=True)
    return run, int(peak_re.search(run.stderr).group(1)) / 1024, time.perf_counter() - t

def ours(request):
    out_dir = tempfile.mkdtemp(dir=work)
    run, mib, secs = measured([dev, "invoke", "--data-dir", os.path.join(out_dir, ".data"),
                               "--exe-dir", build, "save_settings",
                               json.dumps({"settings": {"outputDir": out_dir, "maxParallel": 1}}),
                               "start_pdf", json.dumps({"request": request})])
    done = [json.loads(l)["payload"] for l in run.stdout.splitlines() if '"job://done"' in l]
    assert done and done[0]["status"] == "done", run.stdout[-800:]
    left = [f for f in os.listdir(out_dir) if f.startswith(".tarvolin-part-")]
    assert not left, left
    outputs = [os.path.join(out_dir, f) for f in os.listdir(out_dir) if not f.startswith(".")]
    return mib, secs, out_dir, outputs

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
    check = subprocess.run(["qpdf", "--check", outputs[0]], capture_output=True, text=True)
    info = subprocess.run(["pdfinfo", outputs[0]], capture_output=True, text=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    assert check.returncode == 0 and pages == n, (check.stdout[-400:], pages)
    size = os.path.getsize(outputs[0])
    shutil.rmtree(out_dir)
    a_mib, a_secs = anchor(["img2pdf", "-o", os.path.join(work, "anchor.pdf"), *inputs])
    results[n] = (mib, a_mib)
    print(f"images to PDF, {n} x 6000x6000 PNG ({size / 2**20:.0f} MiB PDF): tarvolin-dev peak "
          f"{mib:.0f} MiB in {secs:.1f} s, img2pdf {a_mib:.0f} MiB in {a_secs:.1f} s, "
          f"ratio {mib / a_mib:.2f}")
print(f"images to PDF, peak 12 / 4 images: tarvolin-dev {results[12][0] / results[4][0]:.2f}, "
      f"img2pdf {results[12][1] / results[4][1]:.2f}")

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
PY
