#!/usr/bin/env python3
"""`zorvek-devtool service ... launch`: the update check runs first, as when the launcher starts, and
decides whether the game is started at all.

nginx serves a release made by zorvek-publish whose executable is zorvek-test-game. The release is
recorded as installed the way an apply leaves it: its files copied into the game folder and its rows
written into the launcher's SQLite file. Each row below is one devtool run, so one new launcher
service that starts idle and can only become ready to play through its own check.

This process makes itself the subreaper of what it starts, so a game left behind by the devtool becomes
its child: a game that should not have started shows up here, and every started one is waited for.

Last, a game started by one launcher process, which then closes as it does on play, keeps the launchers
started after it away from the game's files while it runs: their play is refused without starting a second
copy or touching the game's record, their repair and their update of a newer release are refused and
change nothing; once the game has ended, the same update installs.

usage: service_launch.py ZORVEK_DEVTOOL ZORVEK_PUBLISH ZORVEK_TEST_GAME NGINX_UPDATE_SERVER
"""
import ctypes
import hashlib
import json
import os
import platform
import shutil
import signal
import sqlite3
import sys
import tempfile

from blackbox import Checks, free_loopback_port, game_files, save_settings, staging_folders

PR_SET_CHILD_SUBREAPER = 36
checks = Checks(timeout=180)
expect, run = checks.expect, checks.run


def architecture():
    return {"x86_64": "x86_64", "amd64": "x86_64", "aarch64": "aarch64", "arm64": "aarch64"}[platform.machine().lower()]


def install(server, root, version):
    """Copies the release's files into the game folder and records it as installed."""
    manifest_path = os.path.join(server, "game", "manifests", f"{version}.json")
    with open(manifest_path, "rb") as f:
        manifest_bytes = f.read()
    manifest = json.loads(manifest_bytes)
    now = "2026-05-01T12:00:00Z"
    game = os.path.join(root, "game")
    for entry in manifest["files"]:
        target = os.path.join(game, entry["path"])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(server, "game", "files", version, entry["path"]), target)
        os.chmod(target, 0o755 if entry["executable"] else 0o644)
    database = os.path.join(root, "launcher", "database", "launcher.sqlite3")
    with sqlite3.connect(f"file:{database}?mode=rw", uri=True) as db:
        db.execute("INSERT OR REPLACE INTO installed_release (id, product, version, channel, platform, architecture,"
                   " manifest_sha256, installed_at_utc, updated_at_utc, executable_path)"
                   " VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   (manifest["product"], manifest["game_version"], manifest["channel"], manifest["platform"],
                    manifest["architecture"], hashlib.sha256(manifest_bytes).hexdigest(), now, now,
                    manifest["executable_path"]))
        db.execute("DELETE FROM installed_files")
        db.executemany("INSERT INTO installed_files (path, size_bytes, sha256, executable, installed_at_utc,"
                       " verified_at_utc, release_version) VALUES (?, ?, ?, ?, ?, NULL, ?)",
                       [(e["path"], e["size_bytes"], e["sha256"], int(e["executable"]), now,
                         manifest["game_version"]) for e in manifest["files"]])
    db.close()


def installed_state(root):
    """The game folder (path -> bytes, the staging folder apart) and the installed rows of the database."""
    files = game_files(root)
    database = os.path.join(root, "launcher", "database", "launcher.sqlite3")
    with sqlite3.connect(f"file:{database}?mode=rw", uri=True) as db:
        rows = [db.execute(f"SELECT * FROM {table} ORDER BY 1").fetchall()
                for table in ("installed_release", "installed_files", "update_history")]
    db.close()
    return files, rows


