"""url_parser_seeds.py writes each URL case in the form url_parser_fuzz splits: the input, then after the
first line break its base; an input that the split would cut is written whole after the line break."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "url_parser_seeds.py")


def harness_split(data):
    """The input and the base (None without one) as the harness reads a seed."""
    cut = min((i for i in (data.find(b"\0"), data.find(b"\n")) if i >= 0), default=-1)
    return (data, None) if cut < 0 else (data[:cut], data[cut + 1:])


class UrlParserSeeds(unittest.TestCase):
    def generate(self, cases):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        source = os.path.join(folder.name, "cases.json")
        with open(source, "w", encoding="utf-8") as out:
            json.dump(cases, out)
        output = os.path.join(folder.name, "seeds")
        run = subprocess.run([sys.executable, SCRIPT, output, source], capture_output=True)
        return run, output

    def test_every_case_becomes_one_seed_the_harness_reads_back(self):
        cases = [
            "a comment",
            {"input": "http://example.com/a", "base": None, "href": "http://example.com/a"},
            {"input": "../b?q#f", "base": "http://example.com/a/c", "href": "http://example.com/b?q#f"},
            {"input": "", "base": "http://h\u00e9/", "href": "http://xn--h-9fa/"},
            "another comment",
            {"input": "http://ho\nst/", "base": None, "href": "http://host/"},
            {"input": "C|\n/", "base": "file://host/dir/file", "href": "file://host/C:/"},
            {"input": "https://x/\u0000y", "base": None, "failure": True},
        ]
        run, output = self.generate(cases)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(b"6 seeds", run.stdout)
        self.assertIn(b"(1 inputs without their base)", run.stdout)
        seeds = {}
        for name in sorted(os.listdir(output)):
            with open(os.path.join(output, name), "rb") as f:
                seeds[name] = harness_split(f.read())
        self.assertEqual(seeds, {
            "case-0001": (b"http://example.com/a", None),
            "case-0002": (b"../b?q#f", b"http://example.com/a/c"),
            "case-0003": (b"", "http://h\u00e9/".encode()),
            # Cut by the split, these are parsed on their own in the place of a base.
            "case-0005": (b"", b"http://ho\nst/"),
            "case-0006": (b"", b"C|\n/"),
            "case-0007": (b"", b"https://x/\0y"),
        })

    def test_a_file_without_cases_is_refused(self):
        run, output = self.generate(["only a comment"])
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"holds no URL cases", run.stderr)


if __name__ == "__main__":
    unittest.main()
