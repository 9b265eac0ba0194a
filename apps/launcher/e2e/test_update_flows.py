"""The update flows in the launcher's window: the start-up's offer and the download with its progress, a
cancelled large download, and the repair of a damaged file."""

import os
import re
import time
import unittest

from e2e_support import (LauncherFlowTest, MIB, STEP_TIMEOUT, UpdateRepository, UpdateServer, file_sha256,
                         game_files, open_connections, shared, wait_until)

PROGRESS_CSS = '[data-testid="status-panel"] .progress-area'


class UpdateFlowTest(LauncherFlowTest):
    def test_start_up_offers_the_update_and_the_download_installs_it_with_progress(self):
        window = self.start_launcher()
        # The start-up itself reaches no server: the status waits for the player's check.
        self.assertEqual(window.text("status-title"), "Aguardando verificacao do jogo")
        window.click("check-updates-button")
        window.wait_text("status-title", "Atualizacao disponivel")
        self.assertEqual(window.text("launcher-state"), "Atualização disponível")

        window.record_texts(PROGRESS_CSS)
        window.click("download-update-button")
        window.wait_text("status-title", "Jogo atualizado", timeout=STEP_TIMEOUT)
        window.wait_idle()

        # Progress was shown file by file while the download ran, not only at its end.
        shown = " | ".join(text or "" for text in window.recorded_texts(PROGRESS_CSS))
        self.assertRegex(shown, r"arquivos [123]/4", shown)
        # The installed files are the published ones, and the game is ready to be played.
        self.assertEqual(game_files(os.path.join(self.home, "game")), game_files(shared()["game"]))
        self.assertEqual(window.text("launcher-state"), "Pronto para jogar")


class CancelFlowTest(LauncherFlowTest):
    def test_cancel_stops_a_large_download_and_the_buttons_return_only_once_it_stopped(self):
        # A release of its own, fetched one file at a time from a server that sends 256 KiB a second (nginx
        # sends the first second's share at once): the twelve files of 1 MiB take more than half a minute.
        repository = UpdateRepository(os.path.join(self.folder, "repository"))
        server = UpdateServer(repository.server, os.path.join(self.folder, "nginx"), limit_rate=MIB // 4)
        self.addCleanup(server.stop)
        repository.publish("2.0.0", server.url, {f"data/part{index:02}.pak": os.urandom(MIB) for index in range(12)})
        port = int(server.url.rstrip("/").rsplit(":", 1)[1])
        window = self.start_launcher(server=server, public_key=repository.public_key, max_parallel_downloads=1)

        window.click("check-updates-button")
        window.wait_text("status-title", "Atualizacao disponivel")
        window.click("download-update-button")

        def files_completed():
            found = re.search(r"arquivos (\d+)/13", window.text("status-panel") or "")
            return found is not None and 1 <= int(found.group(1)) < 12
        wait_until(files_completed, STEP_TIMEOUT, "the first files to complete")
        self.assertTrue(window.enabled("cancel-update-button"))
        window.click("cancel-update-button")

        # Until the download has returned, the page keeps every other action closed. (The repair stays
        # closed after it: the pending plan installs another version, which comes before any repair.)
        def buttons_back():
            return window.enabled("check-updates-button") and window.enabled("logs-button")
        wait_until(buttons_back, STEP_TIMEOUT, "the page's buttons to come back")
        # At that moment no transfer is open, and none starts afterwards.
        self.assertEqual(open_connections(port), 0)
        requests = len(server.access_log())
        time.sleep(3)
        self.assertEqual(len(server.access_log()), requests)
        files = [entry for entry in server.access_log() if entry[0] == "GET" and "/files/" in entry[1]]
        self.assertLess(len(files), 13, files)
        self.assertNotEqual(window.text("status-title"), "Jogo atualizado")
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
        self.assertEqual(file_sha256(damaged), file_sha256(os.path.join(shared()["game"], "data", "world.pak")))
        self.assertEqual(game_files(os.path.join(self.home, "game")), game_files(shared()["game"]))


if __name__ == "__main__":
    unittest.main()
