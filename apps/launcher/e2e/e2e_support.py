"""What the end-to-end tests share: the programs under test, a signed update server (zorvek-publish
over nginx), the development backend, the launcher's settings seeded through its own command
dispatcher, and the launcher's window driven through WebKitWebDriver by the page's data-testid values.

The programs come from the environment (CTest sets them): ZORVEK_LAUNCHER, ZORVEK_PUBLISH,
ZORVEK_TEST_GAME and ZORVEK_DEVTOOL. The servers and the X display are started here and stopped by
the tests."""

import atexit
import hashlib
import json
import os
import platform
import shutil
import signal
import stat
import subprocess
import sys
import sqlite3
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tools", "fixtures"))
from window_driver import UBSAN_OPTIONS, WebDriver, Xvfb, descendants, wait_until, windows_titled  # noqa: E402,F401

LAUNCHER = os.environ.get("ZORVEK_LAUNCHER", "")
PUBLISH = os.environ.get("ZORVEK_PUBLISH", "")
TEST_GAME = os.environ.get("ZORVEK_TEST_GAME", "")
DEVTOOL = os.environ.get("ZORVEK_DEVTOOL", "")
ARTIFACT_DIR = os.environ.get("ZORVEK_ARTIFACT_DIR", "")

NGINX_UPDATE_SERVER = os.path.join(SOURCE_ROOT, "tools", "fixtures", "nginx-update-server")
DEV_BACKEND = os.path.join(SOURCE_ROOT, "tools", "dev-backend", "dev_backend.py")

TITLE = "Zorvek Online Launcher"
IDLE_OPERATION = "sem operação ativa"
DEMO_LOGIN = "demo_player"
DEMO_PASSWORD = "zorvek-demo-2024"
# A sanitizer build on a loaded two-core machine starts and downloads slowly: every wait is generous,
# and none of them is a measurement.
START_TIMEOUT = 180
STEP_TIMEOUT = 120
MIB = 1024 * 1024


def missing_programs():
    named = {"ZORVEK_LAUNCHER": LAUNCHER, "ZORVEK_PUBLISH": PUBLISH, "ZORVEK_TEST_GAME": TEST_GAME,
             "ZORVEK_DEVTOOL": DEVTOOL}
    return [name for name, path in named.items() if not path or not os.access(path, os.X_OK)]


def make_private_dir(path):
    os.makedirs(path, mode=0o700, exist_ok=True)
    os.chmod(path, 0o700)
    return path


def architecture():
    machine = platform.machine()
    return {"x86_64": "x86_64", "amd64": "x86_64", "aarch64": "aarch64", "arm64": "aarch64"}[machine.lower()]


class UpdateRepository:
    """Development keys made by `zorvek-publish keygen` and a server folder that releases are published
    into."""

    def __init__(self, folder):
        self.folder = folder
        self.keys = os.path.join(folder, "keys")
        self.server = os.path.join(folder, "server")
        os.makedirs(self.server, exist_ok=True)
        run_checked([PUBLISH, "keygen", self.keys])
        self.public_key = os.path.join(self.keys, "public-update-key.json")
        self.private_key = os.path.join(self.keys, "update-signing-key.pem")

    def publish(self, version, base_url, data_files):
        """Publishes a release of the test game: bin/zorvek-game and the given data files
        ({relative path: bytes}); returns the game folder that was published."""
        game = os.path.join(self.folder, "games", version)
        shutil.rmtree(game, ignore_errors=True)
        os.makedirs(os.path.join(game, "bin"))
        shutil.copyfile(TEST_GAME, os.path.join(game, "bin", "zorvek-game"))
        os.chmod(os.path.join(game, "bin", "zorvek-game"), 0o755)
        for relative, content in data_files.items():
            path = os.path.join(game, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content)
        run_checked([PUBLISH, "release", "--key", self.private_key, "--source", game, "--out", self.server,
                     "--version", version, "--channel", "stable", "--platform", "linux",
                     "--architecture", architecture(), "--executable", "bin/zorvek-game",
                     "--base-url", base_url.rstrip("/")])
        return game


