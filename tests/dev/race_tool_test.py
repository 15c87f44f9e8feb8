"""A link swapped in and out at the natural output names while jobs run: no output is ever
written through it, and every job is either done with a real output or failed honestly."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_maker  # noqa: E402

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")
ROUNDS = 10

# Creates and removes links at the names given, as fast as it can, until its standard input
# closes: even names point at the victim, odd ones at a file that must never come to exist.
RACER = r"""
import os, sys, threading
victim, absent, names = sys.argv[1], sys.argv[2], sys.argv[3:]
stop = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
print("racing", flush=True)
while not stop.is_set():
    for i, name in enumerate(names):
        try:
            os.symlink(victim if i % 2 == 0 else absent, name)
        except OSError:
            pass
        try:
            if os.path.islink(name):
                os.unlink(name)
        except OSError:
            pass
"""

HONEST_FAILURES = ("A file with the same name already exists in the output folder.",)


def events(lines):
    out = []
    for line in lines:
        item = json.loads(line)
        if "event" in item:
            out.append((item["event"], item["payload"]))
    return out


class LinkRace(unittest.TestCase):
    def test_no_output_goes_through_a_link_swapped_in_at_its_name(self):
        with tempfile.TemporaryDirectory() as d:
            pages = [pdf_maker.Page().text(72, 700, "Page %d of the report." % n) for n in (1, 2)]
            with open(os.path.join(d, "a.pdf"), "wb") as f:
                f.write(pdf_maker.build(pages))
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=16x16",
                            "-frames:v", "1", os.path.join(d, "dot.png")], check=True)
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                            "testsrc=s=64x48:r=10:d=1", "-c:v", "mpeg4",
                            os.path.join(d, "clip.mkv")], check=True)
            victim = os.path.join(d, "victim.txt")
            with open(victim, "w") as f:
                f.write("precious")
            absent = os.path.join(d, "created through a link")
            natural = ["a rotated.pdf", "a - 1.png", "a - 2.png", "dot.pdf", "a.docx", "clip.mp4",
                       "a rotated (1).pdf", "clip (1).mp4"]
            racer = subprocess.Popen(
                [sys.executable, "-c", RACER, victim, absent] + [os.path.join(d, n) for n in natural],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                self.assertEqual(racer.stdout.readline().strip(), "racing")
                self.done_jobs = 0
                for round_no in range(ROUNDS):
                    self.run_round(d, round_no)
                    with open(victim) as f:
                        self.assertEqual(f.read(), "precious")
                    self.assertFalse(os.path.lexists(absent))
                # The race is real only when jobs got through it too.
                self.assertGreater(self.done_jobs, 0)
            finally:
                racer.stdin.close()
                racer.wait(timeout=30)
                racer.stdout.close()

    def run_round(self, d, round_no):
        p = lambda name: os.path.join(d, name)  # noqa: E731
        pdf = lambda request: json.dumps({"request": request})  # noqa: E731
        calls = [
            "start_pdf", pdf({"op": "rotate", "input": p("a.pdf"), "degrees": 90}),
            "start_pdf", pdf({"op": "toImages", "input": p("a.pdf"), "format": "png", "dpi": 72}),
            "start_pdf", pdf({"op": "fromImages", "inputs": [p("dot.png")]}),
            "start_pdf", pdf({"op": "toWord", "input": p("a.pdf")}),
            "start_convert", json.dumps({"requests": [{"input": p("clip.mkv"), "target": "mp4"}]}),
        ]
        proc = subprocess.run([DEV, "invoke", "--data-dir", p("data")] + calls,
                              capture_output=True, text=True, timeout=120)
        done = [payload for name, payload in events(proc.stdout.splitlines())
                if name == "job://done"]
        made = []
        for job in done:
            with self.subTest(round=round_no, job=job):
                if job["status"] == "done":
                    out = job["output"]
                    self.assertFalse(os.path.islink(out), out)
                    self.assertTrue(os.path.isfile(out), out)
                    self.assertGreater(os.path.getsize(out), 0, out)
                    made.append(out)
                else:
                    self.assertEqual(job["status"], "failed", job)
                    self.assertIn(job["error"], HONEST_FAILURES)
        for name in os.listdir(d):
            self.assertFalse(name.startswith(".tarvolin-part-"), name)
        self.assertEqual(len(done), 5, proc.stderr)
        self.done_jobs += len(made)
        # The next round chooses the natural names again.
        for out in made:
            os.unlink(out)


if __name__ == "__main__":
    unittest.main()
