"""A developer tool killed with SIGKILL mid-conversion leaves no FFmpeg running behind it."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import orphans  # noqa: E402

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")


class KilledMidConversion(unittest.TestCase):
    def test_no_ffmpeg_outlives_the_killed_tool(self):
        with tempfile.TemporaryDirectory() as d:
            # Long enough that every conversion below still runs when the tool is killed.
            clip = os.path.join(d, "clip.mkv")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                            "testsrc2=s=320x180:r=25:d=60", "-f", "lavfi", "-i", "sine=d=60",
                            "-c:v", "mpeg4", "-q:v", "10", "-c:a", "mp2", clip], check=True)
            out = os.path.join(d, "out")
            os.mkdir(out)
            settings = {"settings": {"outputDir": out, "maxParallel": 2}}
            requests = [{"input": clip, "target": t} for t in ("webm", "mp4", "mkv")]
            tool = subprocess.Popen(
                [DEV, "invoke", "--data-dir", os.path.join(d, "data"), "save_settings",
                 json.dumps(settings), "start_convert", json.dumps({"requests": requests})],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                # Two conversions under way (the limit is 2), the third still queued.
                tools = orphans.wait_for_tools(tool.pid, count=2, timeout=60, names=("ffmpeg",))
                left = orphans.kill_host_and_check(tool.pid, tools, within=1.0)
            finally:
                tool.kill()
                tool.wait()
            self.assertEqual(left, [], "still running a second after the tool was killed")


if __name__ == "__main__":
    unittest.main()
