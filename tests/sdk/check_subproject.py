#!/usr/bin/env python3
"""The tree used as a subproject: a parent project that adds it with add_subdirectory()
configures and builds Velmara, and gets none of the tree's tests, benchmarks or install
rules."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(sys.argv.pop(1)).resolve()


class Subproject(unittest.TestCase):
    def test_adds_libraries_but_no_tests_and_no_install_rules(self):
        with tempfile.TemporaryDirectory() as temporary:
            parent = pathlib.Path(temporary) / "parent"
            parent.mkdir()
            (parent / "CMakeLists.txt").write_text(
                "cmake_minimum_required(VERSION 3.25)\n"
                "project(Parent LANGUAGES C CXX)\n"
                "enable_testing()\n"
                f'add_subdirectory("{SOURCE}" quillora)\n'
                "add_executable(parent_host host.c)\n"
                "target_link_libraries(parent_host PRIVATE Velmara::Velmara)\n")
            (parent / "host.c").write_text(
                "#include <velmara/velmara.h>\n"
                "int main(void) {\n"
                "  uint32_t major = 0, minor = 0;\n"
                "  return Velmara_GetAbiVersion(&major, &minor) == VELMARA_OK && major == VELMARA_ABI_MAJOR ? 0 : 1;\n"
                "}\n")
            build = pathlib.Path(temporary) / "build"
            subprocess.run(["cmake", "-S", parent, "-B", build, "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release"],
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", build, "--target", "parent_host"],
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run([build / "parent_host"], check=True)

            listed = subprocess.run(["ctest", "-N"], cwd=build, check=True,
                                    capture_output=True, text=True).stdout
            self.assertIn("Total Tests: 0", listed)
            self.assertFalse((build / "quillora" / "bench").exists())

            prefix = pathlib.Path(temporary) / "prefix"
            subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                           check=True, stdout=subprocess.DEVNULL)
            installed = [p for p in prefix.rglob("*") if p.is_file()] if prefix.exists() else []
            self.assertEqual(installed, [])


if __name__ == "__main__":
    unittest.main()
