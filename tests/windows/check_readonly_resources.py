#!/usr/bin/env python3
"""scripts/readonly-resources on a built DLL and on damaged copies of it.

    check_readonly_resources.py SCRIPT DLL

A DLL whose .rsrc is writable again (as GNU ld writes it) comes out with exactly the
write flag cleared and nothing else changed; damaged files fail with a message that
names the file and what is wrong, and are left as they were.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SCRIPT, DLL = sys.argv[1:3]
del sys.argv[1:3]

IMAGE_SCN_MEM_WRITE = 0x80000000


def rsrc_flags_offset(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    for index in range(sections):
        if data[table + index * 40:table + index * 40 + 8] == b".rsrc\0\0\0":
            return table + index * 40 + 36
    raise AssertionError("the built DLL has no .rsrc")


class ReadonlyResources(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        with open(DLL, "rb") as file:
            self.built = file.read()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_on(self, data):
        path = os.path.join(self.folder, "module.dll")
        with open(path, "wb") as file:
            file.write(data)
        result = subprocess.run([sys.executable, SCRIPT, path], capture_output=True, text=True)
        with open(path, "rb") as file:
            return result, file.read()

    def test_clears_only_the_write_flag(self):
        offset = rsrc_flags_offset(self.built)
        writable = bytearray(self.built)
        flags = struct.unpack_from("<I", writable, offset)[0]
        struct.pack_into("<I", writable, offset, flags | IMAGE_SCN_MEM_WRITE)
        result, after = self.run_on(bytes(writable))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(struct.unpack_from("<I", after, offset)[0], 0x40000040)
        self.assertEqual(after, self.built)

    def test_damaged_files_fail_unchanged(self):
        pe = struct.unpack_from("<I", self.built, 0x3C)[0]
        no_rsrc = bytearray(self.built)
        flags_at = rsrc_flags_offset(self.built)
        no_rsrc[flags_at - 36:flags_at - 28] = b".rsrX\0\0\0"
        many_sections = bytearray(self.built)
        struct.pack_into("<H", many_sections, pe + 6, 0xFFFF)
        cases = [
            ("empty", b"", "not a PE file"),
            ("no_pe_signature", self.built[:pe] + b"XX" + self.built[pe + 2:], "no PE signature"),
            ("cut_in_the_headers", self.built[:pe + 30], "runs past the end"),
            ("section_table_past_the_end", bytes(many_sections), "runs past the end"),
            ("no_rsrc", bytes(no_rsrc), "no .rsrc section"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                result, after = self.run_on(data)
                self.assertEqual(result.returncode, 1)
                self.assertIn("module.dll", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(after, data)


if __name__ == "__main__":
    unittest.main()
