#!/usr/bin/env python3
"""`quillora.exe info` under Wine prints for the DLL what the Linux build's `quillora info`
prints for the .so: the same text and the same JSON, apart from the file's own name and
its identity (a version block there, a note here), which is what the Linux build reads
from the DLL without loading it.

    check_info_windows.py WINE64 QUILLORA_EXE PLUGIN_DLL NATIVE_QUILLORA NATIVE_PLUGIN_SO \
                          VERSION_TXT

Exit status 77 (skipped) when the native build is not there to compare with.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

WINE, QUILLORA_EXE, PLUGIN_DLL, NATIVE_QUILLORA, NATIVE_PLUGIN, VERSION_TXT = sys.argv[1:7]
del sys.argv[1:7]
with open(VERSION_TXT, encoding="ascii") as version_file:
    VERSION = version_file.read()
# The DLL as the host names it, and as a Windows program names it: Wine's drive Z: is the
# root of the host's files.
HOST_PLUGIN_DLL = PLUGIN_DLL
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


def without_identity(text):
    """The text form without its identity block (from "identity" to the blank line)."""
    stripped, count = re.subn(r"^identity .*?\n\n", "", text, count=1, flags=re.M | re.S)
    assert count == 1, text
    return stripped


class Info(unittest.TestCase):
    def test_text_form_matches_the_linux_build(self):
        status, text = windows("info", PLUGIN_DLL)
        native_status, native_text = native("info", NATIVE_PLUGIN)
        self.assertEqual((status, native_status), (0, 0), text)
        self.assertIn(PLUGIN_DLL, text)
        self.assertIn("Brindleway_16", text)
        self.assertIn("\nidentity       PE, VERSIONINFO 000004b0\n", text)
        self.assertIn("\nidentity       ELF, .note.quillora.identity\n", native_text)
        self.assertEqual(without_identity(without_file_name(text, PLUGIN_DLL)),
                         without_identity(without_file_name(native_text, NATIVE_PLUGIN)))

    def test_json_form_matches_the_linux_build(self):
        status, text = windows("info", "--json", PLUGIN_DLL)
        native_status, native_text = native("info", "--json", NATIVE_PLUGIN)
        self.assertEqual((status, native_status), (0, 0), text)
        mine, theirs = json.loads(text), json.loads(native_text)
        self.assertEqual(mine.pop("plugin"), PLUGIN_DLL)
        self.assertEqual(theirs.pop("plugin"), NATIVE_PLUGIN)
        # The DLL's identity as it reads itself is what the Linux build reads from it.
        native_status, native_identity = native("info", "--identity-only", "--json",
                                                HOST_PLUGIN_DLL)
        self.assertEqual(native_status, 0)
        self.assertEqual(mine.pop("identity"), json.loads(native_identity)["identity"])
        self.assertEqual(theirs.pop("identity")["format"], "elf")
        self.assertEqual(mine, theirs)
        self.assertEqual(mine["name"], "Brindleway_16")
        self.assertEqual(mine["version"], VERSION)

    def test_loading_gives_what_the_bytes_give(self):
        status, from_bytes = windows("info", "--json", PLUGIN_DLL)
        load_status, loaded = windows("info", "--json", "--load", PLUGIN_DLL)
        self.assertEqual((status, load_status), (0, 0), loaded)
        self.assertEqual(from_bytes, loaded)

    def test_truncated_dlls_are_a_message_both_ways_and_never_loaded(self):
        with open(HOST_PLUGIN_DLL, "rb") as file:
            data = file.read()
        folder = tempfile.mkdtemp(prefix="quillora-cut-")
        try:
            cut = os.path.join(folder, "Brindleway_16.dll")
            # A few prefixes here (Wine is slow to start); the Linux build runs every 4 KiB.
            for size in (1024, len(data) // 3, len(data) - 4096):
                with open(cut, "wb") as file:
                    file.write(data[:size])
                for mode in ([], ["--load"]):
                    result = subprocess.run([WINE, QUILLORA_EXE, "info", *mode, cut],
                                            capture_output=True, timeout=300)
                    # 2: not a plug-in file it can read; 1: read, then refused.
                    self.assertIn(result.returncode, (1, 2), (size, mode, result.stderr))
                    self.assertIn(b"quillora: ", result.stderr)
        finally:
            shutil.rmtree(folder)

    def test_verify_passes_on_the_dll(self):
        status, text = windows("verify", "--json", PLUGIN_DLL)
        self.assertEqual(status, 0, text)
        self.assertEqual(json.loads(text)["result"], "pass")

    def test_a_path_starting_with_a_slash_is_a_path(self):
        # Wine resolves "/work/..." on the current drive, Z:, so this names the DLL.
        status, text = windows("info", "--json", HOST_PLUGIN_DLL)
        self.assertEqual(status, 0, text)
        self.assertEqual(json.loads(text)["plugin"], HOST_PLUGIN_DLL)
        status, text = windows("info", "--identity-only", HOST_PLUGIN_DLL)
        self.assertEqual(status, 0, text)
        self.assertIn("\n  OriginalFilename   Brindleway_16.dll\n", text)


if __name__ == "__main__":
    if not (os.path.exists(NATIVE_QUILLORA) and os.path.exists(NATIVE_PLUGIN)):
        print(f"skipped: no native build to compare with ({NATIVE_QUILLORA})")
        sys.exit(77)
    unittest.main()
