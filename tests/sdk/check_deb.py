#!/usr/bin/env python3
"""The .deb: made by `cpack -G DEB` from the release build, installed into this system
with dpkg, used by a host built with pkg-config alone, then removed without leftovers.
The installed quillora, with an empty PATH, writes a Windows DLL from the template the
package carries, which a C host cross-built with MinGW-w64 loads under Wine (beside the
Velmara.dll built with that template); the installed CMake package writes the same DLL
with add_animation_plugin(KIND dll), with no compiler on PATH.

    check_deb.py BUILD_DIR SOURCE_DIR WINE64 VELMARA_DLL

Needs root (dpkg -i); exits with 77, which CTest counts as skipped, without it. Another
dpkg run holding the lock is waited for. "Without leftovers": every path of the package
that the system lacked before is gone again, and dpkg keeps no record of it.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sdk_support import clean_environment, expected_host_output, run  # noqa: E402

BUILD, SOURCE, WINE, VELMARA_DLL = (os.path.abspath(path) for path in sys.argv[1:5])
del sys.argv[1:5]
PACKAGE = "quillora"
ASSETS = os.path.join(SOURCE, "assets", "Brindleway_16")
TRIPLET = "x86_64-w64-mingw32"
# An author's project that makes the DLL with the installed package alone.
DLL_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(Authored LANGUAGES NONE)
find_package(Quillora 1.0 REQUIRED)
add_animation_plugin(ASSETS "{assets}" KIND dll OUTPUT_DIR "${{CMAKE_BINARY_DIR}}/out")
"""


