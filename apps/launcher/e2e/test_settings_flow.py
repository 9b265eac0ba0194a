"""The settings dialog in the launcher's window."""

import unittest

from e2e_support import (LauncherFlowTest, STEP_TIMEOUT, shared, stored_setting, wait_until)


class SettingsFlowTest(LauncherFlowTest):
    def test_the_dialog_saves_a_new_channel_and_refuses_an_update_url_with_a_path(self):
        window = self.start_launcher()
        url = shared()["server"].url.rstrip("/")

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


if __name__ == "__main__":
    unittest.main()
