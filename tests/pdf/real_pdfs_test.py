"""Real PDFs that Debian packages ship: page counts agree with pdfinfo, and every operation's
output passes qpdf --check. The packages are fetched with apt-get download into a temporary
folder; a failed download fails the test."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")
EXE_DIR = os.path.dirname(os.path.abspath(DEV))

# A long manual, a picture-heavy manual with screenshots, and a short typeset document.
PACKAGES = {
    "gnuplot-doc": "usr/share/doc/gnuplot/gnuplot.pdf",
    "expeyes-doc-en": "usr/share/expeyes/doc/en-eyes.pdf",
    "camlidl-doc": "usr/share/doc/camlidl/camlidl-1.04.doc.pdf",
}


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=600, **kwargs)


def fetch_pdfs(folder):
    got = run(["apt-get", "download"] + list(PACKAGES), cwd=folder)
    if got.returncode != 0:
        raise RuntimeError("apt-get download failed: " + got.stderr)
    pdfs = []
    for name in os.listdir(folder):
        if name.endswith(".deb"):
            run(["dpkg-deb", "-x", os.path.join(folder, name), os.path.join(folder, "root")])
    for package, path in PACKAGES.items():
        source = os.path.join(folder, "root", path)
        if not os.path.isfile(source):
            raise RuntimeError(package + " no longer ships " + path)
        target = os.path.join(folder, os.path.basename(path))
        shutil.copy(source, target)
        pdfs.append(target)
    return pdfs


def pdfinfo_pages(path):
    out = run(["pdfinfo", path])
    if out.returncode != 0:
        raise RuntimeError("pdfinfo failed on " + path)
    return int(re.search(r"^Pages:\s+(\d+)", out.stdout, re.M).group(1))


def invoke(data_dir, *args):
    proc = run([DEV, "invoke", "--data-dir", data_dir, "--exe-dir", EXE_DIR] + list(args))
    lines = [json.loads(line) for line in proc.stdout.splitlines()]
    replies = [line for line in lines if "command" in line]
    done = [line["payload"] for line in lines if line.get("event") == "job://done"]
    return replies, done


class RealPdfs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tarvolin-real-pdfs-")
        os.chmod(cls.tmp, 0o755)  # apt's download user must be able to write here
        cls.pdfs = fetch_pdfs(cls.tmp)
        cls.data = os.path.join(cls.tmp, "data")
        os.mkdir(cls.data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def out_folder(self, name):
        folder = os.path.join(self.tmp, name)
        os.mkdir(folder)
        settings = {"settings": {"outputDir": folder, "maxParallel": 2}}
        invoke(self.data, "save_settings", json.dumps(settings))
        return folder

    def test_page_counts_agree_with_pdfinfo(self):
        replies, _ = invoke(self.data, "probe_pdfs", json.dumps({"paths": self.pdfs}))
        entries = replies[0]["reply"]
        for pdf, entry in zip(self.pdfs, entries):
            with self.subTest(pdf=os.path.basename(pdf)):
                self.assertIsNone(entry["error"])
                self.assertEqual(entry["info"]["pages"], pdfinfo_pages(pdf))
                self.assertEqual(entry["info"]["sizeBytes"], os.path.getsize(pdf))

    def test_every_page_operation_writes_sound_pdfs(self):
        folder = self.out_folder("pages")
        long_manual, pictures, short = self.pdfs
        requests = [
            {"op": "merge", "inputs": self.pdfs},
            {"op": "split", "input": long_manual, "ranges": "1-3, 5, 10-"},
            {"op": "split", "input": short},
            {"op": "rotate", "input": pictures, "degrees": 90, "pages": "1-2"},
            {"op": "rotate", "input": long_manual, "degrees": 270},
        ]
        args = []
        for request in requests:
            args += ["start_pdf", json.dumps({"request": request})]
        replies, done = invoke(self.data, *args)
        for reply in replies:
            self.assertIn("reply", reply, reply)
        self.assertEqual(len(done), len(requests))
        for payload in done:
            self.assertEqual(payload["status"], "done", payload)
        outputs = sorted(os.listdir(folder))
        self.assertGreater(len(outputs), 5)
        for name in outputs:
            with self.subTest(output=name):
                path = os.path.join(folder, name)
                check = run(["qpdf", "--check", path])
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                self.assertIn("PDF version:     1.7", run(["pdfinfo", path]).stdout)
        merged = [n for n in outputs if n.endswith(" merged.pdf")][0]
        self.assertEqual(pdfinfo_pages(os.path.join(folder, merged)),
                         sum(pdfinfo_pages(p) for p in self.pdfs))

    def test_page_images_and_back_to_pdf(self):
        folder = self.out_folder("images")
        short = self.pdfs[2]
        replies, done = invoke(self.data, "start_pdf", json.dumps(
            {"request": {"op": "toImages", "input": short, "format": "png", "dpi": 72}}))
        self.assertEqual(done[0]["status"], "done", done)
        images = sorted(os.path.join(folder, n) for n in os.listdir(folder))
        self.assertEqual(len(images), pdfinfo_pages(short))
        for image in images:
            ident = run(["identify", "-format", "%w %h", image])
            self.assertEqual(ident.returncode, 0, ident.stderr)
        replies, done = invoke(self.data, "start_pdf", json.dumps(
            {"request": {"op": "fromImages", "inputs": images[:5], "pageSize": "a4"}}))
        self.assertEqual(done[0]["status"], "done", done)
        rebuilt = done[0]["output"]
        self.assertEqual(run(["qpdf", "--check", rebuilt]).returncode, 0)
        self.assertEqual(pdfinfo_pages(rebuilt), 5)


if __name__ == "__main__":
    unittest.main()
