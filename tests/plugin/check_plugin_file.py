"""The plug-in and libVelmara as files: what they export, what they need and where they
look for it, and that the plug-in carries the packed resource area byte for byte.
Reads the files only (nm, readelf); the loading tests are in plugin_test."""

import pathlib
import struct
import subprocess
import sys
import unittest

PLUGIN_DIR = pathlib.Path(sys.argv[1])
RESOURCES = pathlib.Path(sys.argv[2])
ABI_MAJOR = sys.argv[3]
VELMARA_VERSION = sys.argv[4]
PLUGIN = PLUGIN_DIR / "Brindleway_16.so"
VELMARA_SONAME = f"libVelmara.so.{ABI_MAJOR}"


def defined_dynamic_symbols(path):
    out = subprocess.run(["nm", "-D", "--defined-only", str(path)], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def dynamic_section(path):
    return subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True,
                          text=True).stdout


class PluginFile(unittest.TestCase):
    def test_exports_exactly_the_two_entry_points(self):
        self.assertEqual(defined_dynamic_symbols(PLUGIN), {"GetName", "GetImages"})

    def test_needs_velmara_and_finds_it_beside_itself(self):
        dynamic = dynamic_section(PLUGIN)
        self.assertIn(f"Shared library: [{VELMARA_SONAME}]", dynamic)
        self.assertRegex(dynamic, r"\((RUNPATH|RPATH)\)\s+Library (runpath|rpath): \[\$ORIGIN\]")
        self.assertTrue((PLUGIN_DIR / VELMARA_SONAME).is_file())

    def test_velmara_is_named_by_its_abi_major_and_versioned_by_its_release(self):
        # The SONAME carries the ABI major only; the file carries the release version.
        self.assertIn(f"Library soname: [{VELMARA_SONAME}]",
                      dynamic_section(PLUGIN_DIR / VELMARA_SONAME))
        self.assertEqual((PLUGIN_DIR / VELMARA_SONAME).resolve().name,
                         f"libVelmara.so.{VELMARA_VERSION}")

    def test_carries_the_resource_area(self):
        area = (RESOURCES / "resources.bin").read_bytes()
        payload = (RESOURCES / "DllTemplate.Images.lzma").read_bytes()
        name = (RESOURCES / "DllTemplate.Images.name").read_bytes()
        self.assertEqual(area, struct.pack("<I", len(payload)) + payload
                         + struct.pack("<I", len(name)) + name)
        self.assertEqual(PLUGIN.read_bytes().count(area), 1)

    def test_velmara_exports_only_its_c_abi(self):
        symbols = defined_dynamic_symbols(PLUGIN_DIR / VELMARA_SONAME)
        self.assertIn("Velmara_GetImageSet", symbols)
        self.assertIn("Velmara_HandleFree", symbols)
        others = {s for s in symbols if not s.startswith("Velmara_")}
        self.assertEqual(others, set())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
