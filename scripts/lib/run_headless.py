"""Runs the launcher under an X server of its own (Xvfb), driven by WebKitWebDriver through the
launcher's automation switch (development mode only), saves a screenshot of the ready screen and keeps
the launcher running until it is stopped (SIGINT or SIGTERM).

Used by scripts/run on a machine without a display."""

import argparse
import base64
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "launcher",
                                "shell", "tests"))
from window_support import WebDriver, Xvfb  # noqa: E402

READY_TIMEOUT = 120
IDLE_OPERATION = "sem operação ativa"  # the page's operation line when nothing runs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--screenshot", required=True)
    options = parser.parse_args()

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))

    display = Xvfb()
    env = dict(os.environ, DISPLAY=display.name, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
               ZORVEK_LAUNCHER_AUTOMATION="1")
    env.pop("WAYLAND_DISPLAY", None)
    driver = WebDriver(env, timeout=READY_TIMEOUT)
    try:
        session = driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": options.launcher, "args": []}}}})
        if "sessionId" not in session:
            print(f"run_headless: the launcher did not start: {session}", file=sys.stderr)
            return 1
        base = "/session/" + session["sessionId"]

        def page_state():
            return driver.call("POST", base + "/execute/sync", {"args": [IDLE_OPERATION], "script": """
                const IDLE = arguments[0];
                const shell = document.querySelector('[data-testid="launcher-shell"]');
                const status = document.querySelector('[data-testid="status-title"]');
                const fatal = document.querySelector('[data-testid="launcher-fatal"]');
                const operation = document.querySelector('[data-testid="launcher-operation"]');
                return {shell: !!shell, status: status ? status.textContent : null,
                        fatal: fatal ? fatal.innerText.replace(/\s+/g, " ").trim() : null,
                        busy: !operation || operation.textContent !== IDLE};
            """})

        # Ready: the shell is on screen with its status and no start-up operation still running.
        deadline = time.monotonic() + READY_TIMEOUT
        state = {}
        while not stopping and time.monotonic() < deadline:
            state = page_state()
            if state.get("fatal") or (state.get("shell") and state.get("status") and not state.get("busy")):
                break
            time.sleep(0.25)
        # Two animation frames, so that what was found is also painted.
        driver.call("POST", base + "/execute/async", {"args": [], "script": """
            const done = arguments[arguments.length - 1];
            requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
        """})
        screenshot = driver.call("GET", base + "/screenshot")
        if isinstance(screenshot, str):
            os.makedirs(os.path.dirname(os.path.abspath(options.screenshot)), exist_ok=True)
            with open(options.screenshot, "wb") as file:
                file.write(base64.b64decode(screenshot))
            print(f"run_headless: screenshot saved to {options.screenshot}")
        if state.get("fatal"):
            print(f"run_headless: the launcher stopped on its error screen: {state['fatal']}", file=sys.stderr)
            return 1
        if not state.get("shell"):
            print("run_headless: the launcher's ready screen did not appear", file=sys.stderr)
            return 1
        print(f"run_headless: the launcher is ready ({state['status']}); Ctrl-C stops it")
        while not stopping:
            time.sleep(0.5)
        driver.call("DELETE", base)
        return 0
    finally:
        driver.stop()
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
