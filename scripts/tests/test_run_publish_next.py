"""scripts/run --publish-next over a folder of its own: each run publishes the version after the one the
server's pointer names, every release shares the one large data file, and a run that fails leaves the
folder as it was.

The programs come from the environment (CTest sets them): ZORVEK_PUBLISH and ZORVEK_TEST_GAME."""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.normpath(os.path.join(HERE, "..", "run"))
PUBLISH = os.environ.get("ZORVEK_PUBLISH", "")
TEST_GAME = os.environ.get("ZORVEK_TEST_GAME", "")
TIMEOUT = 300  # a sanitizer build copies and hashes the 64 MiB data file slowly


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        for block in iter(lambda: source.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def snapshot(folder):
    """{relative path: what identifies it}: the bytes of small files, the identity and times of large
    ones, and every folder."""
    found = {}
    for directory, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(directory, name), folder) + "/"] = "folder"
        for name in files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            if info.st_size <= 1 << 20:
                with open(path, "rb") as source:
                    found[os.path.relpath(path, folder)] = source.read()
            else:
                found[os.path.relpath(path, folder)] = (info.st_ino, info.st_size, info.st_mtime_ns)
    return found


@unittest.skipUnless(PUBLISH and TEST_GAME, "ZORVEK_PUBLISH and ZORVEK_TEST_GAME name the programs")
class PublishNextTest(unittest.TestCase):
    def setUp(self):
        self.local = tempfile.mkdtemp(prefix="zorvek-run-local-")
        self.addCleanup(shutil.rmtree, self.local, ignore_errors=True)
        self.server = os.path.join(self.local, "update-repository", "server")
        self.games = os.path.join(self.local, "sample-game")

    def publish_next(self):
        env = dict(os.environ, ZORVEK_RUN_LOCAL_DIR=self.local, ZORVEK_PUBLISH=PUBLISH, ZORVEK_TEST_GAME=TEST_GAME)
        return subprocess.run([RUN, "--publish-next"], env=env, capture_output=True, text=True, timeout=TIMEOUT)

    def published_twice(self):
        for _ in range(2):
            done = self.publish_next()
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def pointer(self):
        with open(os.path.join(self.server, "game", "latest.json"), encoding="utf-8") as pointer:
            return json.load(pointer)

    def manifest_entry(self, version, path):
        with open(os.path.join(self.server, "game", "manifests", version + ".json"), encoding="utf-8") as manifest:
            entries = [entry for entry in json.load(manifest)["files"] if entry["path"] == path]
        self.assertEqual(len(entries), 1, entries)
        return entries[0]

    def test_each_run_publishes_the_next_version_over_the_same_data_file(self):
        done = self.publish_next()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.pointer()["latest_version"], "1.0.0")
        shared = os.path.join(self.games, "world.pak")
        first = os.stat(shared)
        first_digest = file_sha256(shared)

        done = self.publish_next()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.pointer()["latest_version"], "1.1.0")
        self.assertIn("published version 1.1.0", done.stdout)

        # The shared file is the same file, and both releases state its bytes: an update fetches only
        # what changed.
        second = os.stat(shared)
        self.assertEqual((second.st_ino, second.st_mtime_ns), (first.st_ino, first.st_mtime_ns))
        self.assertEqual(file_sha256(shared), first_digest)
        for version in ("1.0.0", "1.1.0"):
            with self.subTest(version=version):
                entry = self.manifest_entry(version, "data/world.pak")
                self.assertEqual((entry["sha256"], entry["size_bytes"]), (first_digest, 64 * 1024 * 1024))
                with open(os.path.join(self.games, version, "data", "version.txt"), encoding="utf-8") as text:
                    self.assertEqual(text.read(), f"Zorvek Online {version}\n")
        self.assertNotEqual(self.manifest_entry("1.0.0", "data/version.txt")["sha256"],
                            self.manifest_entry("1.1.0", "data/version.txt")["sha256"])
        self.assertEqual(sorted(os.listdir(self.games)), ["1.0.0", "1.1.0", "world.pak"])

    def test_a_run_that_fails_leaves_the_folder_as_it_was(self):
        pointer_path = os.path.join(self.server, "game", "latest.json")

        def field_renamed():
            pointer = self.pointer()
            pointer["version"] = pointer.pop("latest_version")
            with open(pointer_path, "w", encoding="utf-8") as out:
                json.dump(pointer, out)

        def not_json():
            with open(pointer_path, "w", encoding="utf-8") as out:
                out.write('{"latest_version": ')

        def no_version():
            pointer = self.pointer()
            pointer["latest_version"] = ""
            with open(pointer_path, "w", encoding="utf-8") as out:
                json.dump(pointer, out)

        def next_manifest_already_there():
            # The publisher never replaces a published manifest, so it refuses 1.2.0.
            with open(os.path.join(self.server, "game", "manifests", "1.2.0.json"), "w") as out:
                out.write("{}\n")

        for damage, reason in [(field_renamed, "latest_version"), (not_json, "latest_version"),
                               (no_version, "names no version"), (next_manifest_already_there, "1.2.0")]:
            with self.subTest(damage.__name__):
                self.published_twice()
                damage()
                before = snapshot(self.local)
                done = self.publish_next()
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertIn(reason, done.stderr)
                self.assertEqual(snapshot(self.local), before)
                shutil.rmtree(self.local)
                os.makedirs(self.local)


if __name__ == "__main__":
    unittest.main()
