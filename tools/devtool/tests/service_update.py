#!/usr/bin/env python3
"""`zorvek-devtool service ROOT ... update`, `repair` and `clear-cache` against nginx serving releases made
by zorvek-publish (started and stopped through the fixture's start/stop commands).

- A first install of three files: one progress line after each file with exact byte counts, then the
  status record; the update history holds the download and the apply, the game folder the release.
- One byte flipped in one file and another file deleted: the check before `repair` finds them (a plan
  for the installed version) and the repair fetches exactly those two; so does `update` after the same
  damage; with the release pointer broken the check fails instead, and the repair still fetches exactly
  those two. A repair of an intact install fetches nothing.
- Resume across a crash: the update runs in a child process that is killed with SIGKILL once the partial
  file of a 200 MiB file passes half; a new process (a new check, so a new plan) asks nginx for the rest
  with "Range: bytes=N-", nginx serves exactly the missing bytes, the file verifies and is installed,
  and no staging folder is left.
- --cancel-after-ms stops a download that is under way with the cancellation error; the cache cleanup
  keeps its partial file. It stops a check and a repair while their manifest arrives too.
- One process per runtime folder: while an update downloads, a second `service` and an `ipc` on the
  same folder are refused at once, naming it, and change nothing; the first completes.

usage: service_update.py ZORVEK_DEVTOOL ZORVEK_PUBLISH FIXTURES_DIR [all|install|resume]
(install: the first install, the repairs, the cancel and clear-cache; resume: the crash and resume, a
200 MiB file)
"""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from blackbox import Checks, free_loopback_port, game_files, save_settings, staging_folders

checks = Checks(timeout=300)
expect, run = checks.expect, checks.run


