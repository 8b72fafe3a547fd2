#!/usr/bin/env python3
"""The .deb: made by `cpack -G DEB` from the release build, installed into this system
with dpkg, used by a host built with pkg-config alone, then removed without leftovers.

    check_deb.py BUILD_DIR SOURCE_DIR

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

BUILD, SOURCE = (os.path.abspath(path) for path in sys.argv[1:3])
del sys.argv[1:3]
PACKAGE = "quillora"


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
                       "/usr/lib/quillora/plugins/Brindleway_16.so"):
            self.assertIn(wanted, paths)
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

        dpkg("-r", PACKAGE)
        self.assertFalse(known_to_dpkg())  # no configuration, no maintainer script kept
        left = sorted(path for path in paths if os.path.lexists(path) and path not in before)
        self.assertEqual(left, [])
        self.assertEqual(sorted(path for path in before if not os.path.lexists(path)), [])


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("check_deb.py: not root, so dpkg -i cannot run: skipped")
        sys.exit(77)
    unittest.main()