def run_checked(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=STEP_TIMEOUT, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{command[0]} {command[1]} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done.stdout


class ServerProcess:
    """A test server started as `script run ... --exit-on-stdin-eof`, ready once it printed its line."""

    def __init__(self, command, ready_prefix):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, start_new_session=True)
        line = self.process.stdout.readline()
        if not line.startswith(ready_prefix):
            self.process.kill()
            raise AssertionError(f"{command[1]} did not start: {line}{self.process.stderr.read()}")
        self.url = line[len(ready_prefix):].strip().rstrip("/") + "/"

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout, self.process.stderr):
            pipe.close()


class UpdateServer(ServerProcess):
    """nginx over the repository's server folder on a free loopback port, its access log readable."""

    def __init__(self, root, state_dir, limit_rate=0):
        self.state_dir = state_dir
        os.makedirs(state_dir, exist_ok=True)
        command = [sys.executable, NGINX_UPDATE_SERVER, "run", "--root", root, "--state-dir", state_dir,
                   "--exit-on-stdin-eof"]
        if limit_rate:
            command += ["--limit-rate", str(limit_rate)]
        super().__init__(command, "ready ")

    def access_log(self):
        """(method, uri, status, body bytes) of every request answered so far."""
        path = os.path.join(self.state_dir, "access.log")
        if not os.path.exists(path):
            return []
        entries = []
        with open(path, encoding="ascii") as log:
            for line in log:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 5:
                    entries.append((fields[0], fields[1], int(fields[3]), int(fields[4])))
        return entries


class DevBackend(ServerProcess):
    def __init__(self):
        super().__init__([sys.executable, DEV_BACKEND, "--port", "0"], "dev-backend listening on ")


