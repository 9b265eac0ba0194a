#!/usr/bin/env python3
"""A development game backend on a loopback port, for the launcher's development mode and its tests.

It speaks the launcher's backend API: registration and sign-in, access and refresh tokens with expiry,
token refresh with reuse detection, sign-out, a server directory, game tickets for its servers, the
system version and the two health probes, and error answers with the codes the launcher knows.
Everything lives in memory and is lost when it stops.

    python3 tools/dev-backend/dev_backend.py --port 8080

prints "dev-backend listening on http://127.0.0.1:8080" once it accepts connections (--port 0 picks a
free port). The demo accounts are listed in README.md beside this file.

With --control-stdin it also reads one JSON command per line from standard input and answers each with
one JSON line on standard output; the commands set faults (a given status and body, a delay, a reset
connection, a long body) per endpoint and read the log of raw requests and connections. It stops when
standard input ends. See README.md for the commands.
"""
import argparse
import base64
import datetime
import hashlib
import hmac
import json
import os
import secrets
import socket
import socketserver
import struct
import sys
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))

MAX_HEAD_BYTES = 64 * 1024
MAX_BODY_BYTES = 1024 * 1024
PBKDF2_ROUNDS = 20000

DEMO_PASSWORD = "zorvek-demo-2024"
DEMO_ACCOUNTS = [("demo_player", "active"), ("demo_disabled", "disabled")]

REASONS = {
    200: "OK", 201: "Created", 204: "No Content", 400: "Bad Request", 401: "Unauthorized",
    403: "Forbidden", 404: "Not Found", 405: "Method Not Allowed", 409: "Conflict",
    411: "Length Required", 413: "Content Too Large", 429: "Too Many Requests",
    500: "Internal Server Error", 501: "Not Implemented", 502: "Bad Gateway", 503: "Service Unavailable",
}


