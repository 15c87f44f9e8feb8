#!/usr/bin/env bash
# The PDF tools against their anchors on the same real PDFs (fetched from Debian packages with
# apt-get download), one job at a time and single-threaded like the anchors:
#   PNG pages at 150 dpi      vs mutool draw          (target: ratio <= 1.0)
#   JPEG pages at 150 dpi     vs pdftoppm -jpeg       (target: ratio <= 1.0)
#   merging ten PDFs          vs qpdf and mutool merge (target: <= 1.5 x the faster)
#   splitting into pages      vs qpdf --split-pages   (target: <= 1.5)
#   probing a long reference  vs pdfinfo              (target: <= 1.0)
#   peak memory rendering 600 pages vs 10 pages (/usr/bin/time -v; target: <= 1.2)
# Our times include starting tarvolin-dev and its database.
#   bench/pdf_tools.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

(cd "$work" && apt-get download -qq gnuplot-doc expeyes-doc-en >/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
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

def peak_kib(path):
    _, err = ours({"op": "toImages", "input": path, "format": "jpg"}, wrapper=("/usr/bin/time", "-v"))
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))
big, small = peak_kib(inp("six-hundred.pdf")), peak_kib(inp("ten.pdf"))
print(f"peak memory rendering: 600 pages {big} KiB, 10 pages {small} KiB, ratio {big / small:.3f}")
print(f"targets: PNG {png:.2f} <= 1, JPEG {jpg:.2f} <= 1, merge {max(merge_q, merge_m):.2f} <= 1.5 "
      f"(against the faster anchor), split {split:.2f} <= 1.5, probe {probe_ratio:.2f} <= 1, "
      f"memory {big / small:.2f} <= 1.2")
PY
