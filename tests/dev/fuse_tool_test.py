"""Output folders on a FUSE file system that neither renames without replacing nor makes hard
links (exFAT through exfat-fuse): every kind of job still finishes done with whole files under
their final names, leaves no temporary or placeholder behind, and never replaces a file that is
already there."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_maker  # noqa: E402
from interrupt_tool_test import MARKER, complete  # noqa: E402

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("the FUSE folder needs `%s` (exfatprogs, exfat-fuse, a loop device, "
                           "root), which failed: %s" % (" ".join(command), done.stdout + done.stderr))
    return done.stdout.strip()


class FuseOutputFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        image = os.path.join(d, "exfat.img")
        with open(image, "wb") as f:
            f.truncate(64 * 1024 * 1024)
        run("mkfs.exfat", image)
        cls.device = run("losetup", "--find", "--show", image)
        cls.out = os.path.join(d, "mnt")
        os.mkdir(cls.out)
        try:
            run("mount.exfat-fuse", cls.device, cls.out)
        except Exception:
            subprocess.run(["losetup", "-d", cls.device])
            raise
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2",
                        "-c:v", "mpeg4", os.path.join(d, "clip.mkv")], check=True)
        pages = [pdf_maker.Page().text(72, 700, "Page %d" % n) for n in range(1, 4)]
        with open(os.path.join(d, "doc.pdf"), "wb") as f:
            f.write(pdf_maker.build(pages))

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["umount", cls.out])
        subprocess.run(["losetup", "-d", cls.device])
        cls.tmp.cleanup()

    def invoke(self, *calls):
        data = os.path.join(self.tmp.name, "data")
        settings = ["save_settings", json.dumps({"settings": {"outputDir": self.out}})]
        done = subprocess.run([DEV, "invoke", "--data-dir", data] + settings + list(calls),
                              capture_output=True, text=True, timeout=120)
        lines = [json.loads(line) for line in done.stdout.splitlines()]
        return [item["payload"] for item in lines if item.get("event") == "job://done"]

    def read(self, name):
        with open(os.path.join(self.out, name), "rb") as f:
            return f.read()

    def test_every_kind_of_job_names_its_outputs_without_replacing(self):
        d = self.tmp.name
        pdf = lambda request: ["start_pdf", json.dumps({"request": request})]  # noqa: E731
        cases = [
            ("conversion", ["start_convert", json.dumps(
                {"requests": [{"input": os.path.join(d, "clip.mkv"), "target": "mp4"}]})],
             1),
            ("rotate", pdf({"op": "rotate", "input": os.path.join(d, "doc.pdf"), "degrees": 90}),
             1),
            ("toImages", pdf({"op": "toImages", "input": os.path.join(d, "doc.pdf"),
                              "format": "png", "dpi": 36}),
             3),
        ]
        for what, calls, count in cases:
            with self.subTest(job=what):
                before = set(os.listdir(self.out))
                done = self.invoke(*calls)
                self.assertEqual([(e["status"], e["error"]) for e in done], [("done", None)])
                made = sorted(set(os.listdir(self.out)) - before)
                self.assertEqual(len(made), count, made)
                for name in made:
                    self.assertTrue(complete(os.path.join(self.out, name)), name)
                self.assertEqual(os.path.join(self.out, made[0]), done[0]["output"])
                # The same job again finds its first choice of name taken and picks another,
                # leaving the first file as it was.
                first = {n: self.read(n) for n in made}
                again = self.invoke(*calls)
                self.assertEqual([e["status"] for e in again], ["done"])
                for name, content in first.items():
                    self.assertEqual(self.read(name), content, name)
        self.assertEqual([n for n in os.listdir(self.out) if n.startswith(MARKER)], [])


if __name__ == "__main__":
    unittest.main()
