"""The launcher's own update from its signed feed, in its window."""

import base64
import json
import os
import shutil
import subprocess
import unittest

from e2e_support import (LAUNCHER, LauncherFlowTest, START_TIMEOUT, STEP_TIMEOUT, TITLE, UpdateServer,
                         architecture, file_sha256, make_folder, stop_process, wait_until, windows_titled)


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
