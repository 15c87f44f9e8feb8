#!/usr/bin/env python3
"""Speed of the PDF-to-text job on every manual of pdf_layout_f1.py, side by side with pdftotext
(and, with --anchor, with another build of ours, for example the commit before a change). The
programs run in turn on each document, RUNS times after one warm-up run; the report gives each
one's median wall time and the ratio against pdftotext (target: no slower, ratio <= 1).

It also gives the engine floor: the median time of only the engine calls every text job must
make, one after another under the engine lock (open the document, then load each page and its
text page), measured inside this script on the build's own engine library. No job can be
faster than its floor plus the program's start (timed as well); a floor near or above
pdftotext's whole run shows where the target is out of reach.

    bench/pdf_text_speed.py [--build BUILD_DIR] [--anchor ANCHOR_BUILD_DIR] [--runs N]"""

import argparse
import ctypes
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_layout_f1  # noqa: E402  (fetching the manuals)


def wall(cmd):
    start = time.perf_counter()
    run = subprocess.run(cmd, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if run.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], run.stderr[-600:]))
    return seconds, run.stdout


def start_only(dev):
    """The wall time of our program doing nothing but start, read the settings and end."""
    with tempfile.TemporaryDirectory() as folder:
        return wall([dev, "invoke", "--data-dir", os.path.join(folder, "data"),
                     "get_settings", "{}"])[0]


class EngineFloor:
    """The build's engine library, loaded into this process to time the calls a text job needs."""

    def __init__(self, build):
        lib = ctypes.CDLL(os.path.join(build, "libpdfium.so"))
        lib.FPDF_InitLibrary()
        lib.FPDF_LoadDocument.restype = ctypes.c_void_p
        lib.FPDF_LoadDocument.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.FPDF_GetPageCount.argtypes = [ctypes.c_void_p]
        lib.FPDF_LoadPage.restype = ctypes.c_void_p
        lib.FPDF_LoadPage.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.FPDFText_LoadPage.restype = ctypes.c_void_p
        lib.FPDFText_LoadPage.argtypes = [ctypes.c_void_p]
        for name in ("FPDFText_ClosePage", "FPDF_ClosePage", "FPDF_CloseDocument"):
            getattr(lib, name).argtypes = [ctypes.c_void_p]
        self.lib = lib

    def seconds(self, pdf):
        lib = self.lib
        start = time.perf_counter()
        document = lib.FPDF_LoadDocument(pdf.encode(), None)
        if not document:
            raise RuntimeError("the engine cannot open " + pdf)
        for k in range(lib.FPDF_GetPageCount(document)):
            page = lib.FPDF_LoadPage(document, k)
            if page:
                text = lib.FPDFText_LoadPage(page)
                if text:
                    lib.FPDFText_ClosePage(text)
                lib.FPDF_ClosePage(page)
        lib.FPDF_CloseDocument(document)
        return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(pdf_layout_f1.ROOT, "build"))
    parser.add_argument("--anchor")
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "tarvolin-bench-manuals"))
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    builds = {"tarvolin": os.path.join(args.build, "tarvolin-dev")}
    if args.anchor:
        builds["anchor"] = os.path.join(args.anchor, "tarvolin-dev")
    slower = 0
    floor = EngineFloor(args.build)
    with tempfile.TemporaryDirectory() as work:
        for package, inner, _ in pdf_layout_f1.MANUALS:
            pdf = pdf_layout_f1.fetch(package, inner, args.cache)

            def ours(dev):
                folder = tempfile.mkdtemp(dir=work)
                copy = os.path.join(folder, os.path.basename(pdf))
                shutil.copyfile(pdf, copy)
                request = {"request": {"op": "toText", "input": copy, "format": "txt"}}
                seconds, out = wall([dev, "invoke", "--data-dir", os.path.join(folder, "data"),
                                     "start_pdf", json.dumps(request)])
                if '"status":"done"' not in out.replace(" ", ""):
                    raise RuntimeError("conversion failed: " + out[-400:])
                shutil.rmtree(folder)
                return seconds

            runners = {name: (lambda dev=dev: ours(dev)) for name, dev in builds.items()}
            runners["pdftotext"] = lambda: wall(["pdftotext", pdf,
                                                 os.path.join(work, "ref.txt")])[0]
            runners["engine floor"] = lambda: floor.seconds(pdf)
            runners["program start"] = lambda: start_only(builds["tarvolin"])
            for run in runners.values():
                run()
            times = {name: [] for name in runners}
            for _ in range(args.runs):
                for name, run in runners.items():
                    times[name].append(run())
            medians = {name: statistics.median(t) for name, t in times.items()}
            ratios = {name: medians[name] / medians["pdftotext"]
                      for name in list(builds) + ["engine floor"]}
            slower += ratios["tarvolin"] > 1
            print("%s: %s; %s" % (
                os.path.basename(pdf),
                ", ".join("%s %.3f s" % kv for kv in medians.items()),
                ", ".join("%s / pdftotext %.2f" % kv for kv in ratios.items())))
    print("%d of %d manuals slower than pdftotext" % (slower, len(pdf_layout_f1.MANUALS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
