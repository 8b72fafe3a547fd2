#!/usr/bin/env python3
"""The build's plug-ins are what `quillora pack` writes: for each assets folder, the plug-in
that add_animation_plugin wrote (by the build's packer, quillora-pack) equals byte for
byte the one `quillora pack FOLDER -o NAME.EXT --template TEMPLATE` writes from the same
template, with no compiler on PATH.

    check_build_pack.py [--wine WINE64] QUILLORA TEMPLATE PLUGIN_DIR ANIMATION_DIR...

EXT is the template's (.so, or .dll in the Windows build, where QUILLORA is quillora.exe
run under WINE64). The folders cover the settings' maker texts (the built-in animation
has no identity.json) and a folder's own (the generated sample has one).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = sys.argv[1:]
del sys.argv[1:]
LAUNCHER = []
if ARGS[:1] == ["--wine"]:
    LAUNCHER, ARGS = [ARGS[1]], ARGS[2:]
QUILLORA, TEMPLATE, PLUGIN_DIR, *ANIMATIONS = ARGS
EXTENSION = os.path.splitext(TEMPLATE)[1]


def host_path(path):
    """The path as the program sees it: Wine's Z: drive for quillora.exe."""
    path = os.path.abspath(path)
    return "Z:" + path.replace("/", "\\") if LAUNCHER else path


def read(path):
    with open(path, "rb") as file:
        return file.read()


class BuildWritesWhatPackWrites(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="check-build-pack-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp)

    def test_same_bytes_as_quillora_pack(self):
        env = dict(os.environ)
        if not LAUNCHER:
            env["PATH"] = tempfile.mkdtemp(prefix="empty-path-", dir=self.temp)
        for assets in ANIMATIONS:
            name = read(os.path.join(assets, "name.txt")).decode()
            with self.subTest(name=name):
                packed = os.path.join(self.temp, name + EXTENSION)
                result = subprocess.run(
                    LAUNCHER + [QUILLORA, "pack", "--quiet", host_path(assets),
                                "-o", host_path(packed), "--template", host_path(TEMPLATE)],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                built = os.path.join(PLUGIN_DIR, name + EXTENSION)
                self.assertEqual(read(built), read(packed), f"{built} differs from {packed}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