def launcher_env(scratch, home, update_key, backend_url=None, **extra):
    """The launcher in development mode over its own runtime root; no ZORVEK_ variable of the outer
    environment reaches it."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("ZORVEK_")}
    user = make_private_dir(os.path.join(scratch, "user"))
    env.update({
        # Short: the single-instance socket's path must fit a socket address.
        "XDG_RUNTIME_DIR": make_private_dir(os.path.join(scratch, "run")),
        "HOME": user,
        "XDG_DATA_HOME": os.path.join(user, "data"),
        "XDG_CACHE_HOME": os.path.join(user, "cache"),
        "XDG_CONFIG_HOME": os.path.join(user, "config"),
        "ZORVEK_LAUNCHER_DEV_UPDATE_ORIGIN": "1",
        "ZORVEK_HOME": home,
        "ZORVEK_LAUNCHER_PUBLIC_KEY": update_key,
        # GTK and fontconfig keep caches for the life of the process; the leak check would only see those.
        "ASAN_OPTIONS": "detect_leaks=0",
        "UBSAN_OPTIONS": UBSAN_OPTIONS,
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
    })
    if backend_url is not None:
        env["ZORVEK_LAUNCHER_DEV_CORE_API"] = "1"
        env["ZORVEK_CORE_BASE_URL"] = backend_url.rstrip("/")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DISPLAY", None)
    env.update(extra)
    return env


def seed_settings(env, **values):
    """Stores the launcher's settings before it starts, through its own save_settings command
    (zorvek-devtool ipc runs the launcher's dispatcher without a window)."""
    settings = {
        "update_base_url": "http://127.0.0.1:7878",
        "game_install_directory": "game",
        "update_channel": "stable",
        "close_launcher_on_play": False,
        "allow_offline_play": False,
        "max_parallel_downloads": 4,
        "request_timeout_seconds": 30,
    }
    settings.update(values)
    done = subprocess.run([DEVTOOL, "ipc"], input="save_settings " + json.dumps({"settings": settings}) + "\n",
                          env=env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if done.returncode != 0 or "\nok " not in "\n" + done.stdout:
        raise AssertionError(f"the settings could not be stored: {done.stdout}{done.stderr}")


class LauncherWindow:
    """The launcher started by WebKitWebDriver on a display of its own, and its page read and driven by
    data-testid."""

    def __init__(self, env, display, binary=None, log_path=None):
        self.display = display
        env = dict(env, DISPLAY=display.name, ZORVEK_LAUNCHER_AUTOMATION="1")
        self.driver = WebDriver(env, timeout=START_TIMEOUT, log_path=log_path)
        try:
            # When the program was asked for (the session's request starts it).
            self.started_at = time.time()
            self.session = self.driver.start_session(binary or LAUNCHER)
        except BaseException:
            self.driver.stop()
            raise

    def program_processes(self):
        """The ids of the launcher and of every process under it (its web processes), found through the
        driver that started it."""
        return self.driver.processes()

    def close(self, name=None):
        """Saves a screenshot NAME.png under ZORVEK_ARTIFACT_DIR when a name is given, then ends the
        session, the driver and the launcher it started."""
        try:
            if name and ARTIFACT_DIR:
                self.screenshot(os.path.join(ARTIFACT_DIR, name + ".png"))
            self.session.delete()
        except Exception:  # the session may be gone with the program; the driver is stopped either way
            pass
        finally:
            self.driver.stop()

    def screenshot(self, path):
        shot = self.session.painted_screenshot(self.display.name)
        if shot is not None:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(shot)

    # Reading the page.

    def script(self, body, *args):
        return self.session.execute(body, *args)

    def text(self, testid, inner=""):
        """The text of the element (or of the one matching the css `inner` inside it), or None when the
        page has none."""
        return self.script("const node = document.querySelector(arguments[0]);"
                           "return node ? node.textContent : null;", f'[data-testid="{testid}"] {inner}'.strip())

    def notice(self):
        """The text of the page's notice, without its close button."""
        return self.text("launcher-notice", "p")

    def wait_notice(self, expected, timeout=STEP_TIMEOUT):
        return wait_until(lambda: self.notice() == expected, timeout,
                          lambda: f"the notice {expected!r} (it reads {self.notice()!r}){self.shown_error()}")

    def shown_error(self):
        """The error panel's text as a suffix of a failure message; empty when the page shows none."""
        error = self.text("error-panel")
        return f"; the page shows the error {' '.join(error.split())!r}" if error else ""

    def enabled(self, testid):
        """True or False for a control on the page, None when there is none."""
        return self.script("const node = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
                           "return node ? !node.disabled : null;", testid)

    def value(self, testid):
        return self.script("const node = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
                           "return node ? (node.type === 'checkbox' ? node.checked : node.value) : null;", testid)

    def wait_text(self, testid, expected, timeout=STEP_TIMEOUT):
        return wait_until(lambda: self.text(testid) == expected, timeout,
                          lambda: f"{testid} to read {expected!r} (it reads {self.text(testid)!r}){self.shown_error()}")

    def wait_ready(self, timeout=START_TIMEOUT):
        """Waits until the page shows its launcher screen with no operation running; a fatal start-up
        screen fails at once with its text."""
        def ready():
            state = self.script("""
                const text = (id) => { const n = document.querySelector(`[data-testid="${id}"]`);
                                       return n ? n.textContent : null; };
                return {shell: text('launcher-shell') !== null, fatal: text('launcher-fatal'),
                        operation: text('launcher-operation')};""")
            if state["fatal"] is not None:
                raise AssertionError("the launcher stopped on its error screen: " + state["fatal"])
            return state["shell"] and state["operation"] == IDLE_OPERATION
        wait_until(ready, timeout, "the launcher's ready screen")

    def wait_idle(self, timeout=STEP_TIMEOUT):
        wait_until(lambda: self.text("launcher-operation") == IDLE_OPERATION, timeout,
                   lambda: f"the page's operation to end (it reads {self.text('launcher-operation')!r})")

    # Driving the page with real input events.

    def click(self, testid, css_suffix=""):
        element = self.session.element(f'[data-testid="{testid}"]{css_suffix}')
        self.session.call("POST", element + "/click", {})

    def type_into(self, testid, text, clear=True):
        element = self.session.element(f'[data-testid="{testid}"]')
        if clear:
            self.session.call("POST", element + "/clear", {})
        self.session.call("POST", element + "/value", {"text": text})

    def record_texts(self, css):
        """Starts recording every text that the element matching css shows from now on (read back with
        recorded_texts)."""
        self.script("""
            const css = arguments[0];
            const seen = (window.__e2eSeen = window.__e2eSeen || {});
            seen[css] = [];
            const note = () => { const n = document.querySelector(css);
                                 const t = n ? n.textContent : null;
                                 if (seen[css][seen[css].length - 1] !== t) seen[css].push(t); };
            note();
            new MutationObserver(note).observe(document.body, {subtree: true, childList: true,
                                                                characterData: true, attributes: true});""",
                    css)

    def recorded_texts(self, css):
        return self.script("return (window.__e2eSeen || {})[arguments[0]] || [];", css)


def pss_bytes(pids):
    """The proportional set size of these processes together, in bytes (processes that are gone count
    nothing)."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1]) * 1024
                        break
        except OSError:
            continue
    return total


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def is_executable(path):
    return os.path.isfile(path) and bool(os.stat(path).st_mode & stat.S_IXUSR)


# The keys, the published release, the update server and the backend: made once per test run, on first
# use, and stopped when the run ends.
_shared = {}


def shared():
    if _shared:
        return _shared
    missing = missing_programs()
    if missing:
        raise unittest.SkipTest("not named by the environment: " + ", ".join(missing))
    _shared["scratch"] = tempfile.mkdtemp(prefix="zorvek-e2e-")
    atexit.register(stop_shared)
    try:
        repository = UpdateRepository(os.path.join(_shared["scratch"], "repository"))
        _shared["repository"] = repository
        # Slow enough that the files of a download complete at moments the page can show apart (nginx sends
        # the first second's share of each answer at once), fast enough for CI.
        server = UpdateServer(repository.server, os.path.join(_shared["scratch"], "nginx"), limit_rate=MIB // 2)
        _shared["server"] = server
        _shared["game"] = repository.publish("1.0.0", server.url, {
            "data/world.pak": os.urandom(MIB),
            "data/textures/ground.pak": os.urandom(MIB // 2),
            "data/version.txt": b"Zorvek Online 1.0.0\n",
        })
        _shared["backend"] = DevBackend()
    except BaseException:
        stop_shared()
        raise
    return _shared


def stop_shared():
    for name in ("backend", "server"):
        if name in _shared:
            _shared.pop(name).stop()
    if "scratch" in _shared:
        shutil.rmtree(_shared.pop("scratch"), ignore_errors=True)
    _shared.clear()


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
        self.folder = tempfile.mkdtemp(prefix=self._testMethodName.removeprefix("test_")[:16] + "-",
                                       dir=shared()["scratch"])
        self.home = os.path.join(self.folder, "home")
        self.display = Xvfb()
        self.addCleanup(self.display.stop)

    def start_launcher(self, server=None, public_key=None, extra_env=None, binary=None, **settings):
        """The launcher on its ready screen over this test's runtime root, with the update server (the
        shared one by default) and the given settings stored first."""
        server = server or shared()["server"]
        self.env = launcher_env(self.folder, self.home, public_key or shared()["repository"].public_key,
                                shared()["backend"].url, **(extra_env or {}))
        seed_settings(self.env, update_base_url=server.url.rstrip("/"), **settings)
        name = self.id().rsplit(".", 1)[-1]
        # What the launcher wrote, and the window as the test left it, for whoever reads a failure.
        log_path = os.path.join(ARTIFACT_DIR or self.folder, name + ".log")
        window = LauncherWindow(self.env, self.display, binary, log_path)
        self.addCleanup(window.close, name)
        window.wait_ready()
        return window

    def install_game(self, window):
        """Checks for updates, downloads the offered release through the page and waits for the ready
        state."""
        window.click("check-updates-button")
        window.wait_text("status-title", "Atualizacao disponivel")
        window.click("download-update-button")
        window.wait_text("status-title", "Jogo atualizado")
        window.wait_notice("Atualização aplicada.")
        window.wait_idle()
