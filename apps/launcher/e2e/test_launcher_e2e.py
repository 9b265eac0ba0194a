"""The launcher end to end, driven as a player drives it: the real zorvek-launcher window under an X
server of its own, read and clicked through WebKitWebDriver by the page's data-testid values and texts,
against releases signed by zorvek-publish and served by nginx, and the development backend.

Each flow is one test with a runtime root of its own; they share the keys, the published release, the
update server and the backend, which the module starts once.
"""

import base64
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

from e2e_support import (DEMO_LOGIN, DEMO_PASSWORD, LAUNCHER, START_TIMEOUT, STEP_TIMEOUT, TITLE, DevBackend,
                         LauncherWindow, UpdateRepository, UpdateServer, Xvfb, architecture, file_sha256,
                         launcher_env, missing_programs, seed_settings, wait_until, windows_titled)

MIB = 1024 * 1024
PROGRESS_CSS = '[data-testid="status-panel"] .progress-area'

_shared = {}


def setUpModule():
    missing = missing_programs()
    if missing:
        raise unittest.SkipTest("not named by the environment: " + ", ".join(missing))
    scratch = tempfile.mkdtemp(prefix="zorvek-e2e-")
    _shared["scratch"] = scratch
    try:
        repository = UpdateRepository(os.path.join(scratch, "repository"))
        _shared["repository"] = repository
        # Slow enough that every file of a download takes a visible moment, fast enough for CI.
        server = UpdateServer(repository.server, os.path.join(scratch, "nginx"), limit_rate=2 * MIB)
        _shared["server"] = server
        _shared["game"] = repository.publish("1.0.0", server.url, {
            "data/world.pak": os.urandom(MIB),
            "data/textures/ground.pak": os.urandom(MIB // 2),
            "data/version.txt": b"Zorvek Online 1.0.0\n",
        })
        _shared["backend"] = DevBackend()
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    for name in ("backend", "server"):
        if name in _shared:
            _shared.pop(name).stop()
    if "scratch" in _shared:
        shutil.rmtree(_shared.pop("scratch"), ignore_errors=True)


def make_folder(parent, name):
    path = os.path.join(parent, name)
    os.makedirs(path, exist_ok=True)
    return path


def stop_process(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def game_files(folder):
    """{relative path: sha256} of every file under folder, the launcher's own folders left out."""
    found = {}
    for directory, subfolders, files in os.walk(folder):
        subfolders[:] = [name for name in subfolders if not name.startswith(".")]
        for name in files:
            path = os.path.join(directory, name)
            found[os.path.relpath(path, folder)] = file_sha256(path)
    return found


def stored_setting(home, key):
    """A setting as the launcher's database holds it (opened read-only beside the running launcher)."""
    database = os.path.join(home, "launcher", "database", "launcher.sqlite3")
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True) as connection:
        row = connection.execute("SELECT value_json FROM launcher_settings WHERE key = ?", (key,)).fetchone()
    return json.loads(row[0]) if row else None


def open_connections(port):
    """How many established TCP connections to 127.0.0.1:port this machine has now."""
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        if not os.path.exists(table):
            continue
        with open(table) as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                remote_port = int(fields[2].split(":")[1], 16)
                if remote_port == port and fields[3] == "01":
                    count += 1
    return count


class LauncherFlowTest(unittest.TestCase):
    """The start-up every flow shares: a display, a runtime root with the settings stored, the launcher
    window on its ready screen."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix=self.id().rsplit(".", 1)[-1] + "-", dir=_shared["scratch"])
        self.home = os.path.join(self.folder, "home")
        self.display = Xvfb()
        self.addCleanup(self.display.stop)

    def start_launcher(self, server=None, public_key=None, extra_env=None, binary=None, **settings):
        """The launcher on its ready screen over this test's runtime root, with the update server (the
        shared one by default) and the given settings stored first."""
        server = server or _shared["server"]
        self.env = launcher_env(self.folder, self.home, public_key or _shared["repository"].public_key,
                                _shared["backend"].url, **(extra_env or {}))
        seed_settings(self.env, update_base_url=server.url.rstrip("/"), **settings)
        window = LauncherWindow(self.env, self.display, binary)
        self.addCleanup(lambda: window.close(self.id().rsplit(".", 1)[-1] if self._failed() else None))
        window.wait_ready()
        return window

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        return bool(result and (result.failures or result.errors))

    def install_game(self, window):
        """Downloads the offered release through the page and waits for the ready state."""
        window.wait_text("status-title", "Atualizacao disponivel")
        window.click("download-update-button")
        window.wait_text("status-title", "Jogo atualizado")
        window.wait_notice("Atualização aplicada.")
        window.wait_idle()


class UpdateFlowTest(LauncherFlowTest):
    def test_start_up_offers_the_update_and_the_download_installs_it_with_progress(self):
        window = self.start_launcher()
        # The start-up check found the published release.
        window.wait_text("status-title", "Atualizacao disponivel")
        self.assertEqual(window.text("launcher-state"), "Atualização disponível")
        self.assertFalse(window.enabled("play-button"))

        window.record_texts(PROGRESS_CSS)
        window.click("download-update-button")
        window.wait_text("status-title", "Jogo atualizado", timeout=STEP_TIMEOUT)
        window.wait_idle()

        # Progress was shown file by file while the download ran, not only at its end.
        shown = " | ".join(text or "" for text in window.recorded_texts(PROGRESS_CSS))
        self.assertRegex(shown, r"arquivos [123]/4", shown)
        # The installed files are the published ones, and the game can be played.
        self.assertEqual(game_files(os.path.join(self.home, "game")), game_files(_shared["game"]))
        self.assertTrue(window.enabled("play-button"))
        self.assertEqual(window.text("launcher-state"), "Pronto para jogar")



def read_report(path):
    with open(path, encoding="utf-8") as report:
        return json.load(report)


def argument_after(arguments, name):
    return arguments[arguments.index(name) + 1] if name in arguments else None


class PlayFlowTest(LauncherFlowTest):
    def game_env(self):
        """The test game reports what it saw at start-up, creates its start-up marker and ends by itself."""
        self.report = os.path.join(self.folder, "game-report.json")
        return {"ZORVEK_TEST_GAME_REPORT": self.report, "ZORVEK_LAUNCHER_DEV_PLAY_MARKER": "1",
                "ZORVEK_LAUNCHER_DEV_MARKER_FILE": os.path.join(self.folder, "game-started.txt"),
                "ZORVEK_LAUNCHER_DUMMY_RUN_FOR_MS": "3000"}

    def test_online_play_hands_the_chosen_server_and_its_ticket_to_the_game(self):
        window = self.start_launcher(extra_env=self.game_env())
        self.install_game(window)

        window.type_into("login-id-input", DEMO_LOGIN)
        window.type_into("password-input", DEMO_PASSWORD)
        window.click("login-button")
        wait_until(lambda: DEMO_LOGIN in (window.text("session-status") or ""), STEP_TIMEOUT, "the signed-in account")
        window.wait_idle()
        # Not the first entry of the list: the choice itself must reach the game.
        window.click("server-select", ' option[value="borealis::ch-1"]')
        wait_until(lambda: window.value("server-select") == "borealis::ch-1", STEP_TIMEOUT, "the chosen server")
        wait_until(lambda: window.enabled("play-button"), STEP_TIMEOUT, "the play button")

        window.click("play-button")
        window.wait_notice("Jogo iniciado.")
        report = read_report(self.report)
        context_path = argument_after(report["arguments"], "--zorvek-launch-context")
        self.assertIsNotNone(context_path, report["arguments"])
        context = json.loads(report["launch_context"]["bytes"])
        self.assertEqual((context["accountLoginId"], context["host"], context["udpPort"], context["serverInstanceId"]),
                         (DEMO_LOGIN, "127.0.0.1", 7201, "borealis-ch-1-1"))
        self.assertRegex(context["ticketId"], r"^[0-9a-f-]{36}$")
        self.assertTrue(context["ticketSecret"])
        # Readable by this user only, removed once the start-up was confirmed, never shown on the page.
        self.assertEqual(int(report["launch_context"]["file"]["mode"], 8) & 0o777, 0o600)
        wait_until(lambda: not os.path.exists(context_path), STEP_TIMEOUT, "the launch context to be removed")
        self.assertNotIn(context["ticketSecret"], window.script("return document.documentElement.outerHTML;"))

    def test_offline_play_starts_the_game_without_a_ticket_when_the_update_server_is_gone(self):
        # An update server of this test's own, so that stopping it leaves the other flows theirs.
        server = UpdateServer(_shared["repository"].server, os.path.join(self.folder, "nginx"))
        self.addCleanup(server.stop)
        window = self.start_launcher(server=server, extra_env=self.game_env(), allow_offline_play=True)
        self.install_game(window)

        server.stop()
        window.click("check-updates-button")
        window.wait_text("launcher-state", "Modo offline")
        window.wait_idle()
        self.assertIsNotNone(window.text("offline-ready-notice"))
        # Signed out and no server chosen: offline play needs neither.
        self.assertTrue(window.enabled("play-button"))
        window.click("play-button")
        window.wait_notice("Jogo iniciado.")
        report = read_report(self.report)
        self.assertIsNone(report["launch_context"])
        self.assertNotIn("--zorvek-launch-context", report["arguments"])
        self.assertEqual(os.path.realpath(report["working_directory"]), os.path.realpath(os.path.join(self.home, "game")))


class SettingsFlowTest(LauncherFlowTest):
    def test_the_dialog_saves_a_new_channel_and_refuses_an_update_url_with_a_path(self):
        window = self.start_launcher()
        url = _shared["server"].url.rstrip("/")

        window.click("settings-button")
        window.click("settings-update-channel", ' option[value="beta"]')
        window.click("settings-save-button")
        window.wait_notice("Configurações salvas.")
        self.assertEqual(stored_setting(self.home, "update_channel"), "beta")

        window.click("settings-button")
        self.assertEqual(window.value("settings-update-channel"), "beta")
        window.type_into("settings-update-base-url", url + "/game")
        window.click("settings-save-button")
        wait_until(lambda: "sem caminho" in (window.text("error-panel") or ""), STEP_TIMEOUT, "the refusal")
        self.assertIn("Informe apenas a origem do servidor, sem caminho, consulta ou fragmento.",
                      window.text("error-panel"))
        self.assertEqual(stored_setting(self.home, "update_base_url"), url)
        self.assertEqual(stored_setting(self.home, "update_channel"), "beta")


class CancelFlowTest(LauncherFlowTest):
    def test_cancel_stops_a_large_download_and_the_buttons_return_only_once_it_stopped(self):
        # A release of its own: twelve files of 1 MiB at 1 MiB/s take about twelve seconds to download.
        repository = UpdateRepository(os.path.join(self.folder, "repository"))
        server = UpdateServer(repository.server, os.path.join(self.folder, "nginx"), limit_rate=MIB)
        self.addCleanup(server.stop)
        repository.publish("2.0.0", server.url, {f"data/part{index:02}.pak": os.urandom(MIB) for index in range(12)})
        port = int(server.url.rstrip("/").rsplit(":", 1)[1])
        window = self.start_launcher(server=server, public_key=repository.public_key)

        window.wait_text("status-title", "Atualizacao disponivel")
        window.click("download-update-button")
        wait_until(lambda: "arquivos 1/13" in (window.text("status-panel") or ""), STEP_TIMEOUT,
                   "the first file to complete")
        self.assertTrue(window.enabled("cancel-update-button"))
        window.click("cancel-update-button")

        # Until the download has returned, the page keeps every other action closed.
        def buttons_back():
            return window.enabled("check-updates-button") and window.enabled("repair-button")
        wait_until(buttons_back, STEP_TIMEOUT, "the page's buttons to come back")
        # At that moment no transfer is open, and none starts afterwards.
        self.assertEqual(open_connections(port), 0)
        requests = len(server.access_log())
        time.sleep(3)
        self.assertEqual(len(server.access_log()), requests)
        files = [entry for entry in server.access_log() if "/files/" in entry[1]]
        self.assertLess(len(files), 13, files)
        self.assertNotEqual(window.text("status-title"), "Jogo atualizado")
        self.assertFalse(window.enabled("play-button"))
        self.assertFalse(os.path.exists(os.path.join(self.home, "game", "data", "part11.pak")))


class RepairFlowTest(LauncherFlowTest):
    def test_a_damaged_game_file_is_repaired(self):
        window = self.start_launcher()
        self.install_game(window)
        damaged = os.path.join(self.home, "game", "data", "world.pak")
        with open(damaged, "r+b") as file:
            file.seek(1000)
            file.write(b"damaged by the test")

        window.click("repair-button")
        window.wait_notice("Reparo concluído.")
        window.wait_idle()
        self.assertEqual(window.text("status-title"), "Jogo atualizado")
        self.assertEqual(file_sha256(damaged), file_sha256(os.path.join(_shared["game"], "data", "world.pak")))
        self.assertEqual(game_files(os.path.join(self.home, "game")), game_files(_shared["game"]))


def window_pid(display, window_id):
    shown = subprocess.run(["xprop", "-display", display.name, "-id", window_id, "_NET_WM_PID"],
                           capture_output=True, text=True)
    value = shown.stdout.rsplit("=", 1)[-1].strip()
    return int(value) if value.isdigit() else None


def processes_running(path):
    """The ids of the processes whose program is the file at path."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == path:
                    found.append(int(entry))
            except OSError:
                continue
    return found


