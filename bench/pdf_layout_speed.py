#!/usr/bin/env python3
"""Speed and peak memory of the PDF-to-text and PDF-to-Word jobs on a 113-page manual (R-intro
from the r-doc-pdf package), side by side with pdftotext and `mutool convert -F text`, and with
LibreOffice's PDF import writing DOCX. Reports the times, peak memory (`/usr/bin/time -v`), the
ratios against the targets (text no slower than pdftotext; Word at least 20x faster than
LibreOffice's import, under 200 MB) and the counts of paragraphs, headings, tables and pictures
in both Word files. Also writes a PNG of one converted page (our DOCX rendered by LibreOffice,
then pdftoppm) for review.

    bench/pdf_layout_speed.py [--build BUILD_DIR] [--cache DIR] [--runs N] [--out DIR]"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_layout_f1  # noqa: E402  (fetching the manuals)

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def timed(cmd, cwd=None):
    """Runs `cmd` under /usr/bin/time -v: (seconds, peak resident MB)."""
    run = subprocess.run(["/usr/bin/time", "-v"] + cmd, cwd=cwd, capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], run.stderr[-600:]))
    wall = re.search(r"Elapsed \(wall clock\) time .*: (?:(\d+):)?(\d+):(\d+\.\d+)", run.stderr)
    h, m, s = wall.groups()
    seconds = int(h or 0) * 3600 + int(m) * 60 + float(s)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    return seconds, peak / 1024, run.stdout


def docx_counts(path):
    with zipfile.ZipFile(path) as z:
        body = ET.fromstring(z.read("word/document.xml")).find(W + "body")
    paragraphs = [p for p in body.iter(W + "p") if "".join(t.text or "" for t in p.iter(W + "t")).strip()]
    styles = [s.get(W + "val") for s in body.iter(W + "pStyle")]
    return {
        "paragraphs": len(paragraphs),
        "headings": sum(1 for s in styles if s and re.fullmatch(r"Heading[1-3]", s)),
        "tables": len(list(body.iter(W + "tbl"))),
        "pictures": sum(1 for d in body.iter(W + "drawing")
                        if any(e.tag.endswith("}pic") for e in d.iter())),
        "text frames": len(list(body.iter(
            "{http://schemas.microsoft.com/office/word/2010/wordprocessingShape}txbx"))),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(pdf_layout_f1.ROOT, "build"))
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "tarvolin-bench-manuals"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "tarvolin-bench-out"))
    args = parser.parse_args()
    dev = os.path.join(args.build, "tarvolin-dev")
    package, inner, _ = pdf_layout_f1.MANUALS[0]
    pdf = pdf_layout_f1.fetch(package, inner, args.cache)
    os.makedirs(args.out, exist_ok=True)

    with tempfile.TemporaryDirectory() as work:
        def ours(op, fmt=None):
            folder = tempfile.mkdtemp(dir=work)
            copy = os.path.join(folder, "manual.pdf")
            shutil.copyfile(pdf, copy)
            request = {"op": op, "input": copy}
            if fmt:
                request["format"] = fmt
            seconds, peak, out = timed([dev, "invoke", "--data-dir", os.path.join(folder, "data"),
                                        "start_pdf", json.dumps({"request": request})])
            done = [json.loads(l)["payload"] for l in out.splitlines() if '"job://done"' in l]
            assert done and done[0]["status"] == "done", out[-400:]
            return seconds, peak, done[0]["output"]

        def pdftotext():
            return timed(["pdftotext", pdf, os.path.join(work, "ref.txt")])

        def mutool():
            return timed(["mutool", "convert", "-F", "text", "-o", os.path.join(work, "mu.txt"), pdf])

        def side_by_side(label, runners, runs):
            for run in runners.values():
                run()  # warm the caches
            results = {name: [] for name in runners}
            for _ in range(runs):
                for name, run in runners.items():
                    results[name].append(run()[:2])
            medians = {name: (statistics.median(t for t, _ in r), max(m for _, m in r))
                       for name, r in results.items()}
            print(label + ": " + ", ".join("%s %.3f s %.0f MB" % (n, t, m)
                                           for n, (t, m) in medians.items()))
            return medians

        text = side_by_side("PDF to text, %s" % os.path.basename(pdf), {
            "tarvolin": lambda: ours("toText", "txt"), "pdftotext": pdftotext, "mutool": mutool},
            args.runs)
        print("  ratio tarvolin / pdftotext %.3f (target <= 1), tarvolin / mutool %.3f" % (
            text["tarvolin"][0] / text["pdftotext"][0], text["tarvolin"][0] / text["mutool"][0]))

        word_s, word_mb, docx = ours("toWord")
        word_runs = [ours("toWord")[:2] for _ in range(args.runs)]
        word_s = statistics.median(t for t, _ in word_runs)
        word_mb = max(m for _, m in word_runs)
        profile = os.path.join(work, "lo-profile")
        lo_dir = os.path.join(work, "lo")
        lo_s, lo_mb, _ = timed(["soffice", "--headless", "-env:UserInstallation=file://" + profile,
                                "--infilter=writer_pdf_import", "--convert-to", "docx",
                                "--outdir", lo_dir, pdf])
        lo_docx = os.path.join(lo_dir, os.path.splitext(os.path.basename(pdf))[0] + ".docx")
        print("PDF to Word: tarvolin %.3f s %.0f MB, LibreOffice import %.1f s %.0f MB "
              "(one run, profile made on first use)" % (word_s, word_mb, lo_s, lo_mb))
        print("  LibreOffice / tarvolin %.1fx (target >= 20x); tarvolin peak %.0f MB (target < 200)"
              % (lo_s / word_s, word_mb))
        print("  counts, tarvolin: %s" % docx_counts(docx))
        print("  counts, LibreOffice: %s" % docx_counts(lo_docx))

        # One page of 50,000 glyphs against 50 pages of 1,000: the analysis must not grow
        # faster than the glyphs. Words of text, and a grid of 20 columns (every line a table
        # attempt that fails on the column count).
        sys.path.insert(0, os.path.join(pdf_layout_f1.ROOT, "tests", "dev"))
        import pdf_maker

        def made(name, pages):
            path = os.path.join(work, name + ".pdf")
            with open(path, "wb") as f:
                f.write(pdf_maker.build(pages))
            return path

        def text_page(lines, height):
            page = pdf_maker.Page(612, height)
            for r in range(lines):
                page.text(20, height - 10 - r * 5, " ".join(["abcdefghi"] * 10), 4)
            return page

        def grid_page(lines, height):
            page = pdf_maker.Page(500, height)
            for r in range(lines):
                for c in range(20):
                    page.text(10 + c * 20, height - 10 - r * 5, "x" * 5 if c == 0 else "x", 2)
            return page

        for kind, maker, per_line in (("text", text_page, 100), ("grid", grid_page, 24)):
            one = made(kind + "-one", [maker(50000 // per_line, 50000 // per_line * 5 + 20)])
            fifty = made(kind + "-fifty", [maker(1000 // per_line, 1000 // per_line * 5 + 20)
                                           for _ in range(50)])
            times = {}
            for label, path in (("one page of 50,000 glyphs", one), ("50 pages of 1,000", fifty)):
                pdf = path
                times[label] = statistics.median(ours("toText", "txt")[0] for _ in range(3))
            print("Crowded page (%s): %s; ratio %.1f" % (kind, ", ".join(
                "%s %.3f s" % kv for kv in times.items()),
                times["one page of 50,000 glyphs"] / times["50 pages of 1,000"]))
        pdf = pdf_layout_f1.fetch(package, inner, args.cache)

        # One converted page for review: our DOCX as LibreOffice lays it out.
        shutil.copyfile(docx, os.path.join(args.out, "R-intro.docx"))
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile,
                        "--convert-to", "pdf", "--outdir", args.out,
                        os.path.join(args.out, "R-intro.docx")], check=True, capture_output=True)
        subprocess.run(["pdftoppm", "-f", "8", "-l", "8", "-r", "80", "-png", "-singlefile",
                        os.path.join(args.out, "R-intro.pdf"),
                        os.path.join(args.out, "R-intro-docx-page")], check=True)
        print("  screenshot: %s" % os.path.join(args.out, "R-intro-docx-page.png"))


if __name__ == "__main__":
    main()
