#!/usr/bin/env python3
"""Black-box tests of the development game backend: each test starts it on a free loopback port."""
import base64
import http.client
import json
import os
import subprocess
import sys
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dev_backend.py")
DEMO = {"loginId": "demo_player", "password": "zorvek-demo-2024"}


class Backend:
    def __init__(self, *options):
        self.process = subprocess.Popen(
            [sys.executable, SCRIPT, "--port", "0", "--control-stdin", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        banner = self.process.stdout.readline().strip()
        self.port = int(banner.rsplit(":", 1)[1])

    def control(self, **command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        reply = json.loads(self.process.stdout.readline())
        assert reply["ok"], reply
        return reply

    def request(self, method, path, body=None, headers=None, raw_body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        all_headers = dict(headers or {})
        payload = raw_body
        if body is not None:
            payload = json.dumps(body).encode()
            all_headers.setdefault("Content-Type", "application/json")
        connection.request(method, path, body=payload, headers=all_headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        value = json.loads(data) if data else None
        return response.status, value, response

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()


class DevBackendTest(unittest.TestCase):
    def start(self, *options):
        backend = Backend(*options)
        self.addCleanup(backend.stop)
        return backend

    def assert_error(self, outcome, status, code):
        self.assertEqual((outcome[0], outcome[1]["code"]), (status, code), outcome[1])
        self.assertIn("title", outcome[1])

    def test_registration_and_sign_in(self):
        b = self.start("--login-attempts", "2")
        status, token, _ = b.request("POST", "/api/v1/auth/register", {"loginId": "New_1", "password": "0123456789"})
        self.assertEqual(status, 201)
        self.assertEqual((token["account"]["loginId"], token["account"]["status"], token["tokenType"]),
                         ("New_1", "active", "Bearer"))
        for key in ("accessToken", "refreshToken", "accessTokenExpiresAtUtc", "refreshTokenExpiresAtUtc"):
            self.assertTrue(token[key])
        self.assert_error(b.request("POST", "/api/v1/auth/register", {"loginId": "new_1", "password": "0123456789"}),
                          409, "login_id_unavailable")
        for bad in ({"loginId": "ab", "password": "0123456789"}, {"loginId": "abc", "password": "012345678"},
                    {"loginId": "a-b", "password": "0123456789"}, {"loginId": 5, "password": "0123456789"}, []):
            self.assert_error(b.request("POST", "/api/v1/auth/register", bad), 400, "validation_error")
        self.assert_error(b.request("POST", "/api/v1/auth/register", raw_body=b"{",
                                    headers={"Content-Type": "application/json"}), 400, "validation_error")
        status, login, _ = b.request("POST", "/api/v1/auth/login", {"loginId": "New_1", "password": "0123456789"})
        self.assertEqual((status, login["account"]["accountId"]), (200, token["account"]["accountId"]))
        self.assert_error(b.request("POST", "/api/v1/auth/login", {**DEMO, "loginId": "demo_disabled"}),
                          403, "account_disabled")
        # Two failures within a minute, then even the right password waits.
        for _ in range(2):
            self.assert_error(b.request("POST", "/api/v1/auth/login", {**DEMO, "password": "wrong-password"}),
                              401, "invalid_credentials")
        outcome = b.request("POST", "/api/v1/auth/login", DEMO)
        self.assert_error(outcome, 429, "rate_limited")
        self.assertTrue(outcome[2].getheader("Retry-After"))
        b.control(op="registration", enabled=False)
        self.assert_error(b.request("POST", "/api/v1/auth/register", {"loginId": "other", "password": "0123456789"}),
                          403, "registration_disabled")

    def test_refresh_rotation_reuse_and_logout(self):
        b = self.start()
        _, first, _ = b.request("POST", "/api/v1/auth/login", DEMO)
        status, second, _ = b.request("POST", "/api/v1/auth/refresh", {"refreshToken": first["refreshToken"]})
        self.assertEqual(status, 200)
        self.assertNotEqual(second["refreshToken"], first["refreshToken"])
        # The rotated token comes back: the whole chain is revoked.
        self.assert_error(b.request("POST", "/api/v1/auth/refresh", {"refreshToken": first["refreshToken"]}),
                          401, "refresh_token_reused")
        self.assert_error(b.request("POST", "/api/v1/auth/refresh", {"refreshToken": second["refreshToken"]}),
                          401, "invalid_refresh_token")
        self.assert_error(b.request("POST", "/api/v1/game-tickets", {"serverId": "aurora", "channelId": "ch-1"},
                                    {"Authorization": "Bearer " + second["accessToken"]}), 401, "invalid_access_token")
        _, third, _ = b.request("POST", "/api/v1/auth/login", DEMO)
        status, body, _ = b.request("POST", "/api/v1/auth/logout", {"refreshToken": third["refreshToken"]})
        self.assertEqual((status, body), (204, None))
        self.assert_error(b.request("POST", "/api/v1/auth/refresh", {"refreshToken": third["refreshToken"]}),
                          401, "invalid_refresh_token")
        self.assertEqual(b.request("POST", "/api/v1/auth/logout", {"refreshToken": "unknown"})[0], 204)

    def test_access_tokens_expire(self):
        b = self.start("--access-ttl", "1")
        _, token, _ = b.request("POST", "/api/v1/auth/login", DEMO)
        time.sleep(1.1)
        self.assert_error(b.request("POST", "/api/v1/game-tickets", {"serverId": "aurora", "channelId": "ch-1"},
                                    {"Authorization": "Bearer " + token["accessToken"]}), 401, "invalid_access_token")

    def test_directory_tickets_version_and_health(self):
        b = self.start()
        status, directory, _ = b.request("GET", "/api/v1/servers")
        self.assertEqual(status, 200)
        entry = directory["servers"][0]
        self.assertEqual(sorted(entry), ["channel", "host", "protocolVersion", "region", "server", "status", "udpPort"])
        _, token, _ = b.request("POST", "/api/v1/auth/login", DEMO)
        auth = {"Authorization": "Bearer " + token["accessToken"]}
        status, ticket, _ = b.request("POST", "/api/v1/game-tickets", {"serverId": "aurora", "channelId": "ch-2"}, auth)
        self.assertEqual(status, 201)
        self.assertEqual((ticket["host"], ticket["udpPort"], ticket["protocolVersion"]), ("127.0.0.1", 7102, "1.0"))
        for key in ("ticketId", "ticketSecret", "expiresAtUtc", "serverInstanceId"):
            self.assertTrue(ticket[key].strip())
        self.assert_error(b.request("POST", "/api/v1/game-tickets", {"serverId": "nowhere", "channelId": "ch-1"}, auth),
                          404, "server_not_found")
        self.assert_error(b.request("POST", "/api/v1/game-tickets", {"serverId": "borealis", "channelId": "ch-9"}, auth),
                          409, "channel_unavailable")
        self.assert_error(b.request("POST", "/api/v1/game-tickets", {"serverId": "aurora", "channelId": "ch-1"}),
                          401, "invalid_access_token")
        status, version, _ = b.request("GET", "/api/v1/system/version")
        self.assertEqual((status, sorted(version)),
                         (200, ["apiContractVersion", "applicationVersion", "environment", "serverTimeUtc", "serviceName"]))
        self.assertEqual(b.request("GET", "/health/live")[0], 200)
        self.assertEqual(b.request("GET", "/health/ready")[0], 200)
        self.assert_error(b.request("GET", "/api/v1/nothing"), 404, "not_found")
        outcome = b.request("GET", "/api/v1/auth/login")
        self.assert_error(outcome, 405, "method_not_allowed")
        self.assertEqual(outcome[2].getheader("Allow"), "POST")

    def test_knobs_and_log(self):
        b = self.start()
        b.control(op="fault", method="GET", path="/health/live", status=503, body='{"code":"x"}', times=1)
        self.assertEqual(b.request("GET", "/health/live")[:2], (503, {"code": "x"}))
        self.assertEqual(b.request("GET", "/health/live")[0], 200)
        b.control(op="fault", method="GET", path="/health/ready", action="reset", times=1)
        with self.assertRaises(ConnectionResetError):
            b.request("GET", "/health/ready")
        b.control(op="fault", method="GET", path="/api/v1/servers", delayMs=300, times=1)
        started = time.monotonic()
        self.assertEqual(b.request("GET", "/api/v1/servers")[0], 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        b.control(op="fault", method="GET", path="/api/v1/system/version", action="stream", size=100000, times=1)
        connection = http.client.HTTPConnection("127.0.0.1", b.port, timeout=10)
        connection.request("GET", "/api/v1/system/version")
        self.assertEqual(connection.getresponse().read(), b" " * 100000)
        connection.close()
        b.control(op="clear")
        b.request("POST", "/api/v1/auth/login", DEMO, {"X-Probe": "1"})
        log = b.control(op="log")
        self.assertEqual(len(log["connections"]), 1)
        (entry,) = log["requests"]
        self.assertEqual((entry["method"], entry["target"]), ("POST", "/api/v1/auth/login"))
        self.assertIn(["X-Probe", "1"], entry["headers"])
        raw = base64.b64decode(entry["raw"])
        self.assertTrue(raw.startswith(b"POST /api/v1/auth/login HTTP/1.1\r\n"))
        self.assertTrue(raw.endswith(b"\r\n\r\n" + json.dumps(DEMO).encode()))
        # Forgetting the log alone keeps the faults.
        b.control(op="fault", method="GET", path="/health/live", status=503, times=1)
        b.control(op="clear", faults=False)
        self.assertEqual(b.control(op="log")["requests"], [])
        self.assertEqual(b.request("GET", "/health/live")[0], 503)


if __name__ == "__main__":
    unittest.main()
