"""`tarvolin-dev serve`: token, origin, the command channel, the event stream and the hooks."""

import http.client
import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import unittest

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")


class Server:
    def __init__(self, *options, env=None, own_data_dir=True):
        self.data = tempfile.TemporaryDirectory()
        if own_data_dir:
            options = ("--data-dir", self.data.name) + options
        self.proc = subprocess.Popen([DEV, "serve", *options], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env)
        self.url = self.proc.stdout.readline().strip()
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/index\.html\?token=([0-9a-f]{32})", self.url)
        if not m:
            self.proc.kill()
            raise AssertionError("unexpected first line: %r" % self.url)
        self.port, self.token = int(m.group(1)), m.group(2)
        self.origin = "http://127.0.0.1:%d" % self.port

    def request(self, method, path, body=None, headers=None, token=True):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        h = dict(headers or {})
        if token:
            h["X-Tarvolin-Token"] = self.token
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        conn.request(method, path, body=body, headers=h)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res, data

    def invoke(self, cmd, args=None):
        res, data = self.request("POST", "/ipc/invoke", {"cmd": cmd, "args": args or {}})
        assert res.status == 200, (res.status, data)
        return json.loads(data)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.data.cleanup()
        return code


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        code = cls.server.stop()
        assert code == 0, code

    def test_every_request_needs_the_token_and_our_origin(self):
        s = self.server
        body = {"cmd": "list_jobs"}
        cases = [
            ({}, False, 403),
            ({"X-Tarvolin-Token": "0" * 32}, False, 403),
            ({"X-Tarvolin-Token": s.token[:-1]}, False, 403),
            ({"Cookie": "tarvolin_token=wrong"}, False, 403),
            ({"Origin": "http://evil.example"}, True, 403),
            ({"Origin": "http://127.0.0.1:1"}, True, 403),
            ({"Origin": "null"}, True, 403),
            ({"Origin": s.origin}, True, 200),
            ({"Cookie": "a=b; tarvolin_token=" + s.token}, False, 200),
            ({}, True, 200),
        ]
        for headers, token, status in cases:
            with self.subTest(headers=headers, token=token):
                res, _ = s.request("POST", "/ipc/invoke", body, headers, token=token)
                self.assertEqual(res.status, status)
        res, data = s.request("POST", "/ipc/invoke?token=" + s.token, body, token=False)
        self.assertEqual((res.status, data), (200, b'{"ok":true,"value":[]}'))
        for path in ["/index.html", "/ipc/events", "/test/opened"]:
            res, _ = s.request("GET", path, token=False)
            self.assertEqual(res.status, 403, path)

    def test_listens_on_127_0_0_1_only(self):
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.2", self.server.port), timeout=5).close()

    def test_the_page_url_hands_out_a_cookie(self):
        s = self.server
        res, _ = s.request("GET", "/index.html?token=" + s.token, token=False)
        self.assertIn(res.status, (200, 404))
        self.assertEqual(res.getheader("Set-Cookie"),
                         "tarvolin_token=%s; Path=/; HttpOnly; SameSite=Strict" % s.token)

    def test_calls_reply_ok_or_error(self):
        s = self.server
        self.assertEqual(s.invoke("list_jobs"), {"ok": True, "value": []})
        self.assertEqual(s.invoke("List_jobs"), {"ok": False, "error": "Command List_jobs not found"})
        self.assertEqual(s.invoke("cancel_job"), {
            "ok": False,
            "error": "invalid args `id` for command `cancel_job`: "
                     "command cancel_job missing required key id"})
        self.assertFalse(s.invoke("shell:dialog.save")["ok"])

    def test_bad_requests_get_a_4xx(self):
        s = self.server
        cases = [
            ("POST", "/ipc/invoke", "{not json", 400),
            ("POST", "/ipc/invoke", "[" * 100000, 400),
            ("POST", "/ipc/invoke", '{"args":{}}', 400),
            ("GET", "/ipc/invoke", None, 405),
            ("POST", "/ipc/events", "", 405),
            ("POST", "/test/dialog", "{}", 400),
            ("POST", "/test/drop", '{"paths":[1]}', 400),
            ("DELETE", "/test/opened", None, 405),
            ("GET", "/no/such/file", None, 404),
            ("GET", "/../../../etc/passwd", None, 404),
            ("GET", "/%2e%2e/%2e%2e/etc/passwd", None, 404),
            ("GET", "/assets/..%2f..%2f..%2fetc%2fpasswd", None, 404),
        ]
        for method, path, body, status in cases:
            with self.subTest(method=method, path=path):
                res, data = s.request(method, path, body)
                self.assertEqual(res.status, status, data)
        res, data = s.request("POST", "/ipc/invoke", "{not json")
        self.assertFalse(json.loads(data)["ok"])

    def test_head_answers_the_size_without_the_body(self):
        s = self.server
        _, page = s.request("GET", "/index.html")
        res, data = s.request("HEAD", "/index.html")
        self.assertEqual((res.status, data), (200, b""))
        self.assertEqual(int(res.getheader("Content-Length")), len(page))

    def raw(self, payload):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=30) as sock:
            try:
                sock.sendall(payload)
                sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # the server may answer and stop reading before all was sent
            chunks = []
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
            return b"".join(chunks)

    def test_oversized_and_garbled_requests_are_refused(self):
        t = self.server.token.encode()
        big_header = b"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * 70000 + b"\r\n\r\n"
        big_body = (b"POST /ipc/invoke HTTP/1.1\r\nHost: x\r\nX-Tarvolin-Token: " + t +
                    b"\r\nContent-Length: 99999999\r\n\r\n{")
        cases = [
            (b"\x00\x01garbage\r\n\r\n", b"HTTP/1.1 400"),
            (big_header, b"HTTP/1.1 431"),
            (big_body, b"HTTP/1.1 413"),
        ]
        for payload, start in cases:
            with self.subTest(start=start):
                self.assertTrue(self.raw(payload).startswith(start))
        # The server is still serving.
        self.assertEqual(self.server.invoke("list_jobs")["ok"], True)

    def test_hooks_drive_the_dialog_and_record_the_opener(self):
        s = self.server
        res, _ = s.request("POST", "/test/dialog", {"result": ["/m/a.mp4"]})
        self.assertEqual(res.status, 200)
        self.assertEqual(s.invoke("shell:dialog.open", {"options": {"multiple": True}}),
                         {"ok": True, "value": ["/m/a.mp4"]})
        self.assertEqual(s.invoke("shell:dialog.open"), {"ok": True, "value": None})
        s.invoke("shell:opener.open", {"path": "/m/out.mp4"})
        s.invoke("shell:opener.reveal", {"paths": ["/m/out.mp4"]})
        res, data = s.request("GET", "/test/opened")
        self.assertEqual(json.loads(data)[-2:], [
            {"action": "open", "paths": ["/m/out.mp4"]},
            {"action": "reveal", "paths": ["/m/out.mp4"]}])

    def test_events_stream_as_server_sent_events(self):
        s = self.server
        conn = http.client.HTTPConnection("127.0.0.1", s.port, timeout=30)
        conn.request("GET", "/ipc/events?token=" + s.token, headers={"Origin": s.origin})
        res = conn.getresponse()
        self.assertEqual(res.status, 200)
        self.assertEqual(res.getheader("Content-Type"), "text/event-stream")
        self.assertEqual(res.fp.readline(), b": connected\n")
        res.fp.readline()
        res2, _ = s.request("POST", "/test/drop", {"paths": ["/m/a.mp4", "/m/b.pdf"]})
        self.assertEqual(res2.status, 200)
        frames = [res.fp.readline() for _ in range(6)]
        payload = b'data: {"paths":["/m/a.mp4","/m/b.pdf"]}\n'
        self.assertEqual(frames, [b"event: shell://drag-enter\n", payload, b"\n",
                                  b"event: shell://drop\n", payload, b"\n"])
        conn.close()


class ServeOptionsTest(unittest.TestCase):
    def test_a_given_port_is_used(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        s = Server("--port", str(port))
        try:
            self.assertEqual(s.port, port)
            self.assertEqual(s.invoke("list_jobs"), {"ok": True, "value": []})
        finally:
            self.assertEqual(s.stop(), 0)

    def test_default_data_folder_is_temporary(self):
        with tempfile.TemporaryDirectory() as tmp:
            s = Server(env=dict(os.environ, TMPDIR=tmp), own_data_dir=False)
            try:
                folders = os.listdir(tmp)
                self.assertEqual(len(folders), 1)
                self.assertTrue(os.path.isfile(os.path.join(tmp, folders[0], "tarvolin.db")))
            finally:
                self.assertEqual(s.stop(), 0)
            self.assertEqual(os.listdir(tmp), [])
        # Two runs get different tokens.
        a, b = Server(), Server()
        self.assertNotEqual(a.token, b.token)
        a.stop(), b.stop()


if __name__ == "__main__":
    unittest.main()