class SelfUpdateFlowTest(LauncherFlowTest):
    def test_the_launcher_replaces_itself_from_its_feed_and_the_new_one_comes_up(self):
        # The launcher runs from a folder of its own, so that it may replace its file.
        program = os.path.join(make_folder(self.folder, "program"), "zorvek-launcher")
        shutil.copyfile(LAUNCHER, program)
        os.chmod(program, 0o755)
        # The new launcher: the same program with bytes of its own at the end, so its file tells it apart.
        feed_root = make_folder(self.folder, "feed")
        payload = os.path.join(make_folder(feed_root, "launcher"), "zorvek-launcher-0.2.0")
        with open(LAUNCHER, "rb") as source, open(payload, "wb") as out:
            shutil.copyfileobj(source, out)
            out.write(b"\0zorvek-launcher 0.2.0 " + os.urandom(32).hex().encode())
        keys = make_folder(self.folder, "minisign")
        public, secret = os.path.join(keys, "release.pub"), os.path.join(keys, "release.key")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True, capture_output=True)
        subprocess.run(["minisign", "-S", "-s", secret, "-m", payload], check=True, capture_output=True)
        feed_server = UpdateServer(feed_root, os.path.join(self.folder, "feed-nginx"))
        self.addCleanup(feed_server.stop)
        with open(payload + ".minisig", "rb") as signature:
            entry = {"url": feed_server.url + "launcher/zorvek-launcher-0.2.0",
                     "signature": base64.b64encode(signature.read()).decode()}
        with open(os.path.join(feed_root, "launcher", "release.json"), "w", encoding="utf-8") as feed:
            json.dump({"version": "0.2.0", "notes": "Launcher de teste", "pub_date": "2026-03-01T12:00:00Z",
                       "platforms": {f"linux-{architecture()}": entry}}, feed)
        with open(public, encoding="utf-8") as key:
            public_text = key.read()

        window = self.start_launcher(binary=program, extra_env={
            "ZORVEK_LAUNCHER_UPDATER_PUBLIC_KEY": public_text,
            "ZORVEK_LAUNCHER_UPDATER_ENDPOINT": feed_server.url + "launcher/release.json"})
        first = processes_running(program)
        self.assertEqual(len(first), 1, first)
        self.addCleanup(lambda: [stop_process(pid) for pid in processes_running(program)])
        # The start-up's own check found the newer launcher.
        wait_until(lambda: window.enabled("install-launcher-update-button"), STEP_TIMEOUT, "the offered launcher")
        self.assertIn("0.2.0", window.text("self-update-panel"))

        window.click("install-launcher-update-button")
        # The file is replaced by the signed one, and another process of it shows the launcher's window.
        wait_until(lambda: os.path.exists(program) and file_sha256(program) == file_sha256(payload),
                   STEP_TIMEOUT, "the launcher's file to be replaced")

        def new_window():
            for window_id, _, _, viewable in windows_titled(self.display.name, TITLE):
                pid = window_pid(self.display, window_id)
                if viewable and pid is not None and pid not in first and pid in processes_running(program):
                    return pid
            return None
        wait_until(new_window, START_TIMEOUT, "the new launcher's window")
        self.assertFalse(any(pid in processes_running(program) for pid in first), "the old launcher still runs")

if __name__ == "__main__":
    unittest.main()
