#!/usr/bin/env python3
"""scripts/fetch-debian-source, as the bootstrap runs it:

  - the deb-src entries come from the deb entries of whatever apt is configured with
    (here an apt configuration of the test's own, through APT_CONFIG): one-line entries
    in sources.list and sources.list.d/*.list with their options kept, deb822 stanzas
    whose Types has deb, comments dropped, other files and deb-src-only stanzas left
    out; no deb entry at all is an error that says so;
  - through the machine's own apt: the package unpacked with Debian's patches and its
    stamp, quiet the second time; a .dsc whose SHA-256 differs from the recorded one is
    refused with both values named and nothing unpacked; a package not in the list is
    named; as another user than root too.

    check_fetch_debian_source.py SCRIPT
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.abspath(sys.argv[1])
del sys.argv[1:]
LIST = os.path.join(os.path.dirname(SCRIPT), "debian-sources.txt")

ONE_LINE = """# the mirror
deb [arch=amd64 signed-by=/usr/share/keyrings/one.gpg] http://mirror.invalid/debian bookworm main contrib
  deb http://mirror.invalid/debian bookworm-updates main
# deb http://mirror.invalid/old bullseye main
deb-src http://mirror.invalid/only-sources bookworm main
"""
PART = "deb http://mirror.invalid/extra bookworm main\n"
DEB822 = """# first stanza: both kinds
Types: deb deb-src
URIs: http://mirror.invalid/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/two.gpg

Types: deb-src
URIs: http://mirror.invalid/sources-only
Suites: bookworm
Components: main

Types: deb
URIs: http://mirror.invalid/off
# switched off, as apt reads it
Enabled: no
Suites: bookworm
Components: main
"""


def libdeflate_line():
    with open(LIST, encoding="ascii") as file:
        for line in file:
            if line.startswith("libdeflate "):
                return line.split()
    raise AssertionError(f"{LIST} names no libdeflate")


class DerivedSources(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="fetch-sources-")
        self.parts = os.path.join(self.folder, "sources.list.d")
        os.makedirs(self.parts)
        self.config = os.path.join(self.folder, "apt.conf")
        with open(self.config, "w", encoding="ascii") as file:
            file.write(f'Dir::Etc::sourcelist "{self.folder}/sources.list";\n'
                       f'Dir::Etc::sourceparts "{self.parts}/";\n')

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "w", encoding="ascii") as file:
            file.write(text)

    def show(self):
        return subprocess.run([SCRIPT, "--show-sources"], capture_output=True, text=True,
                              env=dict(os.environ, APT_CONFIG=self.config), timeout=60)

    def test_deb_src_entries_from_both_forms(self):
        self.write("sources.list", ONE_LINE)
        self.write("sources.list.d/extra.list", PART)
        self.write("sources.list.d/ignored.list.disabled", "deb http://mirror.invalid/no bookworm main\n")
        self.write("sources.list.d/security.sources", DEB822)
        self.write("sources.list.d/ignored.sources.save", DEB822.replace("security", "saved"))
        result = self.show()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "\n".join([
            "deb-src [arch=amd64 signed-by=/usr/share/keyrings/one.gpg] http://mirror.invalid/debian bookworm main contrib",
            "deb-src http://mirror.invalid/debian bookworm-updates main",
            "deb-src http://mirror.invalid/extra bookworm main",
            "Types: deb-src",
            "URIs: http://mirror.invalid/debian-security",
            "Suites: bookworm-security",
            "Components: main",
            "Signed-By: /usr/share/keyrings/two.gpg",
            "",
            "Types: deb-src",
            "URIs: http://mirror.invalid/off",
            "Enabled: no",
            "Suites: bookworm",
            "Components: main",
            "", ""]))

    def test_no_deb_entry_is_an_error(self):
        self.write("sources.list", "# nothing here\ndeb-src http://mirror.invalid/debian bookworm main\n")
        result = self.show()
        self.assertEqual(result.returncode, 1)
        self.assertIn("apt has no deb entries configured", result.stderr)


class FetchThroughApt(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="fetch-debian-source-")
        os.chmod(self.folder, 0o755)
        self.package, self.version, self.sha256 = libdeflate_line()
        self.unpacked = f"{self.package}-{self.version.split('-')[0]}"

    def tearDown(self):
        shutil.rmtree(self.folder)

    def fetch(self, *args, user=None, script=SCRIPT):
        command = [script, *args]
        if user is not None:
            command = ["runuser", "-u", user, "--", *command]
        return subprocess.run(command, capture_output=True, text=True, timeout=240)

    def test_fetched_checked_and_unpacked_with_debians_patches_then_quiet(self):
        dest = os.path.join(self.folder, "dest")
        result = self.fetch("--dest", dest, self.package)
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.join(dest, self.unpacked)
        self.assertTrue(os.path.isfile(os.path.join(folder, "libdeflate.h")))
        self.assertTrue(os.path.isdir(os.path.join(folder, "debian", "patches")))
        self.assertTrue(os.path.isdir(os.path.join(folder, ".pc")), "the patches are applied")
        with open(os.path.join(folder, ".quillora-dsc-sha256"), encoding="ascii") as file:
            self.assertEqual(file.read().strip(), self.sha256)
        self.assertEqual(sorted(os.listdir(dest)), [self.unpacked])  # no work folder left
        again = self.fetch("--dest", dest, self.package)
        self.assertEqual((again.returncode, again.stdout, again.stderr), (0, "", ""))

    def test_a_different_sha256_is_refused_and_nothing_unpacked(self):
        wrong = "0" * 64
        listed = os.path.join(self.folder, "list.txt")
        with open(listed, "w", encoding="ascii") as file:
            file.write(f"{self.package} {self.version} {wrong}\n")
        dest = os.path.join(self.folder, "dest")
        result = self.fetch("--dest", dest, "--list", listed)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"{self.package}_{self.version}.dsc has the SHA-256 {self.sha256}, not {wrong}",
                      result.stderr)
        self.assertEqual(os.listdir(dest), [])

    def test_a_package_not_listed_is_named(self):
        result = self.fetch("--dest", os.path.join(self.folder, "dest"), "hello")
        self.assertEqual(result.returncode, 1)
        self.assertIn("hello is not in", result.stderr)

    def test_as_another_user(self):
        if os.geteuid() != 0:
            self.skipTest("this run is not root: it is the other user already")
        user = "nobody"
        uid = pwd.getpwnam(user).pw_uid
        # The script and its list where that user can read them, a folder it owns.
        scripts = os.path.join(self.folder, "scripts")
        os.makedirs(scripts)
        for source in (SCRIPT, LIST):
            shutil.copy(source, scripts)
        os.chmod(os.path.join(scripts, os.path.basename(SCRIPT)), 0o755)
        dest = os.path.join(self.folder, "dest")
        os.makedirs(dest)
        os.chown(dest, uid, -1)
        result = self.fetch("--dest", dest, self.package, user=user,
                            script=os.path.join(scripts, os.path.basename(SCRIPT)))
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.join(dest, self.unpacked)
        self.assertTrue(os.path.isfile(os.path.join(folder, "libdeflate.h")))
        self.assertEqual(os.stat(folder).st_uid, uid)


if __name__ == "__main__":
    unittest.main()
