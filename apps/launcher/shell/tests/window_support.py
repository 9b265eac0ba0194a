"""What the window tests share: an X server of their own (Xvfb), window lookups with xwininfo, and a
minimal W3C WebDriver client over WebKitWebDriver on a free loopback port."""

import ctypes
import ctypes.util
import json
import os
import re
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request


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


def xwininfo(display, *args):
    return subprocess.run(["xwininfo", "-display", display, *args], capture_output=True, text=True,
                          check=True).stdout


def windows_titled(display, title):
    """(id, width, height, viewable) of every window with this title; a window that is destroyed while
    it is looked at is left out."""
    found = []
    for line in xwininfo(display, "-root", "-tree").splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "([^"]*)".*?\s(\d+)x(\d+)[+-]', line)
        if match and match.group(2) == title:
            stats = subprocess.run(["xwininfo", "-display", display, "-id", match.group(1), "-stats"],
                                   capture_output=True, text=True)
            if stats.returncode != 0:
                continue
            found.append((match.group(1), int(match.group(3)), int(match.group(4)), "IsViewable" in stats.stdout))
    return found


def unmap_window(display, window_id):
    """Hides a window behind its program's back, as another client may (no window manager runs)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError("cannot open display " + display)
    try:
        x11.XUnmapWindow(connection, int(window_id, 16))
        x11.XSync(connection, 0)
    finally:
        x11.XCloseDisplay(connection)


class WebDriver:
    """A minimal W3C WebDriver client over WebKitWebDriver on a free loopback port; the driver and the
    program it starts run with `env`, in a process group of their own so that `stop` ends both."""

    def __init__(self, env, timeout=120):
        self.timeout = timeout
        with socket.socket() as probe_socket:
            probe_socket.bind(("127.0.0.1", 0))
            self.port = probe_socket.getsockname()[1]
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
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
            with urllib.request.urlopen(request, timeout=self.timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            return {"error": json.loads(error.read()).get("value", {})}

    def stop(self):
        """Ends the driver and whatever it started (the program under test outlives a failed session)."""
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
