"""scripts/fetch-pdfium: the wheel is checked against the pinned SHA-256 before anything is
extracted; a wrong pin stops it with a clear message and installs nothing. The wheel's licence
texts come along, for the package to ship."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "fetch-pdfium")
PIN = os.path.join(ROOT, "third_party", "pdfium.sha256")


class FetchPdfium(unittest.TestCase):
    def fetch(self, pin_text):
        with tempfile.TemporaryDirectory() as tmp:
            pin = os.path.join(tmp, "pin")
            with open(pin, "w") as f:
                f.write(pin_text)
            dest = os.path.join(tmp, "pdfium")
            proc = subprocess.run(["bash", SCRIPT, pin, dest], capture_output=True, text=True,
                                  timeout=300)
            return proc, os.path.exists(os.path.join(dest, "libpdfium.so")), sorted(
                os.path.relpath(os.path.join(d, f), dest)
                for d, _, files in os.walk(os.path.join(dest, "licenses")) for f in files)

    def test_the_committed_pin_installs_the_library(self):
        with open(PIN) as f:
            proc, installed, licenses = self.fetch(f.read())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(installed)
        for text in ("licenses/LICENSES/BSD-3-Clause.txt", "licenses/LICENSES/Apache-2.0.txt",
                     "licenses/BUILD_LICENSES/pdfium.txt", "licenses/BUILD_LICENSES/freetype.txt"):
            self.assertIn(text, licenses)

    def test_a_wrong_hash_installs_nothing(self):
        with open(PIN) as f:
            sha, wheel = f.read().split()
        wrong = ("0" if sha[0] != "0" else "1") + sha[1:]
        proc, installed, licenses = self.fetch(wrong + "  " + wheel + "\n")
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("PDFium was not installed", proc.stderr)
        self.assertIn(wrong, proc.stderr)
        self.assertFalse(installed)
        self.assertEqual(licenses, [])


if __name__ == "__main__":
    unittest.main()
