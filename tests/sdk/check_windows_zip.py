#!/usr/bin/env python3
"""The Windows zip SDK, as a host author on Windows meets it.

    check_windows_zip.py BUILD_DIR SOURCE_DIR WINE64 MINGW_TRIPLET

Makes the zip with `cpack -G ZIP` in the windows-release build, unpacks it into an empty
folder and checks that it is complete in itself: quillora.exe runs there under Wine with
no WINEPATH (its DLLs sit beside it), a C host built with MinGW from the zip's headers,
import libraries and example source alone (once against the MinGW import library, once
against the MSVC one) prints what the animation's assets say, and no module carries
debug sections or a symbol table.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sdk_support import clean_environment, expected_host_output, run  # noqa: E402

BUILD, SOURCE = (os.path.abspath(path) for path in sys.argv[1:3])
WINE, TRIPLET = sys.argv[3:5]
del sys.argv[1:5]
MODULES = ("quillora.exe", "quillora-load.exe", "Velmara.dll", "Brindleway_16.dll")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillora-zip-")
        run(["cpack", "-G", "ZIP", "-B", os.path.join(cls.folder, "package")], cwd=BUILD)
        archives = glob.glob(os.path.join(cls.folder, "package", "*.zip"))
        assert len(archives) == 1, archives
        unpacked = os.path.join(cls.folder, "unpacked")
        os.mkdir(unpacked)
        with zipfile.ZipFile(archives[0]) as archive:
            archive.extractall(unpacked)
        tops = os.listdir(unpacked)
        assert len(tops) == 1, tops  # one top folder, named after the package
        cls.sdk = os.path.join(unpacked, tops[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_holds_the_sdk_with_the_program_beside_its_dlls(self):
        for path in ("bin/quillora.exe", "bin/quillora-load.exe", "bin/Velmara.dll", "bin/Brindleway_16.dll",
                     "lib/Velmara.dll.a", "lib/Velmara.lib", "lib/Velmara.def",
                     "lib/pkgconfig/velmara.pc", "lib/cmake/Velmara/VelmaraConfig.cmake",
                     "include/velmara/velmara.h", "include/velmara/velmara.hpp",
                     "include/quillora/plugin_abi.h", "share/doc/quillora/examples/c/host.c",
                     "lib/cli/velmara/Velmara.Net.dll",
                     # libdeflate is compiled into Velmara.dll, giflib and libwebp into
                     # quillora.exe: their licences go with them
                     "share/doc/quillora/third_party/libdeflate.txt",
                     "share/doc/quillora/third_party/giflib.txt",
                     "share/doc/quillora/third_party/libwebp.txt"):
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(os.path.join(self.sdk, path)))

    def test_modules_carry_no_debug_sections_and_no_symbol_table(self):
        for module in MODULES:
            with self.subTest(module=module):
                path = os.path.join(self.sdk, "bin", module)
                headers = run([f"{TRIPLET}-objdump", "-h", path])
                self.assertNotIn(".debug", headers)
                pe = pefile.PE(path, fast_load=True)
                self.assertEqual((pe.FILE_HEADER.PointerToSymbolTable, pe.FILE_HEADER.NumberOfSymbols), (0, 0))

    def test_quillora_runs_in_the_unpacked_folder_without_winepath(self):
        plugin = os.path.join(self.sdk, "bin", "Brindleway_16.dll")
        report = run([WINE, os.path.join(self.sdk, "bin", "quillora.exe"), "info", plugin],
                     env=clean_environment(), cwd=self.folder)
        self.assertIn("Brindleway_16", report)
        self.assertIn("version", report)

    def test_a_c_host_builds_from_the_zip_alone_against_either_import_library(self):
        expected = expected_host_output(os.path.join(SOURCE, "assets", "Brindleway_16"))
        source = os.path.join(self.sdk, "share", "doc", "quillora", "examples", "c", "host.c")
        include = os.path.join(self.sdk, "include")
        lib = os.path.join(self.sdk, "lib")
        # An application folder of its own, with Velmara.dll shipped beside the program.
        app = os.path.join(self.folder, "app")
        os.makedirs(app, exist_ok=True)
        shutil.copy(os.path.join(self.sdk, "bin", "Velmara.dll"), app)
        for name, link in (("mingw", ["-L", lib, "-lVelmara"]), ("msvc", [os.path.join(lib, "Velmara.lib")])):
            with self.subTest(import_library=name):
                program = os.path.join(app, f"velmara_host_{name}.exe")
                run([f"{TRIPLET}-gcc", "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-O2",
                     "-I", include, source, *link, "-o", program])
                output = run([WINE, program, windows_path(os.path.join(self.sdk, "bin", "Brindleway_16.dll"))],
                             env=clean_environment(), cwd=self.folder)
                self.assertEqual(output, expected)


if __name__ == "__main__":
    unittest.main()
