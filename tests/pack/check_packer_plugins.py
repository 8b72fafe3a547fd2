#!/usr/bin/env python3
"""The build's packer writing plug-ins from a template: the maker's texts the build hands
in are the defaults under a folder's identity.json, a plug-in around a ready area carries
that area and the identity given, and what cannot be written is refused with nothing
written. Identities are read back with `quillora info --identity-only --json`.

Usage: check_packer_plugins.py PACKER QUILLORA TEMPLATE_SO ASSETS_DIR RESOURCE_AREA
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKER, QUILLORA, TEMPLATE, ASSETS, AREA = sys.argv[1:6]
del sys.argv[1:6]

DEFAULTS = {"CompanyName": "Quillora", "LegalCopyright": "Copyright (C) 2026 Quillora",
            "FileDescription": "Quillora", "ProductName": "Quillora"}
GIVEN = ["--company-name", "Example Studio", "--legal-copyright", "", "--file-description",
         "Walks", "--product-name", "Example \"Quoted\" Product"]
GIVEN_TEXTS = {"CompanyName": "Example Studio", "LegalCopyright": "", "FileDescription": "Walks",
               "ProductName": "Example \"Quoted\" Product"}


def run(*args):
    return subprocess.run([PACKER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)


def identity(path):
    result = subprocess.run([QUILLORA, "info", "--identity-only", "--json", path],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    return json.loads(result.stdout)["identity"]["strings"]


def read(path):
    with open(path, "rb") as file:
        return file.read()


def maker(strings):
    return {key: strings[key] for key in DEFAULTS}


class PackerPlugins(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="check-packer-plugins-")
        self.name = read(os.path.join(ASSETS, "name.txt")).decode()

    def tearDown(self):
        shutil.rmtree(self.temp)

    def assets_with(self, identity_json):
        folder = os.path.join(self.temp, "assets")
        shutil.copytree(ASSETS, folder)
        if identity_json is not None:
            with open(os.path.join(folder, "identity.json"), "w", encoding="utf-8") as file:
                json.dump(identity_json, file)
        return folder

    def test_given_texts_are_the_defaults_under_identity_json(self):
        cases = [
            # (identity.json, texts given, the plug-in's texts)
            (None, [], DEFAULTS),
            (None, GIVEN, GIVEN_TEXTS),
            ({"CompanyName": "Folder Co"}, GIVEN, dict(GIVEN_TEXTS, CompanyName="Folder Co")),
            ({"LegalCopyright": "(c) Folder", "ProductName": ""}, [],
             dict(DEFAULTS, LegalCopyright="(c) Folder", ProductName="")),
        ]
        for index, (identity_json, given, expected) in enumerate(cases):
            with self.subTest(identity_json=identity_json, given=given):
                folder = self.assets_with(identity_json)
                output = os.path.join(self.temp, f"{index}", f"{self.name}.so")
                os.makedirs(os.path.dirname(output))
                result = run("--quiet", folder, "-o", output, "--template", TEMPLATE, *given)
                self.assertEqual(result.returncode, 0, result.stderr)
                strings = identity(output)
                self.assertEqual(maker(strings), expected)
                self.assertEqual(strings["OriginalFilename"], f"{self.name}.so")
                shutil.rmtree(folder)

    def test_from_area_carries_the_area_and_the_identity_given(self):
        output = os.path.join(self.temp, "Fixture_Given.so")
        result = run("--from-area", AREA, "--name", "Fixture_Given", "--animation-version",
                     "3.1.4.1", "-o", output, "--template", TEMPLATE, *GIVEN[:4])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(output).count(read(AREA)), 1)
        strings = identity(output)
        self.assertEqual(maker(strings), dict(DEFAULTS, **{k: GIVEN_TEXTS[k] for k in
                                                          ("CompanyName", "LegalCopyright")}))
        for key in ("FileVersion", "ProductVersion", "Assembly Version"):
            self.assertEqual(strings[key], "3.1.4.1", key)
        self.assertEqual(strings["InternalName"], "Fixture_Given.so")

    def test_refusals_write_nothing(self):
        elsewhere = os.path.join(self.temp, "Other.so")
        dll = os.path.join(self.temp, f"{self.name}.dll")
        output = os.path.join(self.temp, f"{self.name}.so")
        cases = [
            ("-o without --template", [ASSETS, "-o", output], 2, "-o and --template go together"),
            ("a file not named for the animation", [ASSETS, "-o", elsewhere, "--template", TEMPLATE],
             1, f'named for the animation "{self.name}"'),
            ("a .dll from a .so template", [ASSETS, "-o", dll, "--template", TEMPLATE], 1,
             "template"),
            ("a version that is none", ["--from-area", AREA, "--name", self.name,
                                        "--animation-version", "1.2", "-o", output,
                                        "--template", TEMPLATE], 1, "1.2"),
            ("--from-area without a name", ["--from-area", AREA, "-o", output,
                                            "--template", TEMPLATE], 2, "--name"),
            ("maker's texts for the resources", [ASSETS, os.path.join(self.temp, "res"), *GIVEN],
             2, "for writing a plug-in"),
        ]
        for label, args, status, words in cases:
            with self.subTest(label):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stderr.startswith("quillora-pack: "), result.stderr)
                self.assertIn(words, result.stderr)
                self.assertEqual(os.listdir(self.temp), [], label)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
