"""Playing from the launcher's window: online with a signed-in account and a chosen server, and offline
when the update server is gone."""

import json
import os
import unittest

from e2e_support import (DEMO_LOGIN, DEMO_PASSWORD, LauncherFlowTest, STEP_TIMEOUT, UpdateRepository,
                         UpdateServer, wait_until)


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
        # The window's own drawing switches (no GL in GTK or for WebKit's buffers) stay with the window.
        for name in ("GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"):
            self.assertNotIn(name, report["environment_names"])
        self.assertIn("ZORVEK_TEST_GAME_REPORT", report["environment_names"])
        wait_until(lambda: not os.path.exists(context_path), STEP_TIMEOUT, "the launch context to be removed")
        self.assertNotIn(context["ticketSecret"], window.script("return document.documentElement.outerHTML;"))

    def test_offline_play_starts_the_game_without_a_ticket_when_the_update_server_is_gone(self):
        # An update server of this test's own, so that stopping it leaves the other flows theirs, with a
        # release published for its address.
        repository = UpdateRepository(os.path.join(self.folder, "repository"))
        server = UpdateServer(repository.server, os.path.join(self.folder, "nginx"))
        self.addCleanup(server.stop)
        repository.publish("1.0.0", server.url, {"data/version.txt": b"Zorvek Online 1.0.0\n"})
        window = self.start_launcher(server=server, public_key=repository.public_key, extra_env=self.game_env(),
                                     allow_offline_play=True)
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


if __name__ == "__main__":
    unittest.main()
