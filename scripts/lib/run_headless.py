"""Runs the launcher under an X server of its own (Xvfb), driven by WebKitWebDriver through the
launcher's automation switch (development mode only), saves a screenshot of the whole ready page and keeps
the launcher running until it is stopped (SIGINT or SIGTERM).

Used by scripts/run on a machine without a display."""

import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from window_driver import WebDriver, WebDriverError, Xvfb  # noqa: E402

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

    # A screen tall enough for the whole page in one window, so the screenshot shows all of it.
    display = Xvfb(screen="1920x2400x24")
    env = dict(os.environ, DISPLAY=display.name, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
               ZORVEK_LAUNCHER_AUTOMATION="1")
    env.pop("WAYLAND_DISPLAY", None)
    driver = WebDriver(env, timeout=READY_TIMEOUT)
    try:
        try:
            session = driver.start_session(options.launcher)
        except WebDriverError as error:
            print(f"run_headless: the launcher did not start: {error}", file=sys.stderr)
            return 1

        def page_state():
            return session.execute("""
                const IDLE = arguments[0];
                const shell = document.querySelector('[data-testid="launcher-shell"]');
                const status = document.querySelector('[data-testid="status-title"]');
                const fatal = document.querySelector('[data-testid="launcher-fatal"]');
                const operation = document.querySelector('[data-testid="launcher-operation"]');
                return {shell: !!shell, status: status ? status.textContent : null,
                        fatal: fatal ? fatal.innerText.replace(/\\s+/g, " ").trim() : null,
                        busy: !operation || operation.textContent !== IDLE};
            """, IDLE_OPERATION)

        # Ready: the shell is on screen with its status and no start-up operation still running.
        deadline = time.monotonic() + READY_TIMEOUT
        state = {}
        while not stopping and time.monotonic() < deadline:
            state = page_state()
            if state.get("fatal") or (state.get("shell") and state.get("status") and not state.get("busy")):
                break
            time.sleep(0.25)
        screenshot = session.whole_page_screenshot(display.name)
        if screenshot is not None:
            os.makedirs(os.path.dirname(os.path.abspath(options.screenshot)), exist_ok=True)
            with open(options.screenshot, "wb") as file:
                file.write(screenshot)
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
        session.delete()
        return 0
    finally:
        driver.stop()
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