def update_while_the_game_runs(service, publish_release, source, root, folder):
    """One launcher process starts the game and closes; the launchers after it are refused while the game
    runs and update once it has ended."""
    marker = os.path.join(folder, "started-running.txt")
    proc = run(*service, "launch", "--marker-file", marker, "--run-for-ms", "120000", "--confirm-ms", "10000")
    if not expect(proc.returncode == 0, f"running game: exit {proc.returncode}, stdout {proc.stdout!r} "
                                        f"stderr {proc.stderr!r}"):
        return
    game = json.loads(proc.stdout)["processId"]
    ended = False
    try:
        record = os.path.join(root, "launcher", "running-game.json")
        with open(record, encoding="utf-8") as f:
            recorded = json.load(f)
        mode = os.stat(record).st_mode & 0o777
        expect(recorded.get("pid") == game and mode == 0o600, f"running game: record {recorded}, mode {oct(mode)}")

        # Play pressed again in a new launcher: refused before a second copy starts, whether that copy
        # would quit at once (as a game does that finds itself running) or run a second and end, and the
        # record still names the first game.
        second_copies = [("quits at once", ["--run-for-ms", "0"], {"ZORVEK_TEST_GAME_EXIT_CODE": "1"}),
                         ("runs a second", ["--run-for-ms", "1000"], {})]
        with open(record, "rb") as f:
            record_bytes = f.read()
        for name, arguments, environment in second_copies:
            second_marker = os.path.join(folder, "started-second.txt")
            proc = run(*service, "launch", "--marker-file", second_marker, *arguments, "--confirm-ms", "250",
                       env=dict(os.environ, **environment))
            error = json.loads(proc.stdout) if proc.stdout else {}
            expect(proc.returncode == 1 and
                   (error.get("code"), error.get("diagnosticMessage"), error.get("operation")) ==
                   ("GAME_LAUNCH_RESERVED_FOR_FUTURE", "recorded game process is still active", "game.launch.running"),
                   f"second play, the copy {name}: exit {proc.returncode}, {error}")
            expect(not os.path.exists(second_marker), f"second play, the copy {name}: a second copy started")
            expect(children() == [game], f"second play, the copy {name}: children {children()}, the game {game}")
            with open(record, "rb") as f:
                expect(f.read() == record_bytes, f"second play, the copy {name}: the record changed")

        refusal = ("UPDATE_PLANNING", "game activity provider reported a running game process")
        before = installed_state(root)
        proc = run(*service, "repair", status=1)
        error = json.loads(proc.stdout.splitlines()[-1]) if proc.stdout else {}
        expect((error.get("code"), error.get("diagnosticMessage"), error.get("operation")) ==
               refusal + ("repair.preflight",), f"repair while the game runs: {error}")

        with open(os.path.join(source, "data", "level.pak"), "wb") as f:
            f.write(b"level two\n" * 100)
        publish_release("1.1.0")
        proc = run(*service, "update", status=1)
        error = json.loads(proc.stdout.splitlines()[-1]) if proc.stdout else {}
        expect((error.get("code"), error.get("diagnosticMessage"), error.get("operation")) ==
               refusal + ("download.preflight",), f"update while the game runs: {error}")
        expect(installed_state(root) == before, "the refused repair and update changed the game folder or database")
        expect(staging_folders(root) == [], f"staging folders after the refusals: {staging_folders(root)}")
        expect(os.waitpid(game, os.WNOHANG) == (0, 0), "the game ran on through the refusals")

        os.kill(game, signal.SIGTERM)
        os.waitpid(game, 0)
        ended = True
        proc = run(*service, "update", status=0)
        status = json.loads(proc.stdout.splitlines()[-1]) if proc.stdout else {}
        expect(status.get("state") == "ready" and status.get("installedVersion") == "1.1.0",
               f"update once the game has ended: {status}")
        expect(installed_state(root)[0].get(os.path.join("data", "level.pak")) == b"level two\n" * 100,
               "the update installed the new release")
    finally:
        if not ended:
            os.kill(game, signal.SIGKILL)
            os.waitpid(game, 0)


