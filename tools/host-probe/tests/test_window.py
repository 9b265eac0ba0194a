"""Window tests of the desktop host: zorvek-host-probe in a real window under an Xvfb display that the
tests start themselves, read through what its page reports (the probe prints every "report" command),
xwininfo, a second start, and WebKitWebDriver driving the window through the host's automation switch.

ZORVEK_HOST_PROBE names the probe binary.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures"))
from window_driver import (UBSAN_OPTIONS, WebDriver, Xvfb, click, viewable_top_windows,  # noqa: E402
                           wait_until, windows_titled, xwininfo)

PROBE = os.environ.get("ZORVEK_HOST_PROBE", "")
TITLE = "Zorvek Online Launcher"
LAUNCHER_POLICY = ("default-src 'self'; img-src 'self' asset:; style-src 'self' 'unsafe-inline'; "
                   "script-src 'self'")
START_TIMEOUT = 120  # a sanitizer build on a busy machine starts slowly

_scratch = None


def setUpModule():
    global _scratch
    if not PROBE or not os.access(PROBE, os.X_OK):
        raise unittest.SkipTest("ZORVEK_HOST_PROBE does not name the probe binary")
    _scratch = tempfile.mkdtemp(prefix="zorvek-window-")


def tearDownModule():
    if _scratch is not None:
        shutil.rmtree(_scratch, ignore_errors=True)


def private_dir(name):
    path = os.path.join(_scratch, name)
    os.makedirs(path, mode=0o700, exist_ok=True)
    os.chmod(path, 0o700)
    return path


def probe_env(display, runtime_dir):
    env = dict(os.environ)
    home = private_dir("home")
    env.update({
        "DISPLAY": display.name,
        "GDK_BACKEND": "x11",
        "XDG_RUNTIME_DIR": runtime_dir,
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        # GTK and fontconfig keep caches for the life of the process; the leak check would only see those.
        "ASAN_OPTIONS": "detect_leaks=0",
        "UBSAN_OPTIONS": UBSAN_OPTIONS,
        "NO_AT_BRIDGE": "1",
    })
    env.pop("WAYLAND_DISPLAY", None)
    return env


class Probe:
    """One running probe; collects the page's reports from its standard output."""

    def __init__(self, display, runtime_dir, args=()):
        self.process = subprocess.Popen([PROBE, *args], env=probe_env(display, runtime_dir),
                                        stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.reports = {}
        self.lock = threading.Condition()
        self.stderr = []
        threading.Thread(target=self._read_stdout, daemon=True).start()
        threading.Thread(target=lambda: self.stderr.extend(self.process.stderr), daemon=True).start()

    def _read_stdout(self):
        for line in self.process.stdout:
            if line.startswith("REPORT "):
                report = json.loads(line[len("REPORT "):])
                with self.lock:
                    self.reports[report["name"]] = report
                    self.lock.notify_all()

    def wait_for(self, name, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        with self.lock:
            while name not in self.reports and "crash" not in self.reports:
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.process.poll() is not None:
                    break
                self.lock.wait(min(remaining, 0.5))
            if "crash" in self.reports:
                raise AssertionError("the probe page failed: " + self.reports["crash"]["text"])
            if name not in self.reports:
                raise AssertionError(f"no report {name!r}; stderr:\n" + "".join(self.stderr[-40:]))
            return self.reports[name]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def viewable_windows_titled(display, title):
    """(id, width, height) of every viewable window with this title."""
    return [window[:3] for window in windows_titled(display.name, title) if window[3]]


class HostWindowTest(unittest.TestCase):
    """One probe window, its page's checks, its geometry and a second start against it."""

    @classmethod
    def setUpClass(cls):
        # A display of its own: no window of another test can be counted with this one's.
        cls.display = Xvfb()
        cls.runtime_dir = private_dir("runtime")
        cls.probe = Probe(cls.display, cls.runtime_dir)
        try:
            cls.probe.wait_for("done")
        except BaseException:
            cls.probe.stop()
            cls.display.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        status = cls.probe.stop()
        cls.display.stop()
        if status != 0:
            raise AssertionError(f"the probe ended with status {status} after SIGTERM")

    def report(self, name):
        return self.probe.reports[name]

    def test_bridge_is_defined_before_the_page_runs(self):
        start = self.report("start")
        self.assertEqual((start["bridge"], start["invoke"], start["events"]), ("object", "function", "object"))

    def test_commands_resolve_with_their_json_and_reject_with_plain_strings(self):
        echo = self.report("echo")
        self.assertTrue(echo["ok"])
        self.assertEqual(echo["value"], {"text": "ação \u2028 </script>", "n": 5, "nested": {"list": [1, None, True]},
                                         "__proto__": {"x": 1}})
        # "__proto__" comes back as an ordinary key, not as the result's prototype.
        self.assertEqual(echo["ownKeys"], ["text", "n", "nested", "__proto__"])
        self.assertTrue(echo["prototypeUntouched"])
        self.assertEqual(self.report("no_args")["value"], {})
        self.assertEqual(self.report("own_thread")["value"], {"lane": "own"})
        for name, text in [("unknown", "Command get_News not found"), ("failure", "Falhou de propósito"),
                           ("plugin", "Command plugin:window|close not allowed")]:
            with self.subTest(name):
                rejected = self.report(name)
                self.assertFalse(rejected["ok"])
                self.assertEqual((rejected["type"], rejected["isError"], rejected["value"]), ("string", False, text))

    def test_page_runs_under_the_policy(self):
        csp = self.report("csp")
        self.assertFalse(csp["inlineScriptRan"])
        self.assertFalse(csp["evalRan"])
        self.assertEqual(csp["styledWidth"], "123px")  # inline styles are allowed
        self.assertRegex(csp["pagePolicy"], "^" + re.escape(LAUNCHER_POLICY) + r" 'sha256-[A-Za-z0-9+/]{43}='$")

    def test_events_reach_the_page_before_the_reply_and_stop_after_unlisten(self):
        order = self.report("events")["order"]
        self.assertEqual(order, [
            {"kind": "event", "record": {"event": "probe://ping", "id": order[0]["record"]["id"],
                                         "payload": {"seq": 1}}},
            {"kind": "reply", "value": "replied"},
            {"kind": "reply", "value": "replied"},
        ])
        self.assertIsInstance(order[0]["record"]["id"], int)

    def test_page_keeps_answering_while_a_slow_command_runs(self):
        responsive = self.report("responsive")
        self.assertEqual(responsive["ping"], "pong")
        self.assertEqual(responsive["slow"]["value"], "slow done")
        # The immediate command answered long before the 1.5 s command ended ...
        self.assertLess(responsive["pingAt"], responsive["slow"]["at"] - 1000)
        # ... the page's timer kept ticking every 20 ms meanwhile ...
        self.assertGreaterEqual(responsive["ticksDuringSlow"], 25)
        # ... and the serial command sent after it waited its turn.
        self.assertEqual(responsive["queued"]["value"], {"after": "slow"})
        self.assertGreaterEqual(responsive["queued"]["at"], responsive["slow"]["at"])

    def test_one_window_with_the_title_and_its_size_limits(self):
        windows = viewable_windows_titled(self.display, TITLE)
        self.assertEqual(len(windows), 1, windows)
        window_id, width, height = windows[0]
        self.assertEqual((width, height), (1280, 720))
        size = xwininfo(self.display.name, "-id", window_id, "-size")
        self.assertIn("minimum size: 960 by 540", size)
        self.assertNotIn("maximum size", size)

    def test_second_start_hands_over_and_exits_0(self):
        second = subprocess.run([PROBE, "--some-argument"], env=probe_env(self.display, self.runtime_dir),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn("REPORT", second.stdout)  # it opened no page
        self.assertIsNone(self.probe.process.poll())
        self.assertEqual(len(viewable_windows_titled(self.display, TITLE)), 1)


class AutomationTest(unittest.TestCase):
    """The automation switch: WebKitWebDriver starts the probe with --automation and drives its window."""

    def setUp(self):
        self.display = Xvfb()
        self.addCleanup(self.display.stop)

    def test_webdriver_drives_the_window_through_the_bridge(self):
        driver = WebDriver(probe_env(self.display, private_dir("runtime-webdriver")), timeout=START_TIMEOUT)
        self.addCleanup(driver.stop)
        session = driver.start_session(PROBE, ["--automation"])
        self.assertEqual(session.url(), "zorvek://localhost/index.html")
        self.assertEqual(session.execute("return document.title"), TITLE)
        invoked = session.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__ZORVEK_BRIDGE__.invoke("echo", {via: "webdriver"}).then(done, (error) => done({error}));
        """)
        self.assertEqual(invoked, {"via": "webdriver"})
        # Asked to shrink below its minimum, the window stops at 960 x 540.
        rect = session.call("POST", "/window/rect", {"width": 400, "height": 300})
        self.assertEqual((rect["width"], rect["height"]), (960, 540))
        # Navigation away from the application's pages is refused: the page stays.
        session.execute("location.href = 'http://127.0.0.1:9/'")
        time.sleep(0.5)
        self.assertEqual(session.url(), "zorvek://localhost/index.html")
        session.delete()


class ContextMenuTest(unittest.TestCase):
    """A right click of the mouse in the window opens no menu of the web view's own; copy and paste in
    text fields stay on the keyboard. The clicks are real X input (the automation's own clicks never ask
    the host for a menu)."""

    def setUp(self):
        self.display = Xvfb()
        self.addCleanup(self.display.stop)
        driver = WebDriver(probe_env(self.display, private_dir("runtime-context-menu")), timeout=START_TIMEOUT)
        self.addCleanup(driver.stop)
        self.session = driver.start_session(PROBE, ["--automation"])
        self.addCleanup(self.session.delete)
        self.session.execute("""
            window.__menus = 0;
            document.addEventListener("contextmenu", () => window.__menus++);
            for (const [id, value] of [["copy-from", "copiar e colar ação"], ["paste-into", ""]]) {
                const field = document.createElement("input");
                field.id = id;
                field.value = value;
                document.body.append(field);
            }
        """)

    def click_field(self, id, button):
        # No window manager: the window, and the page in it, start at the screen's corner.
        x, y = self.session.execute("""
            const box = document.getElementById(arguments[0]).getBoundingClientRect();
            return [box.left + box.width / 2, box.top + box.height / 2];""", id)
        click(self.display.name, x, y, button)

    def keys(self, *chords):
        """Each chord a list of keys pressed together, released in reverse order."""
        steps = []
        for chord in chords:
            steps += [{"type": "keyDown", "value": key} for key in chord]
            steps += [{"type": "keyUp", "value": key} for key in reversed(chord)]
        self.session.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})
        self.session.call("DELETE", "/actions")

    def test_a_right_click_opens_no_menu(self):
        windows = viewable_top_windows(self.display.name)
        for id in ("copy-from", "paste-into"):
            with self.subTest(id):
                self.click_field(id, 3)
                # The click reached the page, which did not refuse the menu itself ...
                wait_until(lambda: self.session.execute("return window.__menus") >= 1, 10, "the page's contextmenu")
                self.session.execute("window.__menus = 0")
                # ... and no window opened over it (a menu is a window of its own).
                time.sleep(1)
                self.assertEqual(viewable_top_windows(self.display.name), windows)

    def test_copy_and_paste_from_the_keyboard(self):
        control = "\ue009"
        self.click_field("copy-from", 1)
        self.keys([control, "a"], [control, "c"])
        self.click_field("paste-into", 1)
        self.keys([control, "v"])
        wait_until(lambda: self.session.execute("return document.getElementById('paste-into').value"), 10,
                   "the pasted text")
        self.assertEqual(self.session.execute("return document.getElementById('paste-into').value"),
                         "copiar e colar ação")


if __name__ == "__main__":
    unittest.main()
