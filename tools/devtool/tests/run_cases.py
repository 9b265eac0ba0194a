#!/usr/bin/env python3
"""Runs zorvek-devtool on each case of a .cases file and compares exit status and output.

A case is a block of lines:
    $ ARG ARG ...        (arguments as a shell would split them; $'...' and "$(printf ...)" are not
                          supported, use \\t and \\n escapes inside a double-quoted argument instead)
    ? STATUS             (expected exit status)
    > LINE               (expected stdout lines, in order; absent means no output is checked)
Blank lines and lines starting with # separate cases.
"""
import shlex
import subprocess
import sys


def unescape(arg: str) -> str:
    return arg.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def load_cases(path):
    cases, current = [], None
    for raw in open(path, encoding="utf-8"):
        line = raw.rstrip("\n")
        if line.startswith("$ "):
            current = {"args": [unescape(a) for a in shlex.split(line[2:])], "status": 0, "out": None}
            cases.append(current)
        elif line.startswith("? ") and current is not None:
            current["status"] = int(line[2:])
        elif (line.startswith("> ") or line == ">") and current is not None:
            current["out"] = (current["out"] or []) + [line[2:]]
    return cases


def main():
    binary, cases_file = sys.argv[1], sys.argv[2]
    failures = 0
    cases = load_cases(cases_file)
    for case in cases:
        proc = subprocess.run([binary] + case["args"], capture_output=True, timeout=120)
        out = proc.stdout.decode("utf-8", "replace").splitlines()
        problems = []
        if proc.returncode != case["status"]:
            problems.append(f"exit {proc.returncode}, expected {case['status']}")
        if case["out"] is not None and out != case["out"]:
            problems.append(f"stdout {out!r}, expected {case['out']!r}")
        if problems:
            failures += 1
            print(f"FAIL {case['args']!r}: {'; '.join(problems)}; stderr {proc.stderr.decode()!r}")
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
