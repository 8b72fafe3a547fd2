#!/usr/bin/env python3
"""`quillora.exe info` under Wine prints for the DLL what the Linux build's `quillora info`
prints for the .so: the same text and the same JSON, apart from the file's own name.

    check_info_windows.py WINE64 QUILLORA_EXE PLUGIN_DLL NATIVE_QUILLORA NATIVE_PLUGIN_SO

Exit status 77 (skipped) when the native build is not there to compare with.
"""

import json
import os
import subprocess
import sys
import unittest

WINE, QUILLORA_EXE, PLUGIN_DLL, NATIVE_QUILLORA, NATIVE_PLUGIN = sys.argv[1:6]
del sys.argv[1:6]
# The DLL as a Windows program names it: Wine's drive Z: is the root of the host's files.
PLUGIN_DLL = "Z:" + PLUGIN_DLL.replace("/", "\\")


def windows(*args):
    result = subprocess.run([WINE, QUILLORA_EXE, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=300)
    return result.returncode, result.stdout.decode().replace("\r\n", "\n")


def native(*args):
    result = subprocess.run([NATIVE_QUILLORA, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=300)
    return result.returncode, result.stdout.decode()


def without_file_name(text, path):
    return text.replace(path, "<plug-in>")


class Info(unittest.TestCase):
    def test_text_form_matches_the_linux_build(self):
        status, text = windows("info", PLUGIN_DLL)
        native_status, native_text = native("info", NATIVE_PLUGIN)
        self.assertEqual((status, native_status), (0, 0), text)
        self.assertIn(PLUGIN_DLL, text)
        self.assertIn("Brindleway_16", text)
        self.assertEqual(without_file_name(text, PLUGIN_DLL),
                         without_file_name(native_text, NATIVE_PLUGIN))

    def test_json_form_matches_the_linux_build(self):
        status, text = windows("info", "--json", PLUGIN_DLL)
        native_status, native_text = native("info", "--json", NATIVE_PLUGIN)
        self.assertEqual((status, native_status), (0, 0), text)
        mine, theirs = json.loads(text), json.loads(native_text)
        self.assertEqual(mine.pop("plugin"), PLUGIN_DLL)
        self.assertEqual(theirs.pop("plugin"), NATIVE_PLUGIN)
        self.assertEqual(mine, theirs)
        self.assertEqual(mine["name"], "Brindleway_16")
        self.assertEqual(mine["version"], "1.0.4.0")


if __name__ == "__main__":
    if not (os.path.exists(NATIVE_QUILLORA) and os.path.exists(NATIVE_PLUGIN)):
        print(f"skipped: no native build to compare with ({NATIVE_QUILLORA})")
        sys.exit(77)
    unittest.main()
