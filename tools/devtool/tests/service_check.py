#!/usr/bin/env python3
"""`zorvek-devtool service ... check|retry|news` against nginx serving releases made by zorvek-publish.

Each devtool run builds a new launcher service over the same runtime root, so these runs show what the
command line prints and how it exits; the state machine across operations is tested in the service's
own tests.

usage: service_check.py ZORVEK_DEVTOOL ZORVEK_PUBLISH NGINX_UPDATE_SERVER
"""
import json
import os
import shutil
import sys
import tempfile

from blackbox import Checks, save_settings

checks = Checks()
expect, run = checks.expect, checks.run


def main():
    devtool, publish, nginx = sys.argv[1:4]
    folder = tempfile.mkdtemp(prefix="zorvek-service-check-")
    state = os.path.join(folder, "nginx")
    try:
        server = os.path.join(folder, "server")
        os.makedirs(server)
        url = run(nginx, "start", "--root", server, "--state-dir", state, status=0).stdout.decode().split()[-1]
        keys = os.path.join(folder, "keys")
        run(publish, "keygen", keys, status=0)
        public_key = os.path.join(keys, "public-update-key.json")
        root = os.path.join(folder, "runtime")
        save_settings(checks, devtool, root, os.path.join(folder, "settings.json"), url)
        service = [devtool, "service", root, "--public-key", public_key]

        # Nothing published: the pointer is a 404, the offline policy blocks, exit 1 with the error.
        for op in ("check", "retry"):
            proc = run(*service, op, status=1)
            error = json.loads(proc.stdout)
            expect(list(error) == ["code", "message", "diagnosticMessage", "operation", "retryable"] and
                   error["code"] == "UPDATE_SERVER_UNAVAILABLE" and error["operation"] == "offline.policy" and
                   error["diagnosticMessage"] == "offline play requires a verified installed release" and
                   error["retryable"] is True, f"{op} without a release: {error}")
        proc = run(*service, "news", status=0)
        expect(proc.stdout == b"[]\n", f"news without a news file: {proc.stdout!r}")

        game = os.path.join(folder, "game")
        os.makedirs(os.path.join(game, "bin"))
        with open(os.path.join(game, "bin", "game"), "wb") as f:
            f.write(b"game program\n")
        with open(os.path.join(game, "readme.txt"), "wb") as f:
            f.write(b"read me\n")
        run(publish, "release", "--key", os.path.join(keys, "update-signing-key.pem"), "--source", game, "--out",
            server, "--version", "1.0.0", "--channel", "stable", "--platform", "linux", "--architecture", "x86_64",
            "--executable", "bin/game", "--base-url", url, status=0)
        for op in ("check", "retry"):
            proc = run(*service, op, status=0)
            text = proc.stdout.decode()
            expect(text.count("\n") == 1 and text.startswith('{"plan":{"operation_id":"'), f"{op} output: {text!r}")
            result = json.loads(text)
            expect(list(result) == ["plan", "status"], f"{op} keys: {list(result)}")
            plan, status = result["plan"], result["status"]
            expect(plan["to_version"] == "1.0.0" and plan["from_version"] is None and plan["update_required"] and
                   [f["path"] for f in plan["files_to_download"]] == ["bin/game", "readme.txt"] and
                   plan["reason"] == "Update to 1.0.0 is required.", f"{op} plan: {plan}")
            expect(status["state"] == "update_required" and status["targetVersion"] == "1.0.0" and
                   status["updateRequired"] is True and status["lastError"] is None, f"{op} status: {status}")

        news = os.path.join(folder, "news.json")
        with open(news, "w") as f:
            json.dump([{"id": "n1", "title": "Titulo", "summary": "Resumo", "body": "Corpo", "image_url": None,
                        "link_url": None, "published_at_utc": "2026-01-01T00:00:00Z", "expires_at_utc": None,
                        "priority": 1, "locale": "pt-BR"}], f)
        run(publish, "news", "--out", server, news, status=0)
        proc = run(*service, "news", status=0)
        expect(proc.stdout == b'[{"id":"n1","title":"Titulo","summary":"Resumo","body":"Corpo","image_url":null,'
                              b'"link_url":null,"published_at_utc":"2026-01-01T00:00:00Z","expires_at_utc":null,'
                              b'"priority":1,"locale":"pt-BR"}]\n', f"news: {proc.stdout!r}")
        run(*service, "news", "extra", status=2)
    finally:
        run(nginx, "stop", "--state-dir", state)
        shutil.rmtree(folder, ignore_errors=True)
    return checks.exit_status("service check")


if __name__ == "__main__":
    sys.exit(main())