def utc_text(moment):
    return datetime.datetime.fromtimestamp(moment, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def login_id_valid(login_id):
    return 3 <= len(login_id) <= 24 and all(c.isascii() and (c.isalnum() or c == "_") for c in login_id)


def password_valid(password):
    return 10 <= len(password.encode("utf-8")) <= 128


class ApiError(Exception):
    """An error answer: status, the machine-readable code, a title and a detail."""

    def __init__(self, status, code, title, detail=None, headers=None):
        super().__init__(title)
        self.status, self.code, self.title = status, code, title
        self.detail = detail or title
        self.headers = headers or []


class Backend:
    """Accounts, sessions, servers and tickets, all behind one lock."""

    def __init__(self, servers, registration, access_ttl, refresh_ttl, ticket_ttl, login_attempts):
        self.lock = threading.Lock()
        self.servers = servers
        self.registration = registration
        self.access_ttl, self.refresh_ttl, self.ticket_ttl = access_ttl, refresh_ttl, ticket_ttl
        self.login_attempts = login_attempts
        self.accounts = {}        # login ID in lower case -> account
        self.access_tokens = {}   # token -> {account, family, expires}
        self.refresh_tokens = {}  # token -> {account, family, expires, used}
        self.revoked_families = set()
        self.failures = {}        # login ID in lower case -> times of failed sign-ins
        self.tickets = {}
        for login_id, status in DEMO_ACCOUNTS:
            self._create_account(login_id, DEMO_PASSWORD, status)

    # Accounts and credentials.

    def _create_account(self, login_id, password, status="active"):
        salt = secrets.token_bytes(16)
        account = {
            "accountId": str(uuid.uuid4()), "loginId": login_id, "status": status, "salt": salt,
            "hash": hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, PBKDF2_ROUNDS),
        }
        self.accounts[login_id.lower()] = account
        return account

    @staticmethod
    def _credentials(body):
        if not isinstance(body, dict) or not isinstance(body.get("loginId"), str) \
                or not isinstance(body.get("password"), str):
            raise ApiError(400, "validation_error", "Invalid request body.",
                           "loginId and password must be strings")
        login_id, password = body["loginId"], body["password"]
        if not login_id_valid(login_id):
            raise ApiError(400, "validation_error", "Invalid login ID.",
                           "login ID must be 3 to 24 letters, digits or underscores")
        if not password_valid(password):
            raise ApiError(400, "validation_error", "Invalid password.",
                           "password must be 10 to 128 bytes long")
        return login_id, password

    def _issue_tokens(self, account, family=None):
        now = time.time()
        family = family or str(uuid.uuid4())
        access, refresh = secrets.token_urlsafe(32), secrets.token_urlsafe(32)
        self.access_tokens[access] = {"account": account, "family": family, "expires": now + self.access_ttl}
        self.refresh_tokens[refresh] = {"account": account, "family": family,
                                        "expires": now + self.refresh_ttl, "used": False}
        return {
            "account": {"accountId": account["accountId"], "loginId": account["loginId"],
                        "status": account["status"]},
            "tokenType": "Bearer",
            "accessToken": access,
            "accessTokenExpiresAtUtc": utc_text(now + self.access_ttl),
            "refreshToken": refresh,
            "refreshTokenExpiresAtUtc": utc_text(now + self.refresh_ttl),
        }

    def register(self, body):
        with self.lock:
            if not self.registration:
                raise ApiError(403, "registration_disabled", "Registration is disabled.")
            login_id, password = self._credentials(body)
            if login_id.lower() in self.accounts:
                raise ApiError(409, "login_id_unavailable", "Login ID is not available.")
            return 201, self._issue_tokens(self._create_account(login_id, password))

    def login(self, body):
        with self.lock:
            login_id, password = self._credentials(body)
            key, now = login_id.lower(), time.time()
            recent = [t for t in self.failures.get(key, []) if now - t < 60]
            self.failures[key] = recent
            if len(recent) >= self.login_attempts:
                raise ApiError(429, "rate_limited", "Too many sign-in attempts.",
                               headers=[("Retry-After", str(int(60 - (now - recent[0])) + 1))])
            account = self.accounts.get(key)
            digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"),
                                         account["salt"] if account else b"0" * 16, PBKDF2_ROUNDS)
            if account is None or not hmac.compare_digest(digest, account["hash"]):
                recent.append(now)
                raise ApiError(401, "invalid_credentials", "Invalid login ID or password.")
            if account["status"] != "active":
                raise ApiError(403, "account_disabled", "Account is disabled.")
            self.failures.pop(key, None)
            return 200, self._issue_tokens(account)

    # Sessions.

    @staticmethod
    def _refresh_token_of(body):
        if not isinstance(body, dict) or not isinstance(body.get("refreshToken"), str):
            raise ApiError(400, "validation_error", "Invalid request body.", "refreshToken must be a string")
        return body["refreshToken"]

    def _revoke_family(self, family):
        self.revoked_families.add(family)
        for table in (self.access_tokens, self.refresh_tokens):
            for token in [t for t, v in table.items() if v["family"] == family]:
                del table[token]

    def refresh(self, body):
        with self.lock:
            token = self._refresh_token_of(body)
            entry = self.refresh_tokens.get(token)
            if entry is None or entry["expires"] <= time.time():
                raise ApiError(401, "invalid_refresh_token", "Refresh token is not valid.")
            if entry["used"]:
                # A rotated token came back: whoever holds the chain is not to be trusted any more.
                self._revoke_family(entry["family"])
                raise ApiError(401, "refresh_token_reused", "Refresh token was already used.")
            if entry["account"]["status"] != "active":
                raise ApiError(403, "account_disabled", "Account is disabled.")
            entry["used"] = True
            for access in [t for t, v in self.access_tokens.items() if v["family"] == entry["family"]]:
                del self.access_tokens[access]
            return 200, self._issue_tokens(entry["account"], entry["family"])

    def logout(self, body):
        with self.lock:
            entry = self.refresh_tokens.get(self._refresh_token_of(body))
            if entry is not None:
                self._revoke_family(entry["family"])
            return 204, None

    # Servers and tickets.

    def server_directory(self):
        return 200, {"servers": self.servers}

    def game_ticket(self, authorization, body):
        with self.lock:
            scheme, _, token = (authorization or "").partition(" ")
            entry = self.access_tokens.get(token) if scheme.lower() == "bearer" else None
            if entry is None or entry["expires"] <= time.time():
                raise ApiError(401, "invalid_access_token", "Access token is missing or not valid.",
                               headers=[("WWW-Authenticate", "Bearer")])
            if not isinstance(body, dict) or not isinstance(body.get("serverId"), str) \
                    or not isinstance(body.get("channelId"), str):
                raise ApiError(400, "validation_error", "Invalid request body.",
                               "serverId and channelId must be strings")
            for server in self.servers:
                if server["server"]["serverId"] == body["serverId"] \
                        and server["channel"]["channelId"] == body["channelId"]:
                    break
            else:
                raise ApiError(404, "server_not_found", "Server or channel not found.")
            if server["status"] != "online":
                raise ApiError(409, "channel_unavailable", "Channel is not open.")
            ticket = {
                "ticketId": str(uuid.uuid4()),
                "ticketSecret": secrets.token_urlsafe(32),
                "expiresAtUtc": utc_text(time.time() + self.ticket_ttl),
                "serverInstanceId": f'{server["server"]["serverId"]}-{server["channel"]["channelId"]}-1',
                "host": server["host"],
                "udpPort": server["udpPort"],
                "protocolVersion": server["protocolVersion"],
            }
            self.tickets[ticket["ticketId"]] = {"account": entry["account"]["accountId"], **ticket}
            return 201, ticket

    @staticmethod
    def system_version():
        return 200, {
            "serviceName": "zorvek-dev-backend", "applicationVersion": "0.1.0-dev",
            "environment": "development", "apiContractVersion": "v1", "serverTimeUtc": utc_text(time.time()),
        }


