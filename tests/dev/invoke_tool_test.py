"""`tarvolin-dev invoke`: one JSON object per line, exit codes, and the data folder."""

import json
import os
import subprocess
import tempfile
import unittest

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")

DEFAULTS = ('{"outputDir":null,"defaultQuality":"balanced","maxParallel":2,'
            '"theme":"system","revealWhenDone":false}')


def invoke(*args, data_dir=None, exe_dir=None, env=None):
    cmd = [DEV, "invoke"]
    if data_dir is not None:
        cmd += ["--data-dir", data_dir]
    if exe_dir is not None:
        cmd += ["--exe-dir", exe_dir]
    proc = subprocess.run(cmd + list(args), capture_output=True, text=True, timeout=120, env=env)
    return proc.returncode, proc.stdout.splitlines(), proc.stderr


class InvokeOutputs(unittest.TestCase):
    def test_replies_and_errors_print_exact_lines(self):
        cases = [
            (["list_jobs"], 0, '{"command":"list_jobs","reply":[]}'),
            (["get_settings"], 0, '{"command":"get_settings","reply":' + DEFAULTS + "}"),
            (["cancel_job", '{"id":"nope"}'], 0, '{"command":"cancel_job","reply":false}'),
            (["cancel_job", "{}"], 1,
             '{"command":"cancel_job","error":"invalid args `id` for command `cancel_job`: '
             'command cancel_job missing required key id"}'),
            (["List_jobs"], 1, '{"command":"List_jobs","error":"Command List_jobs not found"}'),
        ]
        for args, code, line in cases:
            with self.subTest(args=args):
                rc, out, err = invoke(*args)
                self.assertEqual(out, [line], err)
                self.assertEqual(rc, code)

    def test_save_settings_normalises_and_persists_in_the_data_folder(self):
        with tempfile.TemporaryDirectory() as d:
            data = os.path.join(d, "data")
            rc, out, _ = invoke("save_settings", '{"settings":{"maxParallel":10}}', data_dir=data)
            self.assertEqual(rc, 0)
            self.assertEqual(json.loads(out[0])["reply"]["maxParallel"], 4)
            self.assertTrue(os.path.isfile(os.path.join(data, "tarvolin.db")))
            rc, out, _ = invoke("get_settings", data_dir=data)
            self.assertEqual(json.loads(out[0])["reply"]["maxParallel"], 4)

    def test_unreadable_settings_store_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            rc, out, _ = invoke("save_settings", '{"settings":{"maxParallel":"2"}}',
                                "get_settings", data_dir=d)
            self.assertEqual(rc, 1)
            first = json.loads(out[0])
            self.assertEqual(first["command"], "save_settings")
            self.assertTrue(first["error"].startswith(
                "invalid args `settings` for command `save_settings`: "), first["error"])
            self.assertEqual(out[1], '{"command":"get_settings","reply":' + DEFAULTS + "}")

    def test_commands_run_in_order_and_one_failure_sets_the_exit_code(self):
        rc, out, _ = invoke("capabilities", "nope", "{}", "list_jobs")
        self.assertEqual(rc, 1)
        self.assertEqual([json.loads(l)["command"] for l in out], ["capabilities", "nope", "list_jobs"])
        caps = json.loads(out[0])["reply"]
        self.assertEqual(list(caps), ["targets", "heights", "hevc"])
        self.assertEqual(len(caps["targets"]), 11)

    def test_default_data_folder_is_fresh_for_each_run_and_removed_after(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, TMPDIR=tmp)
            invoke("save_settings", '{"settings":{"theme":"dark"}}', env=env)
            rc, out, _ = invoke("get_settings", env=env)
            self.assertEqual(out, ['{"command":"get_settings","reply":' + DEFAULTS + "}"])
            self.assertEqual(os.listdir(tmp), [])

    def test_sidecars_are_looked_for_in_the_exe_dir(self):
        with tempfile.TemporaryDirectory() as d:
            marker = os.path.join(d, "ran")
            probe = os.path.join(d, "ffprobe")
            with open(probe, "w") as f:
                f.write('#!/bin/sh\necho "$@" >>"%s"\nexit 1\n' % marker)
            os.chmod(probe, 0o755)
            clip = os.path.join(d, "clip.wav")
            open(clip, "wb").close()
            rc, out, err = invoke("probe_files", json.dumps({"paths": [clip]}), exe_dir=d)
            self.assertEqual(rc, 0, err)
            with open(marker) as f:
                self.assertIn(clip, f.read())


class InvokeJobs(unittest.TestCase):
    def test_waits_for_every_job_it_started_to_finish(self):
        with tempfile.TemporaryDirectory() as d:
            clip = os.path.join(d, "clip.wav")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=1", "-ac", "1", clip], check=True)
            requests = [{"input": clip, "target": t, "quality": "small"} for t in ("mp3", "flac")]
            rc, out, err = invoke("start_convert", json.dumps({"requests": requests}))
            self.assertEqual(rc, 0, err)
            lines = [json.loads(l) for l in out]
            reply = [l for l in lines if l.get("command") == "start_convert"]
            self.assertEqual(len(reply), 1)
            ids = reply[0]["reply"]
            self.assertEqual(len(ids), 2)
            done = {l["payload"]["id"]: l["payload"] for l in lines if l.get("event") == "job://done"}
            self.assertEqual(set(done), set(ids))
            self.assertEqual({p["status"] for p in done.values()}, {"done"})
            self.assertEqual(lines[-1].get("event"), "job://done")
            for payload in done.values():
                self.assertTrue(os.path.isfile(payload["output"]), payload)


class InvokeFailures(unittest.TestCase):
    def test_bad_usage_exits_2_without_running_anything(self):
        cases = [
            [],
            ["invoke"],
            ["invoke", "--data-dir"],
            ["invoke", "--data-dir", "", "list_jobs"],
            ["invoke", "--exe-dir=", "list_jobs"],
            ["invoke", "--bogus", "x", "list_jobs"],
            ["invoke", "list_jobs", "{not json"],
            ["invoke", "list_jobs", "[" * 5000],
            ["serve", "--port", "99999"],
            ["serve", "extra"],
            ["frobnicate"],
        ]
        for args in cases:
            with self.subTest(args=args):
                proc = subprocess.run([DEV] + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertEqual(proc.stdout, "")
                self.assertIn("usage:", proc.stderr)

    def test_an_unusable_temporary_folder_is_reported(self):
        env = dict(os.environ, TMPDIR="/nonexistent/tarvolin-test")
        rc, out, err = invoke("list_jobs", env=env)
        self.assertEqual((rc, out), (1, []))
        self.assertTrue(err.startswith("cannot create a temporary data folder: "), err)

    def test_setup_failure_is_reported_with_the_system_text(self):
        with tempfile.TemporaryDirectory() as d:
            blocker = os.path.join(d, "file")
            open(blocker, "w").close()
            rc, out, err = invoke("list_jobs", data_dir=os.path.join(blocker, "data"))
            self.assertEqual(rc, 1)
            self.assertEqual(out, [])
            self.assertTrue(err.startswith(
                "Failed to setup app: error encountered during setup hook: "), err)
            self.assertIn("(os error ", err)
            self.assertNotIn("file error: ", err)


if __name__ == "__main__":
    unittest.main()
