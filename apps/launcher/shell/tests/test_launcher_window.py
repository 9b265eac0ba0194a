"""Window tests of zorvek-launcher under an Xvfb display the tests start themselves: the start-up
failure without a display, a second copy handing over to the first and bringing its window back, and
the page's start-up reaching its first commands, read through WebKitWebDriver (the automation switch
of development mode). Each class has a display of its own, so no window of one is seen by another.

ZORVEK_LAUNCHER names the program.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools",
                                "fixtures"))
from window_driver import UBSAN_OPTIONS, WebDriver, Xvfb, unmap_window, wait_until, windows_titled  # noqa: E402

LAUNCHER = os.environ.get("ZORVEK_LAUNCHER", "")
TITLE = "Zorvek Online Launcher"
START_TIMEOUT = 120  # a sanitizer build on a busy machine starts slowly

_scratch = None


def setUpModule():
    global _scratch
    if not LAUNCHER or not os.access(LAUNCHER, os.X_OK):
        raise unittest.SkipTest("ZORVEK_LAUNCHER does not name the launcher")
    _scratch = tempfile.mkdtemp(prefix="zorvek-launcher-window-")


def tearDownModule():
    if _scratch is not None:
        shutil.rmtree(_scratch, ignore_errors=True)


def private_dir(name):
    path = os.path.join(_scratch, name)
    os.makedirs(path, mode=0o700, exist_ok=True)
    os.chmod(path, 0o700)
    return path


def launcher_env(runtime_dir, display=None, **extra):
    """The launcher in development mode over a runtime root of the scratch folder; no ZORVEK_ variable
    of the outer environment reaches it."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("ZORVEK_")}
    home = private_dir("home")
    env.update({
        "XDG_RUNTIME_DIR": runtime_dir,
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN": "1",
        "ZORVEK_HOME": os.path.join(_scratch, "zorvek-home"),
        # GTK and fontconfig keep caches for the life of the process; the leak check would only see those.
        "ASAN_OPTIONS": "detect_leaks=0",
        "UBSAN_OPTIONS": UBSAN_OPTIONS,
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
    })
    env.pop("WAYLAND_DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display.name
    else:
        env.pop("DISPLAY", None)
    env.update(extra)
    return env


def viewable(display):
    """The ids of the viewable windows with the launcher's title."""
    return [window[0] for window in windows_titled(display.name, TITLE) if window[3]]




class StartWithoutDisplayTest(unittest.TestCase):
    def test_exits_1_with_the_reason_on_standard_error(self):
        started = subprocess.run([LAUNCHER], env=launcher_env(private_dir("runtime-no-display")),
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(started.returncode, 1, started.stderr)
        self.assertIn("Zorvek Online Launcher failed to start: cannot open the display\n", started.stderr)


class SecondCopyTest(unittest.TestCase):
    """One launcher window, then a second start against it."""

    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb()
        cls.runtime_dir = private_dir("runtime-single")
        cls.first = subprocess.Popen([LAUNCHER], env=launcher_env(cls.runtime_dir, cls.display),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        def shown_window():
            if cls.first.poll() is not None:
                raise AssertionError(f"the launcher ended with status {cls.first.returncode} before its window "
                                     "showed")
            return [w for w in windows_titled(cls.display.name, TITLE) if w[3]]

        try:
            cls.window = wait_until(shown_window, START_TIMEOUT, "the launcher's window")[0]
        except BaseException:
            cls.first.kill()
            # What the launcher said is the only clue to why its window never came.
            sys.stderr.write("launcher's standard error:\n" + cls.first.communicate()[1])
            cls.display.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.first.terminate()
        try:
            status = cls.first.wait(timeout=30)
        except subprocess.TimeoutExpired:
            cls.first.kill()
            raise
        finally:
            cls.display.stop()
        if status != 0:
            raise AssertionError(f"the launcher ended with status {status} after SIGTERM: {cls.first.stderr.read()}")

    def test_one_window_at_its_size(self):
        window_id, width, height, _ = self.window
        self.assertEqual((width, height), (1280, 720))
        self.assertEqual(viewable(self.display), [window_id])

    def test_a_second_copy_exits_0_and_the_first_window_comes_back(self):
        window_id = self.window[0]
        # Hidden, as when the player put it away.
        unmap_window(self.display.name, window_id)
        wait_until(lambda: not viewable(self.display), 20, "the window to hide")

        second = subprocess.run([LAUNCHER, "--some-argument", "zorvek://x"],
                                env=launcher_env(self.runtime_dir, self.display),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIsNone(self.first.poll())
        # The first copy shows its window again; no second window was opened.
        wait_until(lambda: viewable(self.display), 20, "the window to come back")
        self.assertEqual(viewable(self.display), [window_id])


class PageStartUpTest(unittest.TestCase):
    """WebKitWebDriver starts the launcher (automation allowed in development mode) and reads its page."""

    def test_the_page_starts_and_reaches_its_first_commands(self):
        display = Xvfb()
        self.addCleanup(display.stop)
        runtime_dir = private_dir("runtime-webdriver")
        driver = WebDriver(launcher_env(runtime_dir, display, ZORVEK_LAUNCHER_AUTOMATION="1"), timeout=START_TIMEOUT)
        self.addCleanup(driver.stop)
        session = driver.start_session(LAUNCHER)

        def invoke(command, args):
            return session.execute_async("""
                const [command, args, done] = arguments;
                window.__ZORVEK_BRIDGE__.invoke(command, args).then((value) => done({value}),
                                                                    (error) => done({error}));
            """, command, args)

        self.assertEqual(session.url(), "zorvek://localhost/index.html")
        self.assertEqual(session.execute("return document.title"), TITLE)
        # The start-up's settings come from the service the first command builds.
        settings = invoke("get_settings", {})
        self.assertEqual(settings["value"]["update_channel"], "stable", settings)

        info = invoke("get_app_info", {})
        self.assertEqual(info["value"]["launcher_version"], "0.1.3")
        self.assertEqual(info["value"]["platform"], "linux")
        self.assertEqual(info["value"]["zorvek_home"], os.path.join(_scratch, "zorvek-home"))
        self.assertEqual(invoke("get_News", {}), {"error": "Command get_News not found"})
        self.assertEqual(invoke("login_account", {"loginId": "player"}), {"error":
            "invalid args `password` for command `login_account`: "
            "command login_account missing required key password"})
        session.delete()


if __name__ == "__main__":
    unittest.main()