class Faults:
    """Test knobs per endpoint, and the log of connections and raw requests."""

    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []  # dicts: method, path, times (None: always), and what to do
        self.connections = []
        self.requests = []

    def add(self, rule):
        with self.lock:
            self.rules.append(rule)

    def take(self, method, path):
        with self.lock:
            for rule in self.rules:
                if rule.get("method", method) == method and rule.get("path", path) == path:
                    if rule.get("times") is not None:
                        rule["times"] -= 1
                        if rule["times"] <= 0:
                            self.rules.remove(rule)
                    return dict(rule)
        return None

    def note_connection(self, peer):
        with self.lock:
            self.connections.append({"peer": f"{peer[0]}:{peer[1]}", "atUtc": utc_text(time.time())})

    def note_request(self, record):
        with self.lock:
            self.requests.append(record)

    def snapshot(self):
        with self.lock:
            return {"connections": list(self.connections), "requests": list(self.requests)}

    def clear(self, log=True, rules=True):
        with self.lock:
            if log:
                self.connections.clear()
                self.requests.clear()
            if rules:
                self.rules.clear()


def read_request(sock):
    """Reads one request: (raw bytes, method, target, version, headers, body) or None on a bad request."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return ("eof", data)
        data += chunk
        if len(data) > MAX_HEAD_BYTES:
            return ("bad", data, 400, "request head is too large")
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        return ("bad", data, 400, "malformed request line")
    headers = []
    for line in lines[1:]:
        name, colon, value = line.partition(":")
        if not colon:
            return ("bad", data, 400, "malformed header line")
        headers.append([name, value.strip(" \t")])
    lengths = [v for n, v in headers if n.lower() == "content-length"]
    if any(n.lower() == "transfer-encoding" for n, _ in headers):
        return ("bad", data, 501, "chunked request bodies are not supported")
    length = 0
    if lengths:
        if not lengths[0].isdigit():
            return ("bad", data, 400, "invalid Content-Length")
        length = int(lengths[0])
    if length > MAX_BODY_BYTES:
        return ("bad", data, 413, "request body is too large")
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return ("eof", data + b"\r\n\r\n" + rest)
        rest += chunk
    body = rest[:length]
    raw = head + b"\r\n\r\n" + body
    return ("ok", raw, parts[0], parts[1], parts[2], headers, body)


def response_bytes(status, headers, body):
    lines = [f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}", "Connection: close"]
    lines += [f"{name}: {value}" for name, value in headers]
    if status != 204:
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + (b"" if status == 204 else body)


def json_bytes(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def problem(error):
    body = {"type": "about:blank", "title": error.title, "status": error.status, "detail": error.detail,
            "code": error.code}
    return error.status, [("Content-Type", "application/problem+json")] + error.headers, json_bytes(body)


ROUTES = {
    ("POST", "/api/v1/auth/register"): lambda b, h, body: b.register(body),
    ("POST", "/api/v1/auth/login"): lambda b, h, body: b.login(body),
    ("POST", "/api/v1/auth/refresh"): lambda b, h, body: b.refresh(body),
    ("POST", "/api/v1/auth/logout"): lambda b, h, body: b.logout(body),
    ("POST", "/api/v1/game-tickets"): lambda b, h, body: b.game_ticket(h.get("authorization"), body),
    ("GET", "/api/v1/servers"): lambda b, h, body: b.server_directory(),
    ("GET", "/api/v1/system/version"): lambda b, h, body: b.system_version(),
    ("GET", "/health/live"): lambda b, h, body: (200, {"status": "live"}),
    ("GET", "/health/ready"): lambda b, h, body: (200, {"status": "ready"}),
}


def answer(backend, method, path, headers, body_bytes):
    """The normal answer of the API: (status, headers, body bytes)."""
    allowed = [m for (m, p) in ROUTES if p == path]
    if not allowed:
        return problem(ApiError(404, "not_found", "No such endpoint."))
    if method not in allowed:
        status, extra, body = problem(ApiError(405, "method_not_allowed", "Method not allowed."))
        return status, extra + [("Allow", ", ".join(allowed))], body
    header_map = {name.lower(): value for name, value in reversed(headers)}
    body = None
    if method == "POST":
        content_type = header_map.get("content-type", "").split(";")[0].strip().lower()
        if content_type != "application/json":
            return problem(ApiError(400, "validation_error", "Request body must be JSON.",
                                    "Content-Type must be application/json"))
        try:
            body = json.loads(body_bytes.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return problem(ApiError(400, "validation_error", "Request body is not valid JSON."))
    try:
        status, value = ROUTES[(method, path)](backend, header_map, body)
    except ApiError as error:
        return problem(error)
    if value is None:
        return status, [], b""
    return status, [("Content-Type", "application/json")], json_bytes(value)


def reset(sock):
    """Closes with a TCP reset instead of an orderly close."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        backend, faults = self.server.backend, self.server.faults
        sock = self.request
        sock.settimeout(30)
        faults.note_connection(self.client_address)
        try:
            read = read_request(sock)
        except OSError:
            return
        if read[0] == "eof":
            return
        if read[0] == "bad":
            _, raw, status, why = read
            faults.note_request({"raw": base64.b64encode(raw).decode("ascii"), "error": why})
            sock.sendall(response_bytes(status, [("Content-Type", "text/plain")], why.encode()))
            return
        _, raw, method, target, version, headers, body = read
        path = target.split("?", 1)[0]
        faults.note_request({
            "method": method, "target": target, "version": version, "headers": headers,
            "body": base64.b64encode(body).decode("ascii"), "raw": base64.b64encode(raw).decode("ascii"),
        })
        rule = faults.take(method, path)
        if rule is not None:
            time.sleep(rule.get("delayMs", 0) / 1000.0)
            action = rule.get("action", "respond")
            if action == "reset":
                reset(sock)
                return
            if action == "close":
                sock.shutdown(socket.SHUT_RDWR)
                return
            if action == "stream":
                self.stream(sock, rule)
                return
            if "status" in rule:
                fault_headers = [list(h) for h in rule.get("headers", [])]
                if not any(n.lower() == "content-type" for n, _ in fault_headers) and rule.get("body"):
                    fault_headers.append(["Content-Type", "application/json"])
                sock.sendall(response_bytes(rule["status"], fault_headers, rule.get("body", "").encode("utf-8")))
                return
        status, extra, payload = answer(backend, method, path, headers, body)
        try:
            sock.sendall(response_bytes(status, extra, payload))
        except OSError:
            pass

    @staticmethod
    def stream(sock, rule):
        """Sends an answer (200 unless `status` says otherwise) whose body is `size` spaces (or endless),
        chunked or with Content-Length, in pieces of `chunkSize` bytes with a pause of `chunkDelayMs` after
        each."""
        size = rule.get("size")
        chunked = rule.get("chunked", True)
        pause = rule.get("chunkDelayMs", 0) / 1000.0
        status = rule.get("status", 200)
        head = f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}\r\nConnection: close\r\n"
        head += "Content-Type: application/json\r\n"
        head += "Transfer-Encoding: chunked\r\n\r\n" if chunked else f"Content-Length: {size}\r\n\r\n"
        piece = b" " * rule.get("chunkSize", 65536)
        sent = 0
        try:
            sock.sendall(head.encode("latin-1"))
            while size is None or sent < size:
                part = piece if size is None else piece[: min(len(piece), size - sent)]
                sock.sendall(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
                sent += len(part)
                if pause:
                    time.sleep(pause)
            if chunked:
                sock.sendall(b"0\r\n\r\n")
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def run_control(server):
    """Answers the JSON commands read from standard input; stops the server when input ends."""
    faults = server.faults
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            command = json.loads(line)
            op = command.get("op")
            if op == "fault":
                rule = {k: v for k, v in command.items() if k != "op"}
                faults.add(rule)
                reply = {"ok": True}
            elif op == "clear":
                faults.clear(log=command.get("log", True), rules=command.get("faults", True))
                reply = {"ok": True}
            elif op == "log":
                reply = {"ok": True, **faults.snapshot()}
            elif op == "registration":
                with server.backend.lock:
                    server.backend.registration = bool(command.get("enabled"))
                reply = {"ok": True}
            else:
                reply = {"ok": False, "error": f"unknown op {op!r}"}
        except (ValueError, AttributeError) as error:
            reply = {"ok": False, "error": str(error)}
        sys.stdout.write(json.dumps(reply, separators=(",", ":")) + "\n")
        sys.stdout.flush()
    server.shutdown()


def main():
    parser = argparse.ArgumentParser(description="Development game backend on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=8080, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--servers", default=os.path.join(HERE, "servers.json"),
                        help="JSON file with the server directory entries")
    parser.add_argument("--no-registration", action="store_true", help="refuse new accounts")
    parser.add_argument("--access-ttl", type=int, default=900, help="access token lifetime, seconds")
    parser.add_argument("--refresh-ttl", type=int, default=30 * 24 * 3600, help="refresh token lifetime, seconds")
    parser.add_argument("--ticket-ttl", type=int, default=60, help="game ticket lifetime, seconds")
    parser.add_argument("--login-attempts", type=int, default=5,
                        help="failed sign-ins per login ID within a minute before rate limiting")
    parser.add_argument("--control-stdin", action="store_true",
                        help="read test commands from standard input; stop when it ends")
    args = parser.parse_args()

    with open(args.servers, encoding="utf-8") as f:
        servers = json.load(f)
    backend = Backend(servers, not args.no_registration, args.access_ttl, args.refresh_ttl, args.ticket_ttl,
                      args.login_attempts)
    server = Server(("127.0.0.1", args.port), Handler)
    server.backend, server.faults = backend, Faults()
    print(f"dev-backend listening on http://127.0.0.1:{server.server_address[1]}", flush=True)
    if args.control_stdin:
        threading.Thread(target=run_control, args=(server,), daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