def children():
    """The processes, alive or awaiting collection, whose parent is this process."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if entry.isdigit() and int(fields[1]) == os.getpid():
            found.append(int(entry))
    return sorted(found)


def no_child_left_running(what):
    """True when nothing this process adopted is alive or unreaped."""
    try:
        pid, _ = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        return True
    return expect(False, f"{what}: a game process was started (pid {pid or 'still running'})")


def main():
    devtool, publish, test_game, nginx = sys.argv[1:5]
    folder = tempfile.mkdtemp(prefix="zorvek-service-launch-")
    state = os.path.join(folder, "nginx")
    try:
        server = os.path.join(folder, "server")
        os.makedirs(server)
        url = run(nginx, "start", "--root", server, "--state-dir", state, status=0).stdout.decode().split()[-1]
        # Only now: the server, which runs on in the background, is not adopted.
        if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            expect(False, "cannot become a child subreaper")
            return 1
        keys = os.path.join(folder, "keys")
        run(publish, "keygen", keys, status=0)
        source = os.path.join(folder, "source")
        os.makedirs(os.path.join(source, "bin"))
        os.makedirs(os.path.join(source, "data"))
        shutil.copyfile(test_game, os.path.join(source, "bin", "game"))
        os.chmod(os.path.join(source, "bin", "game"), 0o755)
        with open(os.path.join(source, "data", "level.pak"), "wb") as f:
            f.write(b"level one\n" * 100)
        def publish_release(version):
            run(publish, "release", "--key", os.path.join(keys, "update-signing-key.pem"), "--source", source,
                "--out", server, "--version", version, "--channel", "stable", "--platform", "linux",
                "--architecture", architecture(), "--executable", "bin/game", "--base-url", url, status=0)

        publish_release("1.0.0")

        root = os.path.join(folder, "runtime")
        service = [devtool, "service", root, "--public-key", os.path.join(keys, "public-update-key.json")]

        def settings(origin, allow_offline_play):
            save_settings(checks, devtool, root, os.path.join(folder, "settings.json"), origin, allow_offline_play)

        settings(url, False)
        install(server, root, "1.0.0")
        stopped = f"http://127.0.0.1:{free_loopback_port()}/"
        level = os.path.join(root, "game", "data", "level.pak")
        with open(level, "rb") as f:
            level_bytes = f.read()

        def damage_level():
            with open(level, "wb") as f:
                f.write(level_bytes.replace(b"one", b"two", 1))

        # name, setup, then: the launch result, or the error's code, operation and diagnostic.
        rows = [
            ("installed release valid on the server: the check makes the launcher ready",
             lambda: settings(url, False), None),
            ("a game file damaged: the check finds an update, so the launch is refused",
             damage_level,
             ("GAME_LAUNCH_RESERVED_FOR_FUTURE", "game.launch.state", "current state is UpdateRequired")),
            ("server stopped, installation intact, offline play allowed: offline_ready, the game starts",
             lambda: settings(stopped, True), None),
            ("server stopped, offline play off: the check's own failure is printed and nothing starts",
             lambda: settings(stopped, False),
             ("UPDATE_SERVER_UNAVAILABLE", "offline.policy", "offline play is disabled by launcher settings")),
        ]
        log_path = os.path.join(root, "launcher", "logs", "launcher.log")
        for index, (name, setup, refusal) in enumerate(rows):
            with open(level, "wb") as f:
                f.write(level_bytes)
            setup()
            marker = os.path.join(folder, f"started-{index}.txt")
            log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
            # The game outlives the first confirmation sleep and has ten seconds to make its marker.
            proc = run(*service, "launch", "--marker-file", marker, "--run-for-ms", "4000", "--confirm-ms", "10000")
            with open(log_path, "rb") as f:
                f.seek(log_start)
                lines = [json.loads(line) for line in f.read().splitlines()]
            operations = [line["operation"] for line in lines]

            if refusal is not None:
                expect(proc.returncode == 1, f"{name}: exit {proc.returncode}, stdout {proc.stdout!r}")
                error = json.loads(proc.stdout) if proc.stdout else {}
                expect((error.get("code"), error.get("operation"), error.get("diagnosticMessage")) == refusal,
                       f"{name}: {error}")
                expect(not os.path.exists(marker), f"{name}: the marker was made")
                no_child_left_running(name)
                # The check ran; the launch either refused after it or was never reached.
                expect("check_for_updates" in operations, f"{name}: log {operations}")
                if refusal[1] != "game.launch.state":
                    expect("launch_game" not in operations, f"{name}: log {operations}")
                continue

            if not expect(proc.returncode == 0, f"{name}: exit {proc.returncode}, stdout {proc.stdout!r} "
                                                f"stderr {proc.stderr!r}"):
                continue
            result = json.loads(proc.stdout)
            expect(list(result) == ["started", "processId", "markerFile", "launchContextPath",
                                    "shouldCloseLauncher"], f"{name}: keys {list(result)}")
            expect(result["started"] is True and result["markerFile"] == marker and
                   result["launchContextPath"] is None and result["shouldCloseLauncher"] is True,
                   f"{name}: {result}")
            expect(os.path.exists(marker), f"{name}: no marker")
            # The game was left to this process when the devtool ended: it runs its time and exits 0. On a
            # very slow machine it may have ended first and been reaped by the launcher itself.
            try:
                _, status = os.waitpid(result["processId"], 0)
                expect(os.waitstatus_to_exitcode(status) == 0, f"{name}: game ended with {status}")
            except ChildProcessError:
                pass
            no_child_left_running(name)
            expect(operations.index("check_for_updates") < operations.index("launch_game"),
                   f"{name}: the check did not run before the launch: {operations}")

        # Online play from a ticket document, after a check that makes the launcher ready: the game is
        # handed the launch-context file, private to this user from its creation, holding the ticket as the
        # launcher writes it; the file is gone once the start is confirmed, and the secret is printed nowhere.
        settings(url, False)
        with open(level, "wb") as f:
            f.write(level_bytes)
        ticket = {"ticketId": "ticket-7", "ticketSecret": "s3cr\"t-\u00e9", "expiresAtUtc": "2030-01-01T00:00:00Z",
                  "serverInstanceId": "aurora-ch-1", "host": "127.0.0.1", "udpPort": 7101, "protocolVersion": "1.0",
                  "issuedBy": {"ignored": [1, 2]}}
        ticket_path = os.path.join(folder, "ticket.json")
        with open(ticket_path, "w", encoding="utf-8") as f:
            json.dump(ticket, f)
        report_path = os.path.join(folder, "online-report.json")
        marker = os.path.join(folder, "started-online.txt")
        proc = run(*service, "launch", "--online", ticket_path, "--marker-file", marker, "--run-for-ms", "4000",
                   "--confirm-ms", "10000", env=dict(os.environ, ZORVEK_TEST_GAME_REPORT=report_path))
        if expect(proc.returncode == 0, f"online: exit {proc.returncode}, stdout {proc.stdout!r} stderr {proc.stderr!r}"):
            result = json.loads(proc.stdout)
            expect(result["started"] is True and result["launchContextPath"] is None, f"online: {result}")
            expect(b"s3cr" not in proc.stdout + proc.stderr, "online: the ticket secret was printed")
            with open(report_path, encoding="utf-8") as f:
                report = json.load(f)
            arguments = report["arguments"]
            context = report["launch_context"] or {}
            expect("--zorvek-launch-context" in arguments and context.get("path") ==
                   arguments[arguments.index("--zorvek-launch-context") + 1], f"online: arguments {arguments}")
            expect(context.get("bytes") ==
                   '{"ticketId":"ticket-7","ticketSecret":"s3cr\\"t-\u00e9","serverInstanceId":"aurora-ch-1",'
                   '"host":"127.0.0.1","udpPort":7101,"protocolVersion":"1.0","expiresAtUtc":"2030-01-01T00:00:00Z",'
                   '"accountLoginId":null}', f"online: context {context}")
            expect(context.get("file") == {"mode": "0600", "owner_uid": os.getuid()} and
                   (context.get("directory") or {}).get("mode") == "0700", f"online: context {context}")
            expect(os.path.dirname(context.get("path", "")) ==
                   os.path.join(root, "launcher", "temp", "launch-contexts"), f"online: context {context}")
            expect(not os.path.exists(context.get("path", "")), "online: the context file was left behind")
            try:
                _, status = os.waitpid(result["processId"], 0)
                expect(os.waitstatus_to_exitcode(status) == 0, f"online: game ended with {status}")
            except ChildProcessError:
                pass
            no_child_left_running("online")

        settings(url, False)
        with open(level, "wb") as f:
            f.write(level_bytes)
        update_while_the_game_runs(service, publish_release, source, root, folder)
        no_child_left_running("update while the game runs")
    finally:
        run(nginx, "stop", "--state-dir", state)
        shutil.rmtree(folder, ignore_errors=True)
    return checks.exit_status("service launch")


if __name__ == "__main__":
    sys.exit(main())
