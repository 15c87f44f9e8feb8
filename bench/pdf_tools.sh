#!/usr/bin/env bash
# The PDF tools against their anchors on the same real PDFs and photos (fetched from Debian
# packages with apt-get download), one job at a time and single-threaded like the anchors:
#   PNG pages at 150 dpi      vs mutool draw          (target: ratio <= 1.0)
#   JPEG pages at 150 dpi     vs pdftoppm -jpeg       (target: ratio <= 1.0)
#   PNG page sizes, photos and a text manual, vs pdftoppm -png (reported)
#   merging ten PDFs          vs qpdf and mutool merge (target: <= 1.5 x the faster)
#   splitting into pages      vs qpdf --split-pages   (target: <= 1.5)
#   probing a long reference  vs pdfinfo              (target: <= 1.0)
#   peak memory rendering 600 pages vs 10 pages, PNG and JPEG (/usr/bin/time -v; target: <= 1.2)
#   peak memory of the Word conversion of a picture-heavy manual against its pictures' bytes,
#   with the text conversion of the same manual (the same analysis, no package) beside it
#   peak memory of a 5,500-point page at 300 dpi (refused) and of an 11,000 x 11,000 PNG made
#   into a PDF, against the decoded picture's 484 MB
# Our times include starting tarvolin-dev and its database.
#   bench/pdf_tools.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

(cd "$work" && apt-get download -qq gnuplot-doc expeyes-doc-en python3-skimage >/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
# Real photographs as JPEGs, to become a photo-heavy document (one photograph a page).
photos="$work/root/usr/lib/python3/dist-packages/skimage/data"
mkdir "$work/photos"
for name in astronaut.png motorcycle_left.png motorcycle_right.png coffee.png chelsea.png ihc.png \
  hubble_deep_field.jpg retina.jpg rocket.jpg; do
  convert "$photos/$name" -type TrueColor -quality 92 "$work/photos/${name%.*}.jpg"
done
gnuplot="$work/root/usr/share/doc/gnuplot/gnuplot.pdf"
eyes="$work/root/usr/share/expeyes/doc/en-eyes.pdf"
mkdir "$work/in"
# A 113-page US Letter manual, ten PDFs to merge, a 622-page reference, 600 and 10 pages.
qpdf --empty --pages "$gnuplot" 1-113 -- "$work/in/manual.pdf"
for i in 0 1 2 3 4; do
  qpdf --empty --pages "$gnuplot" $((i * 60 + 1))-$((i * 60 + 60)) -- "$work/in/part$i.pdf"
  qpdf --empty --pages "$eyes" $((i * 25 + 1))-$((i * 25 + 25)) -- "$work/in/eyes$i.pdf"
done
qpdf --empty --pages "$gnuplot" "$gnuplot" -- "$work/in/reference.pdf"
qpdf --empty --pages "$gnuplot" 1-300 "$gnuplot" 1-300 -- "$work/in/six-hundred.pdf"
qpdf --empty --pages "$gnuplot" 1-10 -- "$work/in/ten.pdf"

PYTHONPATH="$root/bench" python3 - "$build/tarvolin-dev" "$build" "$work" "$runs" <<'PY'
import side_by_side
from numbered_pdf import write_pdf
import json, os, re, shutil, subprocess, sys, tempfile, time

dev, build, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
inp = lambda name: os.path.join(work, "in", name)
merge_inputs = [inp(f"part{i}.pdf") for i in range(5)] + [inp(f"eyes{i}.pdf") for i in range(5)]

def fresh():
    folder = tempfile.mkdtemp(dir=work)
    return folder

def pages(path):
    out = subprocess.run(["pdfinfo", path], check=True, capture_output=True, text=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))

def ours(request, timed=True, wrapper=()):
    out_dir = fresh()
    args = [*wrapper, dev, "invoke", "--data-dir", os.path.join(out_dir, ".data"), "--exe-dir",
            build, "save_settings", json.dumps({"settings": {"outputDir": out_dir, "maxParallel": 1}}),
            "start_pdf", json.dumps({"request": request})]
    t = time.perf_counter()
    run = subprocess.run(args, check=True, capture_output=True, text=True)
    elapsed = time.perf_counter() - t
    done = [json.loads(l) for l in run.stdout.splitlines() if '"job://done"' in l]
    assert done and done[0]["payload"]["status"] == "done", run.stdout[-500:]
    shutil.rmtree(out_dir)
    return elapsed, run.stderr

def timed(cmd):
    def go():
        out_dir = fresh()
        t = time.perf_counter()
        subprocess.run([c.replace("{out}", out_dir) for c in cmd], check=True, capture_output=True)
        elapsed = time.perf_counter() - t
        shutil.rmtree(out_dir)
        return elapsed
    return go

manual = inp("manual.pdf")
eyes = os.path.join(work, "root/usr/share/expeyes/doc/en-eyes.pdf")
n = pages(manual)
png = side_by_side.compare(f"PNG pages at 150 dpi ({n} pages)",
                           lambda: ours({"op": "toImages", "input": manual, "format": "png"})[0],
                           timed(["mutool", "draw", "-q", "-r", "150", "-o", "{out}/p%d.png", manual]),
                           runs, anchor_name="mutool draw")