class Release:
    """A release folder served by its own nginx."""

    def __init__(self, folder, publish, keys, files):
        self.folder = folder
        source = os.path.join(folder, "source")
        for path, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
            with open(os.path.join(source, path), "wb") as f:
                f.write(data)
            # zorvek-publish marks a file executable by its mode.
            os.chmod(os.path.join(source, path), 0o755 if path.startswith("bin/") else 0o644)
        self.server = os.path.join(folder, "server")
        self.state = os.path.join(folder, "nginx")
        self.url = None
        self.publish = [publish, "release", "--key", os.path.join(keys, "update-signing-key.pem"), "--source",
                        source, "--out", self.server, "--version", "1.0.0", "--channel", "stable", "--platform",
                        "linux", "--architecture", "x86_64", "--executable", "bin/game"]

    def start(self, nginx):
        os.makedirs(self.server, exist_ok=True)
        self.url = run(nginx, "start", "--root", self.server, "--state-dir", self.state, status=0).stdout.decode().split()[-1]
        run(*self.publish, "--base-url", self.url, status=0)

    def stop(self, nginx):
        if self.url:
            run(nginx, "stop", "--state-dir", self.state)

    def access_log(self):
        with open(os.path.join(self.state, "access.log"), encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t") for line in f]


def runtime_root(devtool, folder, name, url):
    root = os.path.join(folder, name)
    save_settings(checks, devtool, root, os.path.join(folder, name + "-settings.json"), url)
    return root


def progress_lines(stdout):
    lines = stdout.decode().splitlines()
    progress = [json.loads(line[len("progress "):]) for line in lines if line.startswith("progress ")]
    return progress, [line for line in lines if not line.startswith("progress ")]


def file_gets(release, since):
    return [line[1] for line in release.access_log()[since:] if line[0] == "GET" and "/game/files/" in line[1]]


def first_install(devtool, nginx, publish, keys, folder, service):
    files = {"bin/game": b"#!/bin/sh\necho game\n", "data/a.pak": os.urandom(300000), "data/b.pak": os.urandom(70000)}
    release = Release(os.path.join(folder, "three"), publish, keys, files)
    try:
        release.start(nginx)
        root = runtime_root(devtool, folder, "three-root", release.url)
        proc = run(*service(root), "update", status=0)
        progress, rest = progress_lines(proc.stdout)
        after = []
        for report in progress:
            if not after or report["files_completed"] != after[-1]["files_completed"]:
                after.append(report)
        sizes = [len(files["bin/game"]), len(files["data/a.pak"]), len(files["data/b.pak"])]
        expect([(r["files_completed"], r["total_files"], r["overall_bytes_downloaded"], r["current_file"])
                for r in after] ==
               [(1, 3, sizes[0], "bin/game"), (2, 3, sizes[0] + sizes[1], "data/a.pak"),
                (3, 3, sum(sizes), "data/b.pak")], f"progress after each file: {after}")
        expect(all(r["total_bytes"] == sum(sizes) and r["current_launcher_state"] == "downloading" for r in progress),
               f"progress records: {progress}")
        expect(len(rest) == 1, f"one status record after the progress: {rest}")
        status = json.loads(rest[0]) if rest else {}
        expect(status.get("state") == "ready" and status.get("installedVersion") == "1.0.0" and
               status.get("lastError") is None and status.get("progress") is None, f"status after the update: {status}")
        history = json.loads(run(*service(root), "history", "update", status=0).stdout)
        expect([(h["operation"], h["status"], h["bytesDownloaded"], h["filesChanged"]) for h in history] ==
               [("download", "downloaded", sum(sizes), 3), ("apply", "applied", sum(sizes), 3)], f"history: {history}")
        expect(staging_folders(root) == [], f"staging folders after the apply: {staging_folders(root)}")
        expect(game_files(root) == files, f"game folder: {sorted(game_files(root))}")
        for path, mode in (("bin/game", 0o755), ("data/a.pak", 0o644)):
            got = os.stat(os.path.join(root, "game", path)).st_mode & 0o777
            expect(got == mode, f"mode of {path}: {oct(got)}")

        # One byte flipped in one file, another file deleted. The check before the repair finds them: the
        # launcher is `update_required` with a plan for the installed version, which the repair takes on
        # and fetches exactly those two; the update does the same after the same damage.
        def damage():
            damaged = bytearray(files["data/a.pak"])
            damaged[1234] ^= 0x01
            with open(os.path.join(root, "game", "data", "a.pak"), "wb") as f:
                f.write(damaged)
            os.remove(os.path.join(root, "game", "data", "b.pak"))

        damage()
        log_before = len(release.access_log())
        proc = run(*service(root), "repair", status=0)
        status = json.loads(proc.stdout) if proc.stdout else {}
        expect(status.get("state") == "ready" and status.get("lastError") is None,
               f"repair after a check that found damaged files: {status}")
        gets = file_gets(release, log_before)
        expect(sorted(gets) == ["/game/files/1.0.0/data/a.pak", "/game/files/1.0.0/data/b.pak"],
               f"files fetched by the repair: {gets}")
        expect(game_files(root) == files, "the repair restored the release's bytes")

        damage()
        log_before = len(release.access_log())
        run(*service(root), "update", status=0)
        gets = file_gets(release, log_before)
        expect(sorted(gets) == ["/game/files/1.0.0/data/a.pak", "/game/files/1.0.0/data/b.pak"],
               f"files fetched by the update: {gets}")
        expect(game_files(root) == files, "the update restored the release's bytes")

        # The same damage while the server's release pointer is broken: the check fails and leaves the
        # launcher `failed`, from where the repair fetches the installed version's manifest and exactly the
        # two files.
        damage()
        pointer = os.path.join(release.server, "game", "latest.json")
        with open(pointer, "rb") as f:
            pointer_bytes = f.read()
        with open(pointer, "wb") as f:
            f.write(b"{ not a pointer")
        log_before = len(release.access_log())
        proc = run(*service(root), "repair", status=0)
        with open(pointer, "wb") as f:
            f.write(pointer_bytes)
        status = json.loads(proc.stdout) if proc.stdout else {}
        expect(status.get("state") == "ready" and status.get("lastError") is None, f"status after the repair: {status}")
        gets = file_gets(release, log_before)
        expect(sorted(gets) == ["/game/files/1.0.0/data/a.pak", "/game/files/1.0.0/data/b.pak"],
               f"files fetched by the repair: {gets}")
        expect(game_files(root) == files, "the repair restored the release's bytes")
        expect(staging_folders(root) == [], f"staging folders after the repair: {staging_folders(root)}")

        # An intact install: nothing fetched, nothing staged.
        log_before = len(release.access_log())
        run(*service(root), "repair", status=0)
        expect(file_gets(release, log_before) == [], "an intact install fetches no file")
        expect(staging_folders(root) == [], "an intact install stages nothing")
        repairs = json.loads(run(*service(root), "history", "repair", status=0).stdout)
        expect([(h["releaseVersion"], h["status"], h["filesChecked"], h["filesRepaired"]) for h in repairs] ==
               [("1.0.0", "repaired", 3, 2)] * 2 + [("1.0.0", "repaired", 3, 0)], f"repair history: {repairs}")
        # The install's download and apply; then each repair's download, and the update's between them.
        history = json.loads(run(*service(root), "history", "update", status=0).stdout)
        expect([(h["operation"], h["status"]) for h in history] ==
               [("download", "downloaded"), ("apply", "applied")] + [("download", "downloaded")] * 2 +
               [("apply", "applied"), ("download", "downloaded")],
               f"history after the repairs: {history}")
    finally:
        release.stop(nginx)


def big_file_gets(log_lines):
    return [line for line in log_lines if line[0] == "GET" and line[1].endswith("/data/big.bin")]


def crash_and_resume(devtool, nginx, publish, keys, folder, service):
    size = 200 << 20
    # Random bytes, each MiB numbered, so that bytes in the wrong place never pass for the right ones.
    block = os.urandom(1 << 20)
    big = b"".join(i.to_bytes(8, "little") + block[8:] for i in range(size >> 20))
    release = Release(os.path.join(folder, "big"), publish, keys, {"bin/game": b"#!/bin/sh\n", "data/big.bin": big})
    try:
        release.start(nginx)
        root = runtime_root(devtool, folder, "big-root", release.url)
        child = subprocess.Popen([str(a) for a in service(root)] + ["update"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        part = None
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and child.poll() is None:
            if part is None:
                found = glob.glob(os.path.join(root, "game", ".staging", "*", "downloads", "data", "big.bin.part"))
                part = found[0] if found else None
            try:
                if part is not None and os.path.getsize(part) > size // 2:
                    child.send_signal(signal.SIGKILL)
                    break
            except FileNotFoundError:
                pass
            time.sleep(0.001)
        else:
            part = None
        child.wait()
        expect(part is not None, "the update was killed while the big file arrived")
        if part is None:
            return
        held = os.path.getsize(part)
        expect(size // 2 < held < size, f"partial file of {held} bytes")
        first_folder = staging_folders(root)
        # nginx logs the killed transfer only once it notices the connection is gone, which on a busy
        # machine can be after the second run has started: wait for that line, so that it is never
        # counted among the second run's requests.
        deadline = time.monotonic() + 30
        while not big_file_gets(release.access_log()) and time.monotonic() < deadline:
            time.sleep(0.01)
        expect(big_file_gets(release.access_log()) != [], "the first run's transfer in the access log")
        log_before = len(release.access_log())

        proc = run(*service(root), "update", status=0)
        second = [line for line in release.access_log()[log_before:] if line[1].endswith("/data/big.bin")]
        gets = big_file_gets(second)
        expect([line[2] for line in gets] == [f"bytes={held}-"], f"second run's requests: {second}")
        served = sum(int(line[4]) for line in gets)
        expect(served == size - held, f"second run served {served} bytes, {size - held} were missing")
        expect(len(first_folder) == 1, f"staging folders after the kill: {first_folder}")
        expect(staging_folders(root) == [], f"staging folders after the apply: {staging_folders(root)}")
        with open(os.path.join(root, "game", "data", "big.bin"), "rb") as f:
            expect(f.read() == big, "the installed file holds the release's bytes")
        progress, _ = progress_lines(proc.stdout)
        expect(progress and progress[-1]["overall_bytes_downloaded"] == size + len(b"#!/bin/sh\n"),
               f"last progress: {progress[-1:]}")
    finally:
        release.stop(nginx)


def serve_release_from_fault_server(fault_server, publish, keys, folder, name, files, routes_of):
    """Publishes release 1.0.0 of `files` for a free loopback port and serves it there with the fault
    server, each path answered as `routes_of(text)` says, where `text(path)` reads a published document.
    Returns the server's URL and the fault server's state folder (to stop it)."""
    release = Release(os.path.join(folder, name), publish, keys, files)
    port = free_loopback_port()
    url = f"http://127.0.0.1:{port}/"
    os.makedirs(release.server)
    run(*release.publish, "--base-url", url, status=0)

    def text(path):
        with open(os.path.join(release.server, path), encoding="utf-8") as f:
            return f.read()

    script = os.path.join(folder, f"{name}-script.json")
    with open(script, "w", encoding="utf-8") as f:
        json.dump({"routes": routes_of(text)}, f)
    state = os.path.join(folder, f"{name}-fault")
    run(fault_server, "start", "--script", script, "--port", port, "--state-dir", state, status=0)
    return url, state


def start_trickled_release(fault_server, publish, keys, folder, name):
    """Publishes a release of one 16 MiB game file and serves it with the fault server, whose body of the
    game file trickles in (about 1.3 MB/s, over 12 s) after a first whole answer to the size probe.
    Returns the file's bytes, the server's URL and the fault server's state folder (to stop it)."""
    size = 16 << 20
    pattern = bytes(range(256)) * (size // 256)  # what the fault server sends for "body_size"

    def routes(text):
        return {"/game/latest.json": [{"body": text("game/latest.json")}],
                "/game/manifests/1.0.0.json": [{"body": text("game/manifests/1.0.0.json")}],
                "/game/manifests/1.0.0.sig": [{"body": text("game/manifests/1.0.0.sig")}],
                "/game/files/1.0.0/bin/game": [{"body_size": size},
                                               {"body_size": size, "chunk_size": 65536, "chunk_delay_ms": 50}]}

    url, state = serve_release_from_fault_server(fault_server, publish, keys, folder, name, {"bin/game": pattern},
                                                 routes)
    return pattern, url, state


def cancel_after(devtool, fault_server, publish, keys, folder, service):
    """A download under way stopped by --cancel-after-ms: the release is served by the fault server, whose
    body of the game file trickles in (about 1.3 MB/s, over 12 s) so that the cancel comes while it
    arrives; the partial file short of the whole shows that it stopped the body."""
    pattern, url, state = start_trickled_release(fault_server, publish, keys, folder, "cancel")
    try:
        root = runtime_root(devtool, folder, "cancel-root", url)
        proc = run(*service(root), "update", "--cancel-after-ms", "2000", status=1)
        _, rest = progress_lines(proc.stdout)
        error = json.loads(rest[-1]) if rest else {}
        expect(error.get("code") == "UPDATE_PLANNING" and error.get("operation") == "download.cancel" and
               error.get("message") == "Nao foi possivel preparar a atualizacao.", f"cancelled update: {error}")
        parts = glob.glob(os.path.join(root, "game", ".staging", "*", "downloads", "bin", "game.part"))
        expect(len(parts) == 1 and 0 < os.path.getsize(parts[0]) < len(pattern), f"partial file kept: {parts}")
        history = json.loads(run(*service(root), "history", "update", status=0).stdout)
        expect([(h["status"], h["errorCode"]) for h in history] == [("failed", "UPDATE_PLANNING")],
               f"history after the cancel: {history}")

        # The cache cleanup leaves an unfinished download alone.
        os.makedirs(os.path.join(root, "launcher", "cache", "downloads", "old"), exist_ok=True)
        proc = run(*service(root), "clear-cache", status=0)
        expect(proc.stdout == b'{"removed_download_entries":1,"removed_staging_directories":0}\n',
               f"clear-cache: {proc.stdout!r}")
        expect(glob.glob(os.path.join(root, "game", ".staging", "*", "downloads", "bin", "game.part")) == parts,
               "clear-cache keeps the unfinished download")
    finally:
        run(fault_server, "stop", "--state-dir", state)


def cancel_check_and_repair(devtool, fault_server, publish, keys, folder, service):
    """`check` and `repair` take --cancel-after-ms as `update` does: installed from the fault server, then a
    check and a repair each meet a manifest that trickles in (10 bytes a second) and are cancelled 500 ms
    into their run; each ends with its own cancellation error, and a repair without a cancel then ends
    ready."""
    def routes(text):
        manifest = {"body": text("game/manifests/1.0.0.json")}
        trickled = dict(manifest, chunk_size=1, chunk_delay_ms=100)
        # The manifest as each run asks for it: the update's check, the cancelled check, the check before
        # the cancelled repair and that repair, then the last repair's check and its own fetch.
        return {"/game/latest.json": [{"body": text("game/latest.json")}],
                "/game/manifests/1.0.0.json": [manifest, trickled, manifest, trickled, manifest],
                "/game/manifests/1.0.0.sig": [{"body": text("game/manifests/1.0.0.sig")}],
                "/game/files/1.0.0/bin/game": [{"body": "game program\n"}]}

    url, state = serve_release_from_fault_server(fault_server, publish, keys, folder, "cancel-ops",
                                                 {"bin/game": b"game program\n"}, routes)
    try:
        root = runtime_root(devtool, folder, "cancel-ops-root", url)
        run(*service(root), "update", status=0)
        for op, operation in (("check", "check.cancel"), ("repair", "repair.cancel")):
            started = time.monotonic()
            proc = run(*service(root), op, "--cancel-after-ms", "500", status=1)
            elapsed = time.monotonic() - started
            error = json.loads(proc.stdout)
            expect(error.get("code") == "UPDATE_PLANNING" and error.get("operation") == operation and
                   error.get("message") == "Nao foi possivel preparar a atualizacao.", f"cancelled {op}: {error}")
            expect(elapsed < 20, f"cancelled {op} took {elapsed:.1f} s; the manifest alone takes minutes")
        proc = run(*service(root), "repair", status=0)
        expect(json.loads(proc.stdout).get("state") == "ready", f"repair after the cancels: {proc.stdout!r}")
        run(*service(root), "check", "--cancel-after-ms", status=2)
        run(*service(root), "repair", "--cancel-after-ms", "soon", status=2)
    finally:
        run(fault_server, "stop", "--state-dir", state)


def one_process_per_folder(devtool, fault_server, publish, keys, folder, service):
    """While one `update` downloads (its game file trickles in at about 1.3 MB/s, over 12 s), a second
    `service` and an `ipc` on the same runtime folder are refused at once with an error naming the folder
    and change nothing; the first then completes, its file whole."""
    pattern, url, state = start_trickled_release(fault_server, publish, keys, folder, "locked")
    first = None
    try:
        root = runtime_root(devtool, folder, "locked-root", url)
        first = subprocess.Popen([str(a) for a in service(root)] + ["update"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        parts = []
        while not parts and time.monotonic() < deadline and first.poll() is None:
            time.sleep(0.05)
            parts = glob.glob(os.path.join(root, "game", ".staging", "*", "downloads", "bin", "game.part"))
        expect(len(parts) == 1, f"the first update is downloading: {parts}")

        def snapshot():
            found = {}
            for where, _, names in os.walk(root):
                for name in names + [""]:
                    path = os.path.join(where, name)
                    if path != (parts[0] if parts else None):  # the first one's download grows meanwhile
                        info = os.lstat(path)
                        found[path] = (info.st_mode, info.st_mtime_ns, info.st_size if name else 0)
            return found

        before = snapshot()
        started = time.monotonic()
        proc = run(*service(root), "check", status=1)
        error = json.loads(proc.stdout) if proc.stdout else {}
        expect(error == {"code": "FILESYSTEM", "message": "Falha ao acessar arquivos locais.",
                         "diagnosticMessage": "runtime folder is in use by another process: " + root,
                         "operation": "runtime.lock", "retryable": True}, f"second service on the folder: {error}")
        # The launcher's own dispatcher: the check's failure event carries the error naming the folder.
        env = dict(os.environ, ZORVEK_HOME=root, ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN="1",
                   ZORVEK_LAUNCHER_PUBLIC_KEY=os.path.join(keys, "public-update-key.json"))
        proc = subprocess.run([devtool, "ipc"], input=b"check_for_updates {}\n", capture_output=True, timeout=60,
                              env=env)
        lines = proc.stdout.decode().splitlines()
        events = [json.loads(line.split(" ", 2)[2]) for line in lines if line.startswith("event launcher://operation-failed ")]
        expect(proc.returncode == 1 and lines[-1:] == ["err FILESYSTEM: Falha ao acessar arquivos locais."] and
               [e.get("diagnosticMessage") for e in events] == ["runtime folder is in use by another process: " + root],
               f"ipc on the folder: exit {proc.returncode}, {proc.stdout!r} {proc.stderr[-500:]!r}")
        expect(time.monotonic() - started < 20, "both were refused at once, without waiting for the first")
        expect(first.poll() is None, "the first update was still under way while they were refused")
        after = snapshot()
        changed = sorted(path for path in set(before) | set(after) if before.get(path) != after.get(path))
        expect(not changed, f"the refused processes changed nothing in the folder: {changed}")

        out, err = first.communicate(timeout=120)
        expect(first.returncode == 0, f"the first update: exit {first.returncode}, {err[-2000:]!r}")
        _, rest = progress_lines(out)
        status = json.loads(rest[-1]) if rest else {}
        expect(status.get("state") == "ready" and status.get("installedVersion") == "1.0.0",
               f"the first update's status: {status}")
        expect(game_files(root) == {"bin/game": pattern}, "the first update installed its file whole")
    finally:
        if first is not None and first.poll() is None:
            first.kill()
            first.wait()
        run(fault_server, "stop", "--state-dir", state)


def main():
    devtool, publish, fixtures = sys.argv[1:4]
    part = sys.argv[4] if len(sys.argv) > 4 else "all"
    nginx = os.path.join(fixtures, "nginx-update-server")
    fault_server = os.path.join(fixtures, "fault-server")
    folder = tempfile.mkdtemp(prefix="zorvek-service-update-")
    try:
        keys = os.path.join(folder, "keys")
        run(publish, "keygen", keys, status=0)
        public_key = os.path.join(keys, "public-update-key.json")

        def service(root):
            return [devtool, "service", root, "--public-key", public_key]

        if part in ("all", "install"):
            first_install(devtool, nginx, publish, keys, folder, service)
            cancel_after(devtool, fault_server, publish, keys, folder, service)
            cancel_check_and_repair(devtool, fault_server, publish, keys, folder, service)
            one_process_per_folder(devtool, fault_server, publish, keys, folder, service)
        if part in ("all", "resume"):
            crash_and_resume(devtool, nginx, publish, keys, folder, service)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return checks.exit_status("service update")


if __name__ == "__main__":
    sys.exit(main())
