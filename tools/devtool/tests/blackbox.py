"""What the devtool's black-box scripts share: counting failed expectations, running a program with its
exit status checked, the settings of a runtime root, and a free loopback port."""
import json
import os
import socket
import subprocess


class Checks:
    """Counts failed expectations; a script prints them as it goes and exits non-zero when any failed."""

    def __init__(self, timeout=120):
        self.failures = 0
        self.timeout = timeout

    def expect(self, condition, what):
        if not condition:
            self.failures += 1
            print(f"FAIL {what}")
        return condition

    def run(self, *args, status=None, env=None):
        """Runs a program; with `status`, an exit status other than it is a failure that shows the output."""
        proc = subprocess.run([str(a) for a in args], capture_output=True, timeout=self.timeout, env=env)
        if status is not None:
            self.expect(proc.returncode == status,
                        f"{args[1:]!r}: exit {proc.returncode}, expected {status}; "
                        f"stdout {proc.stdout[-2000:]!r} stderr {proc.stderr[-2000:]!r}")
        return proc

    def exit_status(self, name):
        print(f"{name}: " + ("ok" if self.failures == 0 else f"{self.failures} failure(s)"))
        return 1 if self.failures else 0


def save_settings(checks, devtool, root, path, update_base_url, allow_offline_play=False):
    """Writes the settings a test runtime root uses and stores them through `zorvek-devtool settings-save`."""
    with open(path, "w") as f:
        json.dump({"update_base_url": update_base_url, "game_install_directory": "game", "update_channel": "stable",
                   "close_launcher_on_play": True, "allow_offline_play": allow_offline_play,
                   "max_parallel_downloads": 4, "request_timeout_seconds": 30}, f)
    checks.run(devtool, "settings-save", root, path, status=0)


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def game_files(root):
    """Every file of the game folder, the staging folder left out: path -> bytes."""
    game = os.path.join(root, "game")
    found = {}
    for folder, dirs, names in os.walk(game):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != os.path.join(game, ".staging")]
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, game)] = f.read()
    return found


def staging_folders(root):
    staging = os.path.join(root, "game", ".staging")
    return sorted(os.listdir(staging)) if os.path.isdir(staging) else []