jpg = side_by_side.compare(f"JPEG pages at 150 dpi ({n} pages)",
                           lambda: ours({"op": "toImages", "input": manual, "format": "jpg"})[0],
                           timed(["pdftoppm", "-jpeg", "-r", "150", manual, "{out}/p"]),
                           runs, anchor_name="pdftoppm -jpeg")
merged_pages = sum(pages(p) for p in merge_inputs)
merge_q = side_by_side.compare(f"merge 10 PDFs ({merged_pages} pages)",
                               lambda: ours({"op": "merge", "inputs": merge_inputs})[0],
                               timed(["qpdf", "--empty", "--pages", *merge_inputs, "--", "{out}/m.pdf"]),
                               runs, anchor_name="qpdf")
merge_m = side_by_side.compare(f"merge 10 PDFs ({merged_pages} pages)",
                               lambda: ours({"op": "merge", "inputs": merge_inputs})[0],
                               timed(["mutool", "merge", "-o", "{out}/m.pdf", *merge_inputs]),
                               runs, anchor_name="mutool merge")
split = side_by_side.compare(f"split into pages ({n} pages)",
                             lambda: ours({"op": "split", "input": manual})[0],
                             timed(["qpdf", "--split-pages", manual, "{out}/p.pdf"]),
                             runs, anchor_name="qpdf --split-pages")
reference = inp("reference.pdf")
def probe():
    t = time.perf_counter()
    out = subprocess.run([dev, "invoke", "--data-dir", os.path.join(work, ".probe"), "--exe-dir", build,
                          "probe_pdfs", json.dumps({"paths": [reference]})],
                         check=True, capture_output=True, text=True).stdout
    elapsed = time.perf_counter() - t
    assert json.loads(out.splitlines()[0])["reply"][0]["info"]["pages"] == pages(reference)
    return elapsed
probe_ratio = side_by_side.compare(f"probe ({pages(reference)} pages)", probe,
                                   timed(["pdfinfo", reference]), runs, anchor_name="pdfinfo")

