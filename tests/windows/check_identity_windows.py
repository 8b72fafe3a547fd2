#!/usr/bin/env python3
"""The identity of the Windows modules as the native (Linux) quillora reads it from the
files, without loading them: the same as pefile (an independent PE reader) finds in the
version block, and the same as the Linux plug-in's identity note apart from the file
names and the GUID, which only the note carries.

    check_identity_windows.py NATIVE_QUILLORA PLUGIN_DLL VELMARA_DLL NATIVE_PLUGIN_SO VERSION_TXT

Exit status 77 (skipped) when the native build is not there.
"""

import json
import os
import subprocess
import sys
import unittest

import pefile

NATIVE_QUILLORA, PLUGIN_DLL, VELMARA_DLL, NATIVE_PLUGIN, VERSION_TXT = sys.argv[1:6]
del sys.argv[1:6]
with open(VERSION_TXT, encoding="ascii") as version_file:
    VERSION = version_file.read()


def identity(path):
    result = subprocess.run([NATIVE_QUILLORA, "info", "--identity-only", "--json", path],
                            capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"quillora info --identity-only {path}: {result.stderr}")
    document = json.loads(result.stdout)
    assert document["plugin"] == path, document
    return document["identity"]


def pefile_identity(path):
    """(file version, product version, [(key, value)] of table 000004b0) as pefile reads them."""
    pe = pefile.PE(path)
    fixed = pe.VS_FIXEDFILEINFO[0]
    as_text = lambda high, low: f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"
    strings = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                if table.LangID.decode().lower() == "000004b0":
                    strings = [(k.decode(), v.decode()) for k, v in table.entries.items()]
    return (as_text(fixed.FileVersionMS, fixed.FileVersionLS),
            as_text(fixed.ProductVersionMS, fixed.ProductVersionLS), strings)


class Identity(unittest.TestCase):
    def test_matches_pefile_for_both_dlls(self):
        for path in (PLUGIN_DLL, VELMARA_DLL):
            with self.subTest(module=os.path.basename(path)):
                mine = identity(path)
                file_version, product_version, strings = pefile_identity(path)
                self.assertEqual(mine["format"], "pe")
                self.assertEqual(mine["source"], "VERSIONINFO 000004b0")
                self.assertEqual(mine["file_version"], file_version)
                self.assertEqual(mine["product_version"], product_version)
                self.assertEqual(list(mine["strings"].items()), strings)
                self.assertEqual(len(strings), 11)
                for key in ("FileVersion", "ProductVersion", "Assembly Version"):
                    self.assertEqual(mine["strings"][key], VERSION)
                self.assertEqual(mine["file_version"], VERSION)

    def test_the_dll_says_what_the_so_says(self):
        dll, so = identity(PLUGIN_DLL), identity(NATIVE_PLUGIN)
        self.assertEqual(so["format"], "elf")
        self.assertEqual(dll["strings"]["OriginalFilename"], "Brindleway_16.dll")
        self.assertEqual(so["strings"]["OriginalFilename"], "Brindleway_16.so")
        self.assertIn("Guid", so["strings"])
        self.assertNotIn("Guid", dll["strings"])
        differing = {"InternalName", "OriginalFilename", "Guid"}
        strip = lambda strings: [(k, v) for k, v in strings.items() if k not in differing]
        self.assertEqual(strip(dll["strings"]), strip(so["strings"]))


if __name__ == "__main__":
    if not (os.path.exists(NATIVE_QUILLORA) and os.path.exists(NATIVE_PLUGIN)):
        print(f"skipped: no native build to read with ({NATIVE_QUILLORA})")
        sys.exit(77)
    unittest.main()