def wine_environment():
    """Wine in a prefix of the build tree's own, quiet, with no display."""
    env = clean_environment(WINEPREFIX=os.path.join(BUILD, "wine-prefix"), WINEDEBUG="-all",
                            WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def dpkg(*arguments):
    """dpkg, waiting up to two minutes for a lock that another dpkg run holds."""
    deadline = time.monotonic() + 120
    while True:
        result = subprocess.run(["dpkg", *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = result.stdout.decode(errors="replace")
        if result.returncode == 0:
            return output
        if "lock" not in output or time.monotonic() > deadline:
            raise AssertionError(f"dpkg {' '.join(arguments)} exited with {result.returncode}:\n{output}")
        time.sleep(2)


def known_to_dpkg():
    """Whether dpkg has any record of the package (installed, or only its configuration)."""
    return subprocess.run(["dpkg-query", "-W", PACKAGE], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


class Deb(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillora-deb-")
        if known_to_dpkg():  # left by an interrupted run: start from a system without it
            dpkg("--purge", PACKAGE)
        run(["cpack", "-G", "DEB", "-B", self.folder], cwd=BUILD)
        debs = glob.glob(os.path.join(self.folder, "*.deb"))
        self.assertEqual(len(debs), 1, debs)
        self.deb = debs[0]

    def tearDown(self):
        if known_to_dpkg():
            dpkg("--purge", PACKAGE)
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_installs_serves_a_pkg_config_host_and_removes_without_leftovers(self):
        # What the package holds, from the package file itself, and which of those paths
        # the system had before (shared folders such as /usr/lib).
        listing = run(["dpkg-deb", "--contents", self.deb])
        paths = [os.path.normpath(line.split(None, 5)[5].split(" -> ")[0].lstrip("."))
                 for line in listing.splitlines()]
        paths = [path for path in paths if path != "/"]
        before = {path for path in paths if os.path.lexists(path)}
        for wanted in ("/usr/bin/quillora", "/usr/bin/quillora-load", "/usr/lib/libVelmara.so.1", "/usr/lib/libVelmara.so",
                       "/usr/include/velmara/velmara.h", "/usr/include/velmara/velmara.hpp",
                       "/usr/include/quillora/plugin_abi.h", "/usr/lib/pkgconfig/velmara.pc",
                       "/usr/lib/cmake/Velmara/VelmaraConfig.cmake",
                       "/usr/lib/quillora/plugins/Brindleway_16.so",
                       "/usr/lib/cli/velmara/Velmara.Net.dll",
                       "/usr/lib/quillora/templates/quillora_template.so",
                       "/usr/lib/quillora/templates/quillora_template.dll"):
            self.assertIn(wanted, paths)
        self.assertTrue(any(path.startswith("/usr/share/quillora/python/velmara-") and path.endswith(".whl")
                            for path in paths), "the velmara wheel")
        fields = run(["dpkg-deb", "--field", self.deb, "Package", "Version", "Depends"])
        self.assertIn(f"Package: {PACKAGE}\n", fields)
        self.assertIn("libc6", fields)  # dependencies worked out by dpkg-shlibdeps

        dpkg("-i", self.deb)
        self.assertTrue(known_to_dpkg())
        env = clean_environment()
        flags = run(["pkg-config", "--cflags", "--libs", "velmara"], env=env).split()
        plugins = run(["pkg-config", "--variable=plugindir", "velmara"], env=env).strip()
        program = os.path.join(self.folder, "velmara_host")
        run(["cc", "-std=c99", "-Wall", "-Werror", "/usr/share/doc/quillora/examples/c/host.c",
             *flags, "-o", program], env=env)
        self.assertEqual(run([program, os.path.join(plugins, "Brindleway_16.so")], env=env),
                         expected_host_output(os.path.join(SOURCE, "assets", "Brindleway_16")))
        self.assertIn("Brindleway_16", run(["quillora", "info", os.path.join(plugins, "Brindleway_16.so")]))
        self.writes_a_dll_that_loads_under_wine()

        dpkg("-r", PACKAGE)
        self.assertFalse(known_to_dpkg())  # no configuration, no maintainer script kept
        left = sorted(path for path in paths if os.path.lexists(path) and path not in before)
        self.assertEqual(left, [])
        self.assertEqual(sorted(path for path in before if not os.path.lexists(path)), [])


    def writes_a_dll_that_loads_under_wine(self):
        app = os.path.join(self.folder, "app")
        os.makedirs(app)
        dll = os.path.join(app, "Brindleway_16.dll")
        run(["/usr/bin/quillora", "pack", "--quiet", ASSETS, "-o", dll], env={"PATH": ""})
        self.assertIn("every rule holds", run(["/usr/bin/quillora", "verify", dll], env={"PATH": ""}))

        shutil.copy(VELMARA_DLL, app)
        # The installed headers alone, without the rest of the system's /usr/include.
        include = os.path.join(self.folder, "include")
        os.makedirs(include)
        for folder in ("velmara", "quillora"):
            os.symlink(os.path.join("/usr/include", folder), os.path.join(include, folder))
        host = os.path.join(app, "velmara_host.exe")
        run([f"{TRIPLET}-gcc", "-std=c99", "-Wall", "-Werror", "-O2", "-I", include,
             "/usr/share/doc/quillora/examples/c/host.c", os.path.join(app, "Velmara.dll"),
             "-o", host])
        output = run([WINE, host, "Z:" + dll.replace("/", "\\")], env=wine_environment(), cwd=app)
        self.assertEqual(output, expected_host_output(ASSETS))

        # The installed CMake package: the same file, from cmake and ninja alone.
        project = os.path.join(self.folder, "project")
        os.makedirs(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as file:
            file.write(DLL_PROJECT.format(assets=ASSETS))
        tools = os.path.join(self.folder, "tools")
        os.makedirs(tools)
        for tool in ("cmake", "ninja"):
            os.symlink(shutil.which(tool), os.path.join(tools, tool))
        env = clean_environment(PATH=tools)
        build = os.path.join(self.folder, "project-build")
        run(["cmake", "-G", "Ninja", "-S", project, "-B", build], env=env)
        run(["cmake", "--build", build], env=env)
        with open(os.path.join(build, "out", "Brindleway_16.dll"), "rb") as built, \
                open(dll, "rb") as packed:
            self.assertEqual(built.read(), packed.read())


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("check_deb.py: not root, so dpkg -i cannot run: skipped")
        sys.exit(77)
    unittest.main()
