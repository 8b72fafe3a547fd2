#!/usr/bin/env python3
"""`quillora pack` and `quillora unpack` on Linux, against the plug-ins the build makes.

    check_pack.py QUILLORA PLUGIN_DIR ANIMATION_DIR...

For each assets folder (the built-in animation and a generated one with an identity
file), PLUGIN_DIR holds the plug-in that add_animation_plugin built from it, beside
libVelmara. Checked with an ELF reader of this script's own and with readelf and nm:
  - `quillora pack` gives the same bytes twice, with no compiler on PATH;
  - its resource area section and identity note equal the built plug-in's byte for
    byte; its exports, dynamic entries and segments (kind, permissions) are the same;
  - nothing of the template's name is left in it;
  - placed beside libVelmara, it loads and `quillora info --json` says what it says of
    the built one;
  - unpack then pack gives the same file again, from the packed and the built plug-in;
  - the Guid is the name-based UUID, different for the two animations;
  - the identity file's texts reach the note, the defaults stand where it has none.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import uuid

QUILLORA, PLUGIN_DIR, *ANIMATIONS = sys.argv[1:]
del sys.argv[1:]

GUID_NAMESPACE = uuid.UUID("016905eb-2d50-4c05-a8a5-a9a4be32a95d")
DEFAULTS = {"CompanyName": "Quillora", "LegalCopyright": "Copyright (C) 2026 Quillora",
            "FileDescription": "Quillora", "ProductName": "Quillora"}


def run(*args, env=None, cwd=None):
    result = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(f"{args} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def no_compiler_env():
    """PATH without any compiler, linker or CMake: only a folder with nothing in it."""
    env = dict(os.environ)
    env["PATH"] = tempfile.mkdtemp(prefix="empty-path-")
    return env


def sections(path):
    """name -> (type, offset, size, bytes) of an ELF64 little-endian file."""
    with open(path, "rb") as file:
        data = file.read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3C)
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    names = headers[shstrndx]
    result = {}
    for header in headers:
        start = names[4] + header[0]
        name = data[start:data.index(b"\0", start)].decode()
        kind, offset, size = header[1], header[4], header[5]
        result[name] = (kind, offset, size, data[offset:offset + size] if kind != 8 else b"")
    return result


def segments(path):
    with open(path, "rb") as file:
        data = file.read()
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phnum, = struct.unpack_from("<H", data, 0x38)
    return [struct.unpack_from("<IIQQQQQQ", data, phoff + 56 * i) for i in range(phnum)]


def identity(path):
    return json.loads(run(QUILLORA, "info", "--identity-only", "--json", path))["identity"]["strings"]


def exports(path):
    return sorted(line.split()[-1] for line in run("nm", "-D", "--defined-only", path).splitlines())


def dynamic(path):
    return [line.split(None, 1)[1] for line in run("readelf", "-dW", path).splitlines()
            if line.strip().startswith("0x")]


def read(path):
    with open(path, "rb") as file:
        return file.read()


class PackMatchesBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="check-pack-")
        cls.cases = []
        for assets in ANIMATIONS:
            name = read(os.path.join(assets, "name.txt")).decode()
            packed = os.path.join(cls.temp, f"{name}.so")
            run(QUILLORA, "pack", "--quiet", assets, "-o", packed, env=no_compiler_env())
            cls.cases.append((assets, name, packed, os.path.join(PLUGIN_DIR, f"{name}.so")))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp)

    def test_nothing_of_the_templates_name_remains(self):
        # The template names itself only in its identity note, which pack writes anew.
        template = os.path.join(os.path.dirname(QUILLORA), "quillora_template.so")
        self.assertIn(b"quillora_template", read(template))
        for _, name, packed, _ in self.cases:
            self.assertNotIn(b"quillora_template", read(packed), name)

    def test_same_folder_same_bytes(self):
        for assets, name, packed, _ in self.cases:
            again = os.path.join(self.temp, "again")
            os.makedirs(again, exist_ok=True)
            # A bare file name is written in the working folder.
            run(QUILLORA, "pack", "--quiet", os.path.abspath(assets), "-o", f"{name}.so", cwd=again)
            self.assertEqual(read(os.path.join(again, f"{name}.so")), read(packed), name)
            self.assertEqual([f for f in os.listdir(self.temp) if f.endswith(".partial")], [])

    def test_resources_and_identity_equal_the_built_plugin(self):
        for _, name, packed, built in self.cases:
            ours, theirs = sections(packed), sections(built)
            for section in (".quillora.resource_area", ".note.quillora.identity"):
                self.assertEqual(ours[section][3], theirs[section][3], f"{name}: {section}")
            self.assertEqual(identity(packed), identity(built), name)
            self.assertEqual(exports(packed), ["GetImages", "GetName"], name)
            self.assertEqual(exports(packed), exports(built), name)
            self.assertEqual(dynamic(packed), dynamic(built), name)
            # The same segments, by kind and permissions (sizes may differ by a few bytes in
            # a sanitized build, whose global metadata names each plug-in's own sources).
            self.assertEqual([s[:2] for s in segments(packed)], [s[:2] for s in segments(built)], name)
            readelf = run("readelf", "-n", packed)
            self.assertIn("Quillora", readelf, name)

    def test_packed_plugin_loads_and_answers_as_the_built_one(self):
        folder = os.path.join(self.temp, "plugins")
        os.makedirs(folder, exist_ok=True)
        for library in os.listdir(PLUGIN_DIR):
            if library.startswith("libVelmara.so"):
                shutil.copy(os.path.join(PLUGIN_DIR, library), folder, follow_symlinks=False)
        for _, name, packed, built in self.cases:
            copy = shutil.copy(packed, folder)
            ours = json.loads(run(QUILLORA, "info", "--json", copy))
            theirs = json.loads(run(QUILLORA, "info", "--json", built))
            ours.pop("plugin")
            theirs.pop("plugin")
            self.assertEqual(ours, theirs, name)

    def test_unpack_then_pack_gives_the_same_plugin(self):
        for _, name, packed, built in self.cases:
            for source in (packed, built):
                assets = os.path.join(self.temp, f"unpacked-{name}-{os.path.basename(os.path.dirname(source))}")
                run(QUILLORA, "unpack", source, "-o", assets, env=no_compiler_env())
                self.assertEqual(sorted(os.listdir(assets)),
                                 ["config.json", "frames", "identity.json", "name.txt", "version.txt"])
                # -o naming a folder: the plug-in is NAME.so in it.
                folder = assets + "-repacked"
                os.makedirs(folder)
                run(QUILLORA, "pack", "--quiet", assets, "-o", folder, env=no_compiler_env())
                self.assertEqual(os.listdir(folder), [f"{name}.so"])
                repacked = os.path.join(folder, f"{name}.so")
                self.assertEqual(read(repacked), read(packed), f"{name} from {source}")

    def test_unpack_writes_the_stored_bytes(self):
        _, name, packed, _ = self.cases[0]
        assets = os.path.join(self.temp, "stored")
        run(QUILLORA, "unpack", packed, "-o", assets)
        self.assertEqual(read(os.path.join(assets, "name.txt")).decode(), name)
        config = read(os.path.join(assets, "config.json"))
        self.assertIn(b"\r\n", config)  # the stored text form, not a reformatted one
        self.assertFalse(config.endswith(b"\n"))
        frames = sorted(os.listdir(os.path.join(assets, "frames")), key=lambda f: int(f[:-4]))
        self.assertEqual(frames[0], "1.png")
        # Refuses to write over anything.
        result = subprocess.run([QUILLORA, "unpack", packed, "-o", assets],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("already exists", result.stderr)

    def test_guids_are_name_based_and_distinct(self):
        guids = []
        for _, name, packed, _ in self.cases:
            guid = identity(packed)["Guid"]
            self.assertEqual(guid, str(uuid.uuid5(GUID_NAMESPACE, name)), name)
            guids.append(guid)
        self.assertEqual(len(set(guids)), len(guids))

    def test_identity_file_reaches_the_note(self):
        for assets, name, packed, _ in self.cases:
            path = os.path.join(assets, "identity.json")
            expected = dict(DEFAULTS)
            if os.path.exists(path):
                with open(path, encoding="utf-8") as file:
                    expected.update(json.load(file))
            strings = identity(packed)
            for key, value in expected.items():
                self.assertEqual(strings[key], value, f"{name}: {key}")
            self.assertEqual(strings["InternalName"], f"{name}.so")
            self.assertEqual(strings["FileVersion"], read(os.path.join(assets, "version.txt")).decode())

    def test_every_mistake_of_a_folder_in_one_run(self):
        assets = os.path.join(self.temp, "broken")
        shutil.copytree(self.cases[-1][0], assets)
        with open(os.path.join(assets, "name.txt"), "a") as file:
            file.write("\n")
        with open(os.path.join(assets, "version.txt"), "w") as file:
            file.write("1.0")
        with open(os.path.join(assets, "identity.json"), "w") as file:
            file.write('{"Company": "Example Studio"}')
        os.remove(os.path.join(assets, "frames", "2.png"))
        with open(os.path.join(assets, "frames", "3.png"), "r+b") as file:
            file.truncate(20)
        output = os.path.join(self.temp, "broken.so")
        result = subprocess.run([QUILLORA, "pack", assets, "-o", output],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 1, result.stderr)
        for file in ("name.txt", "version.txt", "identity.json", "2.png", "frames/3.png"):
            self.assertIn(file, result.stderr)
        self.assertIn('unknown key "Company"', result.stderr)
        self.assertFalse(os.path.exists(output))
        self.assertEqual([f for f in os.listdir(self.temp) if f.startswith("broken.so")], [])

    def test_refusals_write_nothing(self):
        assets, name, _, _ = self.cases[0]
        folder = os.path.join(self.temp, "x")
        os.makedirs(folder)
        usage, refused = 2, 1
        cases = [
            (["pack", assets, "-o", os.path.join(folder, "x.exe")], usage, "expected .so"),
            # The file's stem and the animation's name must agree, both named.
            (["pack", assets, "-o", os.path.join(folder, "x.so")], usage,
             f'must be named for the animation "{name}"'),
            (["pack", assets, "-o", os.path.join(folder, f"{name}.so"), "--template", QUILLORA], refused,
             "no resource area: the file has neither the section .quillora.resource_area"),
            (["pack", assets, "-o", os.path.join(folder, f"{name}.dll"), "--template", self.cases[0][2]],
             refused, "not a .dll template"),
            (["pack", assets, "-o", os.path.join(folder, f"{name}.so"), "--signing-settings", QUILLORA],
             usage, "only a .dll is signed"),
            (["unpack", QUILLORA, "-o", os.path.join(folder, "x")], usage, QUILLORA),
        ]
        for args, code, message in cases:
            result = subprocess.run([QUILLORA, *args], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
            self.assertEqual(result.returncode, code, (args, result.stderr))
            self.assertIn(message, result.stderr, args)
        self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
