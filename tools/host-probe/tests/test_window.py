"""Window tests of the desktop host: zorvek-host-probe in a real window under an Xvfb display that the
tests start themselves, read through what its page reports (the probe prints every "report" command),
xwininfo, a second start, and WebKitWebDriver driving the window through the host's automation switch.

ZORVEK_HOST_PROBE names the probe binary.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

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


class Xvfb:
    """An X server of our own on a display number it picks itself (-displayfd)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not report its display")
        self.name = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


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


def xwininfo(display, *args):
    return subprocess.run(["xwininfo", "-display", display.name, *args], capture_output=True, text=True,
                          check=True).stdout


def viewable_windows_titled(display, title):
    """(id, width, height) of every viewable window with this title."""
    found = []
    for line in xwininfo(display, "-root", "-tree").splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "([^"]*)".*?\s(\d+)x(\d+)[+-]', line)
        if match and match.group(2) == title:
            stats = subprocess.run(["xwininfo", "-display", display.name, "-id", match.group(1), "-stats"],
                                   capture_output=True, text=True).stdout  # the window may be gone by now
            if "IsViewable" in stats:
                found.append((match.group(1), int(match.group(3)), int(match.group(4))))
    return found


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
        size = xwininfo(self.display, "-id", window_id, "-size")
        self.assertIn("minimum size: 960 by 540", size)
        self.assertNotIn("maximum size", size)

    def test_second_start_hands_over_and_exits_0(self):
        second = subprocess.run([PROBE, "--some-argument"], env=probe_env(self.display, self.runtime_dir),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn("REPORT", second.stdout)  # it opened no page
        self.assertIsNone(self.probe.process.poll())
        self.assertEqual(len(viewable_windows_titled(self.display, TITLE)), 1)


class WebDriver:
    """A minimal W3C WebDriver client over WebKitWebDriver on a free loopback port."""

    def __init__(self, display, runtime_dir):
        with socket.socket() as probe_socket:
            probe_socket.bind(("127.0.0.1", 0))
            self.port = probe_socket.getsockname()[1]
        # Its own process group, so that stopping it also stops the browser it started.
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
                                        env=probe_env(display, runtime_dir), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 20
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=START_TIMEOUT) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            return {"error": json.loads(error.read()).get("value", {})}

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        # Anything else left in the group (the probe the driver started) goes too.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class AutomationTest(unittest.TestCase):
    """The automation switch: WebKitWebDriver starts the probe with --automation and drives its window."""

    def setUp(self):
        self.display = Xvfb()
        self.addCleanup(self.display.stop)

    def test_webdriver_drives_the_window_through_the_bridge(self):
        driver = WebDriver(self.display, private_dir("runtime-webdriver"))
        try:
            session = driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": PROBE, "args": ["--automation"]}}}})
            self.assertIn("sessionId", session, session)
            base = "/session/" + session["sessionId"]
            self.assertEqual(driver.call("GET", base + "/url"), "zorvek://localhost/index.html")
            self.assertEqual(driver.call("POST", base + "/execute/sync", {"script": "return document.title",
                                                                         "args": []}), TITLE)
            invoked = driver.call("POST", base + "/execute/async", {"args": [], "script": """
                const done = arguments[arguments.length - 1];
                window.__ZORVEK_BRIDGE__.invoke("echo", {via: "webdriver"}).then(done, (error) => done({error}));
            """})
            self.assertEqual(invoked, {"via": "webdriver"})
            # Asked to shrink below its minimum, the window stops at 960 x 540.
            rect = driver.call("POST", base + "/window/rect", {"width": 400, "height": 300})
            self.assertEqual((rect["width"], rect["height"]), (960, 540))
            # Navigation away from the application's pages is refused: the page stays.
            driver.call("POST", base + "/execute/sync", {"script": "location.href = 'http://127.0.0.1:9/'",
                                                          "args": []})
            time.sleep(0.5)
            self.assertEqual(driver.call("GET", base + "/url"), "zorvek://localhost/index.html")
            driver.call("DELETE", base)
        finally:
            driver.stop()


if __name__ == "__main__":
    unittest.main()
