#!/usr/bin/env python3
"""Publishes releases with zorvek-publish into a temp folder and checks them with zorvek-devtool.

usage: release_round_trip.py ZORVEK_PUBLISH ZORVEK_DEVTOOL
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HASH_MISMATCH = ('{"code":"HASH_MISMATCH","message":"Falha na verificacao de integridade.",'
                 '"diagnosticMessage":"latest pointer manifest_sha256 does not match downloaded manifest bytes",'
                 '"operation":"manifest.verify_hash","retryable":false}')


class Checks:
    def __init__(self):
        self.failures = 0

    def expect(self, condition, what):
        if not condition:
            self.failures += 1
            print(f"FAIL {what}")


def run(*args, status=0, checks=None, what=""):
    proc = subprocess.run([str(a) for a in args], capture_output=True, timeout=120)
    if checks is not None:
        checks.expect(proc.returncode == status,
                      f"{what}: exit {proc.returncode}, expected {status}; "
                      f"stdout {proc.stdout!r} stderr {proc.stderr!r}")
    return proc


def main():
    publish, devtool = sys.argv[1], sys.argv[2]
    checks = Checks()
    root = tempfile.mkdtemp(prefix="zorvek-publish-")
    outputs = []
    try:
        keys = os.path.join(root, "keys")
        proc = run(publish, "keygen", keys, "--key-id", "e2e-key", checks=checks, what="keygen")
        outputs.append(proc.stdout + proc.stderr)
        private_key = os.path.join(keys, "update-signing-key.pem")
        public_key = os.path.join(keys, "public-update-key.json")
        checks.expect(stat.S_IMODE(os.stat(private_key).st_mode) == 0o600, "private key mode is 0600")
        document = json.load(open(public_key))
        checks.expect(list(document) == ["kind", "algorithm", "key_id", "public_key_base64"] and
                      document["kind"] == "DEVELOPMENT ONLY" and document["key_id"] == "e2e-key",
                      f"public key document {document}")
        run(publish, "keygen", keys, status=1, checks=checks, what="keygen refuses to replace keys")

        game = os.path.join(root, "game")
        os.makedirs(os.path.join(game, "bin"))
        os.makedirs(os.path.join(game, "data", "sub dir"))
        with open(os.path.join(game, "bin", "game.exe"), "wb") as f:
            f.write(b"\x7fELF fake game\n")
        os.chmod(os.path.join(game, "bin", "game.exe"), 0o755)
        with open(os.path.join(game, "data", "sub dir", "level #1.pak"), "wb") as f:
            f.write(bytes(range(256)) * 10)
        with open(os.path.join(game, "data", "empty.dat"), "wb") as f:
            pass

        server = os.path.join(root, "server")
        common = ["--key", private_key, "--source", game, "--out", server, "--channel", "stable",
                  "--platform", "windows", "--architecture", "x86_64", "--executable", "bin/game.exe",
                  "--base-url", "http://127.0.0.1:7878"]
        proc = run(publish, "release", "--version", "1.0.0", "--published-at", "2025-03-01T10:00:00+00:00",
                   *common, checks=checks, what="release 1.0.0")
        outputs.append(proc.stdout + proc.stderr)

        def verify(version, status=0):
            return run(devtool, "verify-release", "--key", public_key,
                       "--pointer", os.path.join(server, "game", "latest.json"),
                       "--manifest", os.path.join(server, "game", "manifests", f"{version}.json"),
                       "--signature", os.path.join(server, "game", "manifests", f"{version}.sig"),
                       status=status, checks=checks, what=f"verify-release {version}")

        proc = verify("1.0.0")
        checks.expect(proc.stdout == b"OK\n", f"verify-release prints OK, got {proc.stdout!r}")

        pointer = json.load(open(os.path.join(server, "game", "latest.json")))
        checks.expect(pointer["manifest_url"] == "http://127.0.0.1:7878/game/manifests/1.0.0.json",
                      f"manifest_url {pointer['manifest_url']}")
        checks.expect(pointer["published_at_utc"] == "2025-03-01T10:00:00Z", "pointer time in canonical form")
        manifest = json.load(open(os.path.join(server, "game", "manifests", "1.0.0.json")))
        files = {f["path"]: f for f in manifest["files"]}
        checks.expect(sorted(files) == ["bin/game.exe", "data/empty.dat", "data/sub dir/level #1.pak"],
                      f"manifest paths {sorted(files)}")
        checks.expect(files["bin/game.exe"]["executable"] and not files["data/empty.dat"]["executable"],
                      "executable bits")
        checks.expect(files["data/sub dir/level #1.pak"]["relative_url"] ==
                      "game/files/1.0.0/data/sub%20dir/level%20%231.pak", "relative_url is percent-encoded")
        checks.expect(manifest["total_size_bytes"] == 15 + 2560, "total size")
        served = os.path.join(server, "game", "files", "1.0.0", "data", "sub dir", "level #1.pak")
        checks.expect(open(served, "rb").read() == bytes(range(256)) * 10, "served file bytes")
        checks.expect(os.stat(os.path.join(server, "game", "files", "1.0.0", "bin", "game.exe")).st_mode & 0o100,
                      "served executable keeps its mode")

        # The devtool's canonical payload is what the publisher signed: openssl verifies it.
        payload_file = os.path.join(root, "payload.bin")
        proc = run(devtool, "canonical-payload", os.path.join(server, "game", "manifests", "1.0.0.json"),
                   checks=checks, what="canonical-payload")
        open(payload_file, "wb").write(proc.stdout)
        checks.expect(proc.stdout.startswith(b'{"manifest_version":1,') and not proc.stdout.endswith(b"\n"),
                      "payload is compact without a line end")
        public_pem = os.path.join(root, "public.pem")
        run("openssl", "pkey", "-in", private_key, "-pubout", "-out", public_pem, checks=checks, what="public pem")
        import base64
        signature_file = os.path.join(root, "signature.bin")
        open(signature_file, "wb").write(
            base64.b64decode(open(os.path.join(server, "game", "manifests", "1.0.0.sig")).read().strip()))
        proc = run("openssl", "pkeyutl", "-verify", "-pubin", "-inkey", public_pem, "-rawin",
                   "-in", payload_file, "-sigfile", signature_file, checks=checks, what="openssl verifies")

        for kind, path in [("manifest", os.path.join(server, "game", "manifests", "1.0.0.json")),
                           ("pointer", os.path.join(server, "game", "latest.json")),
                           ("key", public_key)]:
            proc = run(devtool, "read", kind, path, checks=checks, what=f"read {kind}")
            checks.expect(proc.stdout.count(b"\n") == 1 and b" " not in proc.stdout.replace(b"sub dir", b"")
                          .replace(b"level #", b"").replace(b"DEVELOPMENT ONLY", b""),
                          f"read {kind} prints one compact line: {proc.stdout!r}")

        # One flipped byte in the served manifest.
        manifest_path = os.path.join(server, "game", "manifests", "1.0.0.json")
        original = open(manifest_path, "rb").read()
        flipped = bytearray(original)
        flipped[len(flipped) // 2] ^= 0x01
        open(manifest_path, "wb").write(bytes(flipped))
        proc = verify("1.0.0", status=1)
        checks.expect(proc.stdout.decode() == HASH_MISMATCH + "\n", f"hash mismatch printed, got {proc.stdout!r}")
        open(manifest_path, "wb").write(original)

        # A second release into the same server folder becomes the latest; the first stays served.
        with open(os.path.join(game, "data", "empty.dat"), "wb") as f:
            f.write(b"now filled")
        proc = run(publish, "release", "--version", "1.1.0+build.7", "--minimum-launcher-version", "0.1.3",
                   *common, checks=checks, what="release 1.1.0+build.7")
        outputs.append(proc.stdout + proc.stderr)
        proc = verify("1.1.0+build.7")
        checks.expect(proc.stdout == b"OK\n", f"second release verifies, got {proc.stdout!r}")
        pointer = json.load(open(os.path.join(server, "game", "latest.json")))
        checks.expect(pointer["latest_version"] == "1.1.0+build.7" and
                      pointer["manifest_url"] == "http://127.0.0.1:7878/game/manifests/1.1.0%2Bbuild.7.json" and
                      pointer["minimum_launcher_version"] == "0.1.3", f"pointer names the second release {pointer}")
        checks.expect(os.path.exists(os.path.join(server, "game", "manifests", "1.0.0.json")) and
                      os.path.exists(os.path.join(server, "game", "files", "1.0.0", "data", "empty.dat")),
                      "first release still served")
        run(publish, "release", "--version", "1.1.0+build.7", *common, status=1, checks=checks,
            what="a published version is never replaced")
        run(publish, "release", "--version", "1.2.0", *[a if a != "bin/game.exe" else "bin/missing.exe" for a in common],
            status=1, checks=checks, what="an executable that is not a game file is refused")

        # News.
        news_file = os.path.join(root, "news.json")
        with open(news_file, "w") as f:
            json.dump([{"id": "n1", "title": "Patch", "summary": "s", "body": "b",
                        "published_at_utc": "2025-03-01T10:00:00+00:00", "priority": 1, "locale": "pt-BR"}], f)
        proc = run(publish, "news", "--out", server, news_file, checks=checks, what="news")
        proc = run(devtool, "read", "news", os.path.join(server, "news", "latest.json"), checks=checks, what="read news")
        checks.expect(proc.stdout == (b'[{"id":"n1","title":"Patch","summary":"s","body":"b","image_url":null,'
                                      b'"link_url":null,"published_at_utc":"2025-03-01T10:00:00Z",'
                                      b'"expires_at_utc":null,"priority":1,"locale":"pt-BR"}]\n'),
                      f"published news {proc.stdout!r}")
        with open(news_file, "w") as f:
            json.dump([{"id": " n1", "title": "Patch", "summary": "s", "body": "b",
                        "published_at_utc": "2025-03-01T10:00:00Z", "priority": 1, "locale": "pt-BR"}], f)
        proc = run(publish, "news", "--out", server, news_file, status=1, checks=checks, what="bad news refused")
        checks.expect(b"id must not be empty or padded" in proc.stderr, f"news rule text {proc.stderr!r}")

        # The private key appears nowhere but in its own file.
        key_lines = [line for line in open(private_key, "rb").read().splitlines()
                     if line and not line.startswith(b"-----")]
        checks.expect(key_lines, "private key has a body")
        for dirpath, _, names in os.walk(root):
            for name in names:
                path = os.path.join(dirpath, name)
                if path == private_key:
                    continue
                content = open(path, "rb").read()
                checks.expect(not any(line in content for line in key_lines) and b"PRIVATE KEY" not in content,
                              f"{path} holds no private key material")
        for output in outputs:
            checks.expect(not any(line in output for line in key_lines) and b"PRIVATE KEY" not in output,
                          "no output holds private key material")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("release round trip:", "ok" if checks.failures == 0 else f"{checks.failures} failure(s)")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
