#!/usr/bin/env python3
"""Differential check of the PDF-to-text, web-page and Word outputs of two builds: an anchor (for
example the commit before a change to the layout analysis) and the build under test, on the
manuals of pdf_layout_f1.py, the real PDFs of tests/pdf/real_pdfs_test.py and the sample document
of the end-to-end tests. Prints, per document and output, whether the two agree byte for byte, and
where the web pages differ, which pages (counted by their page breaks) do.

    bench/pdf_layout_same.py --anchor ANCHOR_BUILD_DIR [--build BUILD_DIR] [--cache DIR]"""

import argparse
import os
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "dev"))
import pdf_layout_f1  # noqa: E402
import pdf_layout_tool_test  # noqa: E402
import pdf_maker  # noqa: E402

REAL = [
    ("gnuplot-doc", "usr/share/doc/gnuplot/gnuplot.pdf", ""),
    ("expeyes-doc-en", "usr/share/expeyes/doc/en-eyes.pdf", ""),
    ("camlidl-doc", "usr/share/doc/camlidl/camlidl-1.04.doc.pdf", ""),
]


def outputs(dev, pdf, work):
    """The txt, html and Word document body that `dev` makes of `pdf`."""
    pdf_layout_tool_test.DEV = dev
    got = {}
    for op, fmt in (("toText", "txt"), ("toText", "html"), ("toWord", None)):
        folder = tempfile.mkdtemp(dir=work)
        copy = os.path.join(folder, os.path.basename(pdf))
        subprocess.run(["cp", pdf, copy], check=True)
        done, _ = pdf_layout_tool_test.convert(copy, op, fmt)
        if done["status"] != "done":
            got[fmt or "docx"] = ("failed: " + str(done)).encode()
            continue
        if op == "toWord":
            with zipfile.ZipFile(done["output"]) as z:
                got["docx"] = z.read("word/document.xml")
        else:
            with open(done["output"], "rb") as f:
                got[fmt] = f.read()
    return got


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--anchor", required=True)
    parser.add_argument("--build", default=os.path.join(pdf_layout_f1.ROOT, "build"))
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "tarvolin-bench-manuals"))
    args = parser.parse_args()
    differing = 0
    with tempfile.TemporaryDirectory() as work:
        sample = os.path.join(work, "sample.pdf")
        with open(sample, "wb") as f:
            f.write(pdf_maker.build(pdf_layout_tool_test.sample_pages()))
        pdfs = [sample] + [pdf_layout_f1.fetch(p, inner, args.cache)
                           for p, inner, _ in pdf_layout_f1.MANUALS + REAL]
        for pdf in pdfs:
            a = outputs(os.path.join(args.anchor, "tarvolin-dev"), pdf, work)
            b = outputs(os.path.join(args.build, "tarvolin-dev"), pdf, work)
            for kind in ("txt", "html", "docx"):
                if a[kind] == b[kind]:
                    print("%s %s: same" % (os.path.basename(pdf), kind))
                    continue
                differing += 1
                pages = ""
                if kind == "html":
                    pa, pb = a[kind].split(b"<hr>\n"), b[kind].split(b"<hr>\n")
                    pages = " on pages " + ",".join(
                        str(i + 1) for i in range(max(len(pa), len(pb)))
                        if i >= len(pa) or i >= len(pb) or pa[i] != pb[i])
                print("%s %s: DIFFERS%s" % (os.path.basename(pdf), kind, pages))
    print("%d outputs differ" % differing)
    return 0


if __name__ == "__main__":
    sys.exit(main())
