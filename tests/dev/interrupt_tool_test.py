"""The developer tool ended mid-job: killed (SIGKILL), no file stands under a final name that is
not complete, and the next start leaves no temporary behind; asked to stop (SIGTERM), the jobs
are cancelled before it exits, their ends say so, and nothing partial stays; started a second
time on the same data folder meanwhile, it leaves the running job alone."""

import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_maker  # noqa: E402

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")
MARKER = ".tarvolin-part-"


def complete(path):
    """Whether a finished output is whole, by a reader of its kind."""
    if path.endswith(".pdf"):
        return subprocess.run(["qpdf", "--check", path], capture_output=True).returncode == 0
    if path.endswith(".png"):
        with open(path, "rb") as f:
            data = f.read()
        return data.startswith(b"\x89PNG") and data.endswith(b"IEND\xaeB`\x82")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                            "-of", "csv=p=0", path], capture_output=True, text=True)
    return probe.returncode == 0 and probe.stdout.strip() not in ("", "N/A")


class Tool:
    """A running `tarvolin-dev invoke` whose output lines are read as they come."""

    def __init__(self, data, calls):
        self.proc = subprocess.Popen([DEV, "invoke", "--data-dir", data] + calls,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def close(self):
        """Kills it if it still runs and lets go of its output."""
        self.proc.kill()
        self.proc.wait()
        self.reader.join()
        self.proc.stdout.close()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))
        self.lines.put(None)

    def wait_for(self, condition, timeout=60):
        """Reads lines until `condition` holds (checked after each line and every 50 ms)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            try:
                item = self.lines.get(timeout=0.05)
            except queue.Empty:
                continue
            if item is None:
                return condition()
            self.seen.append(item)
        return False

    def events(self, name):
        return [i["payload"] for i in self.seen if i.get("event") == name]


class Interrupted(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=60",
                        "-c:v", "mpeg4", "-q:v", "10", os.path.join(d, "clip.mkv")], check=True)
        many = [pdf_maker.Page().text(72, 700, "Page %d" % n) for n in range(1, 901)]
        with open(os.path.join(d, "many.pdf"), "wb") as f:
            f.write(pdf_maker.build(many))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def cases(self, out):
        d = self.tmp.name
        pdf = lambda request: ["start_pdf", json.dumps({"request": request})]  # noqa: E731
        in_out = lambda *names: lambda: any(  # noqa: E731
            os.path.exists(os.path.join(out, n)) for n in names)
        return [
            ("conversion", ["start_convert", json.dumps(
                {"requests": [{"input": os.path.join(d, "clip.mkv"), "target": "webm"}]})],
             lambda: any(n.startswith(MARKER) for n in os.listdir(out))),
            ("merge", pdf({"op": "merge", "inputs": [os.path.join(d, "many.pdf")] * 40}), None),
            ("split", pdf({"op": "split", "input": os.path.join(d, "many.pdf")}),
             in_out("many (page 1).pdf")),
            ("toImages", pdf({"op": "toImages", "input": os.path.join(d, "many.pdf"),
                              "format": "png", "dpi": 300}),
             in_out("many - 001.png")),
        ]

    def case_names(self):
        return [c[0] for c in self.cases(self.tmp.name)]

    def case(self, what, out):
        """The calls and the mid-job condition of the case `what`, writing into `out`."""
        return dict((c[0], c[1:]) for c in self.cases(out))[what]

    def stored_statuses(self, data):
        rc = subprocess.run([DEV, "invoke", "--data-dir", data, "list_jobs"],
                            capture_output=True, text=True, timeout=60)
        return [j["status"] for j in json.loads(rc.stdout.splitlines()[0])["reply"]]

    def start(self, out, calls):
        data = os.path.join(out, "data")
        settings = ["save_settings", json.dumps({"settings": {"outputDir": out}})]
        tool = Tool(data, settings + calls)
        return tool, data

    def running(self, tool, mid_job):
        self.assertTrue(tool.wait_for(lambda: tool.events("job://status")), "the job never ran")
        if mid_job:
            self.assertTrue(tool.wait_for(mid_job), "the job never got to its middle")
        self.assertEqual(tool.events("job://done"), [], "the job ended before it was interrupted")

    def test_killed_mid_job_leaves_only_whole_files_and_the_next_start_no_temporary(self):
        for what in self.case_names():
            with self.subTest(job=what), tempfile.TemporaryDirectory() as out:
                calls, mid_job = self.case(what, out)
                tool, data = self.start(out, calls)
                try:
                    self.running(tool, mid_job)
                finally:
                    tool.close()
                for name in os.listdir(out):
                    if name != "data" and not name.startswith(MARKER):
                        self.assertTrue(complete(os.path.join(out, name)), name)
                self.assertEqual(self.stored_statuses(data), ["cancelled"])
                self.assertEqual([n for n in os.listdir(out) if n.startswith(MARKER)], [])

    def test_a_second_start_leaves_a_running_job_alone(self):
        """Another start on the same data folder while a job runs (a second window, any tool
        call) neither marks the job cancelled nor takes its temporary: the job ends done."""
        for what in ("conversion", "split"):
            with self.subTest(job=what), tempfile.TemporaryDirectory() as out:
                calls, mid_job = self.case(what, out)
                tool, data = self.start(out, calls)
                try:
                    self.running(tool, mid_job)
                    before = {n for n in os.listdir(out) if n.startswith(MARKER)}
                    self.assertEqual(self.stored_statuses(data), ["running"])
                    if what == "conversion":  # one temporary for the whole run
                        self.assertEqual(before & set(os.listdir(out)), before)
                    self.assertTrue(tool.wait_for(lambda: tool.events("job://done"), timeout=300),
                                    "the job never ended")
                    self.assertEqual(tool.proc.wait(timeout=60), 0)
                finally:
                    tool.close()
                done = tool.events("job://done")
                self.assertEqual([(e["status"], e["error"]) for e in done], [("done", None)])
                self.assertEqual(self.stored_statuses(data), ["done"])
                self.assertEqual([n for n in os.listdir(out) if n.startswith(MARKER)], [])

    def test_sigterm_cancels_the_jobs_before_the_tool_exits(self):
        for what in self.case_names():
            with self.subTest(job=what), tempfile.TemporaryDirectory() as out:
                calls, mid_job = self.case(what, out)
                tool, data = self.start(out, calls)
                try:
                    self.running(tool, mid_job)
                    tool.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(tool.proc.wait(timeout=30), 128 + signal.SIGTERM)
                finally:
                    tool.close()
                tool.wait_for(lambda: False, timeout=1)
                self.assertEqual([e["status"] for e in tool.events("job://done")], ["cancelled"])
                self.assertEqual(sorted(os.listdir(out)), ["data"])
                self.assertEqual(self.stored_statuses(data), ["cancelled"])


if __name__ == "__main__":
    unittest.main()
