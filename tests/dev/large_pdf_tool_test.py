"""A PDF saved past 2 GiB through the real engine: its cross-reference table must be whole, so
that `qpdf --check` passes without having to rebuild it.

By hand, TARVOLIN_LARGE_PDF_COPIES=35 merges enough copies to put objects past 10,000,000,000
bytes, where the table becomes a cross-reference stream: about 11 GB of disk and as much memory
for the engine, so it is never part of the suite."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
import zlib

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")
# One page drawing a 300 MB picture: ten of them merged put the last objects past 2 GiB.
WIDTH, HEIGHT = 10000, 30000
COPIES = int(os.environ.get("TARVOLIN_LARGE_PDF_COPIES", "10"))
# The largest offset a classic table's entry holds.
LARGEST_CLASSIC_OFFSET = 9_999_999_999


def write_large_pdf(path):
    size = WIDTH * HEIGHT
    content = b"q 612 0 0 792 0 0 cm /Im1 Do Q"
    bodies = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]"
        b" /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
    ]
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n")
        offsets = []
        for number, body in enumerate(bodies, 1):
            offsets.append(f.tell())
            f.write(b"%d 0 obj\n%s\nendobj\n" % (number, body))
        offsets.append(f.tell())
        # Deflated without compression: the engine copies a filtered stream as it is (one left
        # unfiltered it would deflate down to nothing), and qpdf can still decode it.
        store, block, stored = zlib.compressobj(0), bytes(range(256)) * 4096, []
        for start in range(0, size, len(block)):
            stored.append(store.compress(block[:size - start]))
        stored.append(store.flush())
        f.write(b"5 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d"
                b" /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length %d"
                b" >>\nstream\n" % (WIDTH, HEIGHT, sum(map(len, stored))))
        f.writelines(stored)
        f.write(b"\nendstream\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 6\n0000000000 65535 f \n")
        f.write(b"".join(b"%010d 00000 n \n" % offset for offset in offsets))
        f.write(b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)


class LargePdf(unittest.TestCase):
    def test_a_merge_past_2_gib_has_a_whole_cross_reference_table(self):
        if shutil.which("qpdf") is None:
            self.fail("qpdf is not installed (scripts/deps installs it): the saved file cannot "
                      "be checked")
        with tempfile.TemporaryDirectory(dir="/tmp") as d:
            source = os.path.join(d, "picture.pdf")
            write_large_pdf(source)
            out = os.path.join(d, "out")
            os.mkdir(out)
            settings = json.dumps({"settings": {"outputDir": out}})
            request = json.dumps({"request": {"op": "merge", "inputs": [source] * COPIES}})
            run = subprocess.run([DEV, "invoke", "--data-dir", os.path.join(d, "data"),
                                  "save_settings", settings, "start_pdf", request],
                                 capture_output=True, text=True, timeout=24 * COPIES)
            done = [json.loads(line)["payload"] for line in run.stdout.splitlines()
                    if json.loads(line).get("event") == "job://done"]
            self.assertEqual([(e["status"], e["error"]) for e in done], [("done", None)],
                             run.stdout[-800:] + run.stderr[-800:])
            os.remove(source)
            made = os.listdir(out)
            self.assertEqual(len(made), 1, made)
            merged = os.path.join(out, made[0])
            size = os.path.getsize(merged)
            self.assertGreater(size, 2**31 - 1)
            with open(merged, "rb") as f:
                f.seek(size - 4096)
                end = f.read()
            # Offsets that fit ten digits stay in a classic table; the last copy's picture starts
            # little more than its own bytes before the end, and once that is past ten digits the
            # offsets are in a cross-reference stream.
            stream = b"/Type/XRef" in end
            if size <= LARGEST_CLASSIC_OFFSET:
                self.assertFalse(stream, end[-300:])
            if size - WIDTH * HEIGHT * 101 // 100 > LARGEST_CLASSIC_OFFSET:
                self.assertTrue(stream, end[-300:])
            check = subprocess.run(["qpdf", "--check", merged], capture_output=True, text=True)
            print("%d bytes; qpdf --check:\n%s%s"
                  % (size, check.stdout[-800:], check.stderr[-800:]))
            self.assertEqual(check.returncode, 0, check.stdout[-800:] + check.stderr[-800:])
            self.assertNotIn("WARNING", check.stdout + check.stderr)


if __name__ == "__main__":
    unittest.main()
