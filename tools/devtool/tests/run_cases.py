#!/usr/bin/env python3
"""Runs zorvek-devtool on each case of a .cases file and compares exit status and output.

A case is a block of lines:
    $ ARG ARG ...        (arguments as a shell would split them; $'...' and "$(printf ...)" are not
                          supported, use \\t and \\n escapes inside a double-quoted argument instead)
    ? STATUS             (expected exit status)
    > LINE               (expected stdout lines, in order; absent means no output is checked)
    ~ REGEX              (instead of "> LINE": a regular expression the whole line must match)
    < LINE               (a line of standard input, in order; without any, standard input is empty)
    = NAME=VALUE         (an environment variable of the run; variables named ZORVEK_* are never
                          inherited, so a case sees only the ones it sets)
Blank lines and lines starting with # separate cases.
@TMP@ in arguments, input lines, environment values and expected lines stands for a folder made empty for the file's cases and removed
after them; cases of one file run in order and may build on each other's files there.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def unescape(arg: str) -> str:
    return arg.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def load_cases(path):
    cases, current = [], None
    for raw in open(path, encoding="utf-8"):
        line = raw.rstrip("\n")
        if line.startswith("$ "):
            current = {"args": [unescape(a) for a in shlex.split(line[2:])], "status": 0, "out": None,
                       "stdin": [], "env": {}}
            cases.append(current)
        elif line.startswith("? ") and current is not None:
            current["status"] = int(line[2:])
        elif (line.startswith("> ") or line == ">") and current is not None:
            current["out"] = (current["out"] or []) + [("text", line[2:])]
        elif line.startswith("~ ") and current is not None:
            current["out"] = (current["out"] or []) + [("regex", line[2:])]
        elif line.startswith("< ") and current is not None:
            current["stdin"].append(line[2:])
        elif line.startswith("= ") and current is not None:
            name, _, value = line[2:].partition("=")
            current["env"][name] = value
    return cases


def lines_match(out, expected, tmp):
    if len(out) != len(expected):
        return False
    for line, (kind, pattern) in zip(out, expected):
        if kind == "text" and line != pattern.replace("@TMP@", tmp):
            return False
        if kind == "regex" and not re.fullmatch(pattern.replace("@TMP@", re.escape(tmp)), line):
            return False
    return True


def main():
    binary, cases_file = sys.argv[1], sys.argv[2]
    failures = 0
    cases = load_cases(cases_file)
    tmp = tempfile.mkdtemp(prefix="zorvek-cases-")
    try:
        for case in cases:
            args = [arg.replace("@TMP@", tmp) for arg in case["args"]]
            env = {name: value for name, value in os.environ.items() if not name.startswith("ZORVEK_")}
            env.update({name: value.replace("@TMP@", tmp) for name, value in case["env"].items()})
            stdin = "".join(line.replace("@TMP@", tmp) + "\n" for line in case["stdin"]).encode("utf-8")
            proc = subprocess.run([binary] + args, input=stdin, env=env, capture_output=True, timeout=120)
            out = proc.stdout.decode("utf-8", "replace").splitlines()
            problems = []
            if proc.returncode != case["status"]:
                problems.append(f"exit {proc.returncode}, expected {case['status']}")
            if case["out"] is not None and not lines_match(out, case["out"], tmp):
                problems.append(f"stdout {out!r}, expected {case['out']!r}")
            if problems:
                failures += 1
                print(f"FAIL {args!r}: {'; '.join(problems)}; stderr {proc.stderr.decode()!r}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
