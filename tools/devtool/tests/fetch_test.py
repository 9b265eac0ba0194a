#!/usr/bin/env python3
"""Black-box test of `zorvek-devtool fetch` against a release laid out by zorvek-publish and served by
nginx on 127.0.0.1 (started and stopped through the fixture's start/stop commands).

usage: fetch_test.py ZORVEK_DEVTOOL ZORVEK_PUBLISH FIXTURES_DIR
"""
import hashlib
import json
import os
import shutil
import sys
import tempfile

from blackbox import Checks




def main():
    devtool, publish, fixtures = sys.argv[1:4]
    nginx_script = os.path.join(fixtures, "nginx-update-server")
    checks = Checks()
    run = checks.run
    root = tempfile.mkdtemp(prefix="zorvek-fetch-")
    state = os.path.join(root, "nginx")
    started = False
    try:
        keys = os.path.join(root, "keys")
        game = os.path.join(root, "game")
        server = os.path.join(root, "server")
        os.makedirs(os.path.join(game, "bin"))
        payload = bytes(range(256)) * 4000
        with open(os.path.join(game, "bin", "game.bin"), "wb") as f:
            f.write(payload)
        for step in ([publish, "keygen", keys],
                     [publish, "release", "--version", "1.0.0", "--published-at", "2025-03-01T10:00:00Z",
                      "--key", os.path.join(keys, "update-signing-key.pem"), "--source", game, "--out", server,
                      "--channel", "stable", "--platform", "linux", "--architecture", "x86_64",
                      "--executable", "bin/game.bin", "--base-url", "http://127.0.0.1:7878"]):
            proc = run(*step)
            if proc.returncode != 0:
                sys.exit(f"{step[1]} failed: {proc.stderr.decode()}")

        proc = run(sys.executable, nginx_script, "start", "--root", server, "--state-dir", state)
        if proc.returncode != 0:
            sys.exit(f"nginx did not start: {proc.stdout!r} {proc.stderr!r}")
        started = True
        origin = proc.stdout.decode().strip()
        checks.expect(origin == open(os.path.join(state, "url")).read().strip(), "start prints the URL it records")

        def fetch(*args, status=0):
            proc = run(devtool, "fetch", *args)
            checks.expect(proc.returncode == status,
                          f"fetch {args}: exit {proc.returncode}, expected {status}; stdout {proc.stdout!r} "
                          f"stderr {proc.stderr!r}")
            return proc.stdout.decode()

        def fetch_json(*args, status=0):
            out = fetch(*args, status=status)
            try:
                return json.loads(out)
            except ValueError:
                checks.expect(False, f"fetch {args} printed {out!r}")
                return {}

        pointer_bytes = open(os.path.join(server, "game", "latest.json"), "rb").read()
        got = fetch_json(origin, "game/latest.json")
        checks.expect(got == {"status": 200, "bytes": len(pointer_bytes),
                              "sha256": hashlib.sha256(pointer_bytes).hexdigest()}, f"GET pointer: {got}")
        # A full URL on the origin, with the default formatting of the origin text.
        got = fetch_json(" " + origin + "//", origin + "game/manifests/1.0.0.json")
        checks.expect(got.get("status") == 200, f"GET manifest by full URL: {got}")

        manifest = json.load(open(os.path.join(server, "game", "manifests", "1.0.0.json")))
        relative = manifest["files"][0]["relative_url"]
        checks.expect(fetch("--head", origin, relative) == f"{len(payload)}\n", "HEAD prints the length")

        target = os.path.join(root, "download.bin")
        got = fetch_json("--download", target, "--max-bytes", str(len(payload)), origin, relative)
        checks.expect(got == {"bytes_written": len(payload), "status": 200, "range_honoured": False},
                      f"whole download: {got}")
        checks.expect(open(target, "rb").read() == payload, "whole download wrote the file")

        with open(target, "r+b") as f:
            f.truncate(1000)
        got = fetch_json("--download", target, "--range-start", "1000", "--max-bytes", str(len(payload)),
                         origin, relative)
        checks.expect(got == {"bytes_written": len(payload) - 1000, "status": 206, "range_honoured": True},
                      f"resumed download: {got}")
        checks.expect(open(target, "rb").read() == payload, "resumed download appended the rest")

        def failure(*args, code, diagnostic, operation, retryable):
            got = fetch_json(*args, status=1)
            checks.expect(list(got) == ["code", "message", "diagnosticMessage", "operation", "retryable"] and
                          got["code"] == code and got["diagnosticMessage"] == diagnostic and
                          got["operation"] == operation and got["retryable"] is retryable and got["message"],
                          f"fetch {args}: {got}")

        failure(origin, "game/missing.json", code="UPDATE_SERVER_UNAVAILABLE", diagnostic="HTTP status 404",
                operation="http.get", retryable=True)
        failure("--download", os.path.join(root, "short.bin"), "--max-bytes", "10", origin, relative,
                code="UPDATE_SERVER_UNAVAILABLE", diagnostic="HTTP request failed", operation="http.request",
                retryable=True)
        checks.expect(os.path.getsize(os.path.join(root, "short.bin")) == 0, "nothing written past the limit")
        failure("--download", target, "--range-start", str(len(payload)), origin, relative,
                code="UPDATE_SERVER_UNAVAILABLE", diagnostic="HTTP status 416", operation="http.download",
                retryable=True)
        failure(origin, "http://127.0.0.2:7878/game/latest.json", code="MANIFEST_VALIDATION",
                diagnostic="artifact URL changes the configured update origin", operation="http.origin",
                retryable=False)
        failure(origin, "/game/latest.json", code="MANIFEST_VALIDATION",
                diagnostic="relative artifact URL must not start with /", operation="http.url", retryable=False)
        failure("--production", "--trusted-host", "127.0.0.1", origin, "game/latest.json", code="CONFIGURATION",
                diagnostic="production mode does not allow localhost update origins", operation="http.origin",
                retryable=False)
        failure("--download", os.path.join(root, "no-such-folder", "x.bin"), origin, relative, code="FILESYSTEM",
                diagnostic="failed to open download destination: " + os.path.join(root, "no-such-folder", "x.bin"),
                operation="file.open", retryable=False)

        for usage in ([], [origin], [origin, "a", "b"], ["--head", "--download", target, origin, relative],
                      ["--range-start", "1", origin, relative], ["--max-bytes", "1", origin, relative],
                      ["--timeout", "0", origin, relative], ["--timeout", "301", origin, relative],
                      ["--timeout", "x", origin, relative], ["--trusted-host", "h", origin, relative],
                      ["--unknown", origin, relative]):
            fetch(*usage, status=2)

        log = open(os.path.join(state, "access.log")).read()
        checks.expect("\tbytes=1000-\t206\t" in log, f"nginx saw the ranged request: {log!r}")
    finally:
        if started:
            proc = run(sys.executable, nginx_script, "stop", "--state-dir", state)
            checks.expect(proc.returncode == 0, f"stop: {proc.stderr!r}")
            checks.expect(not os.path.exists(os.path.join(state, "pid")), "stop forgets the server")
        shutil.rmtree(root, ignore_errors=True)
    return checks.exit_status("fetch")


if __name__ == "__main__":
    sys.exit(main())
