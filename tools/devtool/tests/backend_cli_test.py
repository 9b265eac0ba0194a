#!/usr/bin/env python3
"""Black-box tests of `zorvek-devtool backend` against the development backend on a free loopback port.

Usage: backend_cli_test.py DEVTOOL DEV_BACKEND_SCRIPT
"""
import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

DEVTOOL, SCRIPT = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


class BackendCliTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.backend = subprocess.Popen([sys.executable, SCRIPT, "--port", "0", "--control-stdin"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        cls.base = cls.backend.stdout.readline().strip().rsplit(" ", 1)[1]

    @classmethod
    def tearDownClass(cls):
        cls.backend.stdin.close()
        cls.backend.wait(timeout=10)
        cls.backend.stdout.close()

    def control(self, **command):
        self.backend.stdin.write(json.dumps(command) + "\n")
        self.backend.stdin.flush()
        return json.loads(self.backend.stdout.readline())

    def run_tool(self, *args, stdin="", base=None):
        env = dict(os.environ, ZORVEK_CORE_BASE_URL=self.base if base is None else base)
        proc = subprocess.run([DEVTOOL, "backend", *args], input=stdin.encode(), capture_output=True, env=env,
                              timeout=60)
        return proc.returncode, proc.stdout.decode()

    def test_session_round_trip(self):
        status, out = self.run_tool("login", "demo_player", stdin="zorvek-demo-2024\n")
        self.assertEqual(status, 0, out)
        token = json.loads(out)
        self.assertEqual(list(token), ["account", "tokenType", "accessToken", "accessTokenExpiresAtUtc",
                                       "refreshToken", "refreshTokenExpiresAtUtc"])
        status, out = self.run_tool("ticket", token["tokenType"], token["accessToken"], "aurora", "ch-1")
        self.assertEqual(status, 0, out)
        self.assertEqual(json.loads(out)["udpPort"], 7101)
        status, out = self.run_tool("refresh", token["refreshToken"])
        self.assertEqual(status, 0, out)
        renewed = json.loads(out)
        self.assertEqual(self.run_tool("logout", renewed["refreshToken"]), (0, "null\n"))
        status, out = self.run_tool("refresh", renewed["refreshToken"])
        self.assertEqual((status, json.loads(out)), (1, {
            "code": "UPDATE_SERVER_UNAVAILABLE", "message": "Servidor local de atualizacao indisponivel.",
            "diagnosticMessage": "HTTP 401: Refresh [REDACTED] is not valid. [REDACTED]",
            "operation": "core.post", "retryable": False}))

    def test_password_comes_from_standard_input_only(self):
        self.control(op="clear")
        status, out = self.run_tool("register", "cli_user", stdin="0123456789\r\nignored\n")
        self.assertEqual(status, 0, out)
        (request,) = self.control(op="log")["requests"]
        self.assertEqual(base64.b64decode(request["body"]), b'{"loginId":"cli_user","password":"0123456789"}')
        self.assertEqual(self.run_tool("login", "cli_user", "0123456789")[0], 2)
        status, out = self.run_tool("login", "ab", stdin="0123456789\n")
        self.assertEqual(status, 1)
        self.assertEqual(json.loads(out), {
            "code": "CONFIGURATION", "message": "Configuracao invalida.",
            "diagnosticMessage": "login ID must contain 3 to 24 characters",
            "operation": "core.auth.validate", "retryable": False})

    def test_directory_status_and_failures(self):
        status, out = self.run_tool("servers")
        self.assertEqual(status, 0, out)
        self.assertEqual(len(json.loads(out)["servers"]), 4)
        status, out = self.run_tool("status")
        self.assertEqual(status, 0, out)
        core = json.loads(out)
        self.assertEqual((core["baseUrl"], core["live"], core["ready"], core["error"]), (self.base, True, True, None))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            closed = f"http://127.0.0.1:{probe.getsockname()[1]}"
        status, out = self.run_tool("status", base=closed)
        self.assertEqual((status, json.loads(out)), (0, {
            "baseUrl": closed, "live": False, "ready": False, "version": None,
            "error": {"code": "UPDATE_SERVER_UNAVAILABLE", "message": "API do jogo indisponivel."}}))
        status, out = self.run_tool("servers", base="http://10.0.0.5:8080")
        self.assertEqual(status, 1)
        self.assertEqual(json.loads(out)["diagnosticMessage"],
                         "launcher may connect only to the local backend in this mode")
        status, out = self.run_tool("--production", "servers", base=self.base)
        self.assertEqual(json.loads(out)["diagnosticMessage"], "production backend URL must use https")
        # The variable is taken as it is: set but empty is no URL, not the mode's default.
        status, out = self.run_tool("servers", base="")
        self.assertEqual((status, json.loads(out)["diagnosticMessage"]), (1, "backend base URL is invalid"))

    def test_ticket_document_feeds_an_online_launch(self):
        status, out = self.run_tool("login", "demo_player", stdin="zorvek-demo-2024\n")
        self.assertEqual(status, 0, out)
        token = json.loads(out)
        status, out = self.run_tool("ticket", token["tokenType"], token["accessToken"], "aurora", "ch-1")
        self.assertEqual(status, 0, out)
        ticket = json.loads(out)
        with tempfile.TemporaryDirectory() as tmp:
            # The launch checks for updates first; here the update server is a loopback port where
            # nothing listens, so that check never reaches anything by chance.
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                update_origin = f"http://127.0.0.1:{s.getsockname()[1]}/"
            settings = os.path.join(tmp, "settings.json")
            with open(settings, "w", encoding="utf-8") as f:
                json.dump({"update_base_url": update_origin, "game_install_directory": "game",
                           "update_channel": "stable", "close_launcher_on_play": True, "allow_offline_play": True,
                           "max_parallel_downloads": 4, "request_timeout_seconds": 30}, f)
            saved = subprocess.run([DEVTOOL, "settings-save", os.path.join(tmp, "root"), settings],
                                   capture_output=True, timeout=60)
            self.assertEqual(saved.returncode, 0, saved)

            def launch(document):
                path = os.path.join(tmp, "ticket.json")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(document)
                proc = subprocess.run([DEVTOOL, "service", os.path.join(tmp, "root"), "launch", "--online", path,
                                       "--confirm-ms", "0"], capture_output=True, timeout=60)
                return proc.returncode, json.loads(proc.stdout)

            # The ticket the backend issued is taken and the launch goes ahead to its update check; with
            # the update server out of reach and nothing installed the launcher is blocked, so the game
            # is not started and no context file is written.
            status, error = launch(json.dumps(ticket))
            self.assertEqual(status, 1)
            self.assertEqual((error["operation"], error["diagnosticMessage"]),
                             ("offline.policy", "offline play requires a verified installed release"))
            contexts = os.path.join(tmp, "root", "launcher", "temp", "launch-contexts")
            self.assertEqual(os.listdir(contexts) if os.path.isdir(contexts) else [], [])

            # A port that does not fit 16 bits is refused as the shell refuses it.
            status, error = launch(json.dumps(dict(ticket, udpPort=70000)))
            self.assertEqual((status, error), (1, {
                "code": "CONFIGURATION", "message": "Configuracao invalida.",
                "diagnosticMessage": "game ticket UDP port is outside u16 range",
                "operation": "core.game_ticket.validate", "retryable": False}))

            status, error = launch(json.dumps({k: v for k, v in ticket.items() if k != "host"}))
            self.assertEqual(status, 1)
            self.assertEqual(error["operation"], "devtool.launch.ticket")
            self.assertIn("missing field `host`", error["diagnosticMessage"])

    def test_usage_errors(self):
        for args in ([], ["frobnicate"], ["login"], ["ticket", "Bearer", "t", "s"], ["servers", "extra"],
                     ["status", "--production"]):
            self.assertEqual(self.run_tool(*args)[0], 2, args)
        self.assertEqual(self.run_tool("login", "demo_player", stdin="")[0], 2)


if __name__ == "__main__":
    unittest.main()