def photo_pdf(path, jpegs, captions=False):
    """One page a photograph, at 0.75 point a pixel, the JPEG embedded as it is; with captions,
    a margin of an inch around it and a line of text below, like a manual's figures."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for k, jpeg in enumerate(jpegs, 1):
        data = open(jpeg, "rb").read()
        size = subprocess.run(["identify", "-format", "%w %h", jpeg], check=True,
                              capture_output=True, text=True).stdout.split()
        w, h = int(size[0]), int(size[1])
        n = len(objects) + 1  # the page; its content and image follow
        m = 72 if captions else 0
        content = f"q {w * 0.75} 0 0 {h * 0.75} {m} {m} cm /Im Do Q".encode()
        if captions:
            content += f" BT /F 12 Tf {m} {m / 2} Td (Figure {k}. A photograph of the set.) Tj ET".encode()
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {w * 0.75 + 2 * m} {h * 0.75 + 2 * m}] "
                       f"/Resources << /XObject << /Im {n + 2} 0 R >> /Font << /F 3 0 R >> >> "
                       f"/Contents {n + 1} 0 R >>".encode())
        objects.append(f"<< /Length {len(content)} >>\nstream\n".encode() + content + b"\nendstream")
        objects.append(f"<< /Type /XObject /Subtype /Image /Width {w} /Height {h} /ColorSpace "
                       f"/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length {len(data)} >>\n"
                       f"stream\n".encode() + data + b"\nendstream")
        kids.append(f"{n} 0 R")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>".encode()
    write_pdf(path, objects)

photos = os.path.join(work, "photos.pdf")
jpegs = sorted(os.path.join(work, "photos", f) for f in os.listdir(os.path.join(work, "photos")))
photo_pdf(photos, jpegs)
# A picture-heavy manual: each photograph four times, with a caption.
figures = os.path.join(work, "figures.pdf")
photo_pdf(figures, jpegs * 4, captions=True)

def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)
               if f.endswith(".png"))

def png_sizes(path, label):
    out_dir = fresh()
    args = [dev, "invoke", "--data-dir", os.path.join(out_dir, ".data"), "--exe-dir", build,
            "save_settings", json.dumps({"settings": {"outputDir": out_dir, "maxParallel": 1}}),
            "start_pdf", json.dumps({"request": {"op": "toImages", "input": path, "format": "png"}})]
    subprocess.run(args, check=True, capture_output=True)
    mine = folder_bytes(out_dir)
    anchor_dir = fresh()
    subprocess.run(["pdftoppm", "-png", "-r", "150", path, os.path.join(anchor_dir, "p")], check=True)
    theirs = folder_bytes(anchor_dir)
    shutil.rmtree(out_dir); shutil.rmtree(anchor_dir)
    print(f"PNG page bytes at 150 dpi, {label} ({pages(path)} pages): tarvolin-dev {mine / 1e6:.1f} MB, "
          f"pdftoppm -png {theirs / 1e6:.1f} MB, ratio {mine / theirs:.3f}")
    return mine / theirs
photo_size = png_sizes(photos, "photos")
manual_size = png_sizes(manual, "text manual")

peak_re = re.compile(r"Maximum resident set size \(kbytes\): (\d+)")
def peak_of(request, expect_done=True):
    out_dir = fresh()
    args = ["/usr/bin/time", "-v", dev, "invoke", "--data-dir", os.path.join(out_dir, ".data"),
            "--exe-dir", build, "save_settings",
            json.dumps({"settings": {"outputDir": out_dir, "maxParallel": 1}}),
            "start_pdf", json.dumps({"request": request})]
    run = subprocess.run(args, capture_output=True, text=True)
    done = [json.loads(l)["payload"] for l in run.stdout.splitlines() if '"job://done"' in l]
    assert done and (done[0]["status"] == "done") == expect_done, run.stdout[-800:]
    return int(peak_re.search(run.stderr).group(1)), done[0], out_dir

def peak_kib(path, fmt):
    kib, _, out_dir = peak_of({"op": "toImages", "input": path, "format": fmt})
    shutil.rmtree(out_dir)
    return kib
memory = {}
for fmt in ("png", "jpg"):
    big, small = peak_kib(inp("six-hundred.pdf"), fmt), peak_kib(inp("ten.pdf"), fmt)
    memory[fmt] = big / small
    print(f"peak memory rendering {fmt.upper()}: 600 pages {big} KiB, 10 pages {small} KiB, "
          f"ratio {big / small:.3f}")

# The Word document of picture-heavy manuals: peak memory against their pictures' bytes.
import zipfile
def word_memory(path, label):
    word_kib, _, word_dir = peak_of({"op": "toWord", "input": path})
    docx = next(os.path.join(word_dir, f) for f in os.listdir(word_dir) if f.endswith(".docx"))
    with zipfile.ZipFile(docx) as z:
        pictures = [i.file_size for i in z.infolist() if i.filename.startswith("word/media/")]
    shutil.rmtree(word_dir)
    text_kib, _, text_dir = peak_of({"op": "toText", "input": path, "format": "txt"})
    shutil.rmtree(text_dir)
    print(f"Word of {label} ({pages(path)} pages, {len(pictures)} pictures of "
          f"{sum(pictures) / 2**20:.1f} MiB): peak {word_kib / 1024:.1f} MiB; text of the same "
          f"{text_kib / 1024:.1f} MiB; Word minus text {(word_kib - text_kib) * 1024 / sum(pictures):.2f} "
          f"x the pictures' bytes")
word_memory(eyes, "a picture-heavy manual")
word_memory(figures, "a manual of photographs")

# A 5,500-point page at 300 dpi is refused before its 2.1 GB bitmap is made.
huge_page = os.path.join(work, "huge-page.pdf")
size = write_pdf(huge_page, [b"<< /Type /Catalog /Pages 2 0 R >>",
                             b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 5500 5500] >>"])
page_kib, page_done, page_dir = peak_of({"op": "toImages", "input": huge_page, "format": "png",
                                         "dpi": 300}, expect_done=False)
shutil.rmtree(page_dir)
print(f"5,500-point page at 300 dpi ({size}-byte PDF): peak {page_kib / 1024:.1f} MiB, "
      f"refused: {page_done.get('error')}")

# An 11,000 x 11,000 PNG (a gradient, written row by row) made into a PDF.
import struct, zlib
big_png = os.path.join(work, "big.png")
with open(big_png, "wb") as f:
    side = 11000
    def chunk(kind, data):
        f.write(struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    f.write(b"\x89PNG\r\n\x1a\n")
    chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
    pack, idat = zlib.compressobj(6), bytearray()
    row = bytes((x * 7 + c * 50) & 0xff for x in range(side) for c in range(4))
    for y in range(side):
        idat += pack.compress(b"\x00" + row)
    idat += pack.flush()
    chunk(b"IDAT", bytes(idat))
    chunk(b"IEND", b"")
png_kib, _, png_dir = peak_of({"op": "fromImages", "inputs": [big_png], "pageSize": "fit"})
shutil.rmtree(png_dir)
decoded = 11000 * 11000 * 4
print(f"11,000 x 11,000 PNG to PDF: peak {png_kib / 1024:.1f} MiB, decoded picture "
      f"{decoded / 2**20:.1f} MiB, ratio {png_kib * 1024 / decoded:.2f}")

print(f"targets: PNG {png:.2f} <= 1, JPEG {jpg:.2f} <= 1, merge {max(merge_q, merge_m):.2f} <= 1.5 "
      f"(against the faster anchor), split {split:.2f} <= 1.5, probe {probe_ratio:.2f} <= 1, "
      f"memory PNG {memory['png']:.2f} and JPEG {memory['jpg']:.2f} <= 1.2; "
      f"reported: PNG bytes vs pdftoppm photos {photo_size:.2f}, text {manual_size:.2f}")
PY
