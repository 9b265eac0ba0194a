#!/usr/bin/env python3
"""Seeds of url_parser_fuzz from the URL test cases (a JSON array of objects with "input" and "base", base
null for none, and comment strings), in the harness's own input format: the input, then a line break and
the base when there is one. The harness splits its data at the first NUL or line break, so an input that
holds either cannot come before a base: such an input is written after a line break instead, as a base
after an empty input, which the harness parses on its own (its base in the case, if any, is left out).

Usage: url_parser_seeds.py OUTPUT_FOLDER CASES_JSON

Writes one file per case, named by the case's position in the array, into OUTPUT_FOLDER, which must not
hold anything yet; prints how many it wrote and how many inputs went without their base.
"""
import json
import os
import sys


def seed(case):
    """The seed bytes of one case, and whether its base had to be left out."""
    text = case["input"].encode("utf-8")
    base = case["base"]
    if b"\0" in text or b"\n" in text:
        return b"\n" + text, base is not None
    if base is None:
        return text, False
    return text + b"\n" + base.encode("utf-8"), False


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: url_parser_seeds.py OUTPUT_FOLDER CASES_JSON")
    output, cases_path = argv[1], argv[2]
    with open(cases_path, encoding="utf-8") as f:
        cases = json.load(f)
    os.makedirs(output)
    written = 0
    without_base = 0
    for position, case in enumerate(cases):
        if not isinstance(case, dict):
            continue
        data, base_left_out = seed(case)
        with open(os.path.join(output, f"case-{position:04d}"), "wb") as out:
            out.write(data)
        written += 1
        without_base += base_left_out
    if written == 0:
        sys.exit(f"{cases_path} holds no URL cases")
    print(f"url_parser_seeds: {written} seeds in {output} ({without_base} inputs without their base)")


if __name__ == "__main__":
    main(sys.argv)
