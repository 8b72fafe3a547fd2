#!/usr/bin/env python3
"""Every command that writes follows one rule for its output, checked through the
programs themselves: `quillora pack`, `export` (a file and a folder of frames), `unpack`,
`import` and the build's `quillora-pack` (its folder and its --area file).

  - whatever stands at the output (a text file, an empty folder, a folder of files, a
    link to someone's file, a dangling link) is refused, naming it, and left as it was;
  - with --force it is replaced whole, a link replaced and never written through, and
    nothing else is left beside it;
  - a link planted at the name the old writers used for their temporary (OUT.partial)
    is never written through;
  - a missing parent folder is refused, naming it, and nothing is made on the way; a
    parent that is a file is refused with the system's reason;
  - a write the system refuses part way (a file size limit, which holds for root too)
    names the system's reason and leaves nothing;
  - an output name as long as the system allows (250 bytes) is written: the temporary
    beside it has a short name of its own.

    check_output_policy.py QUILLORA PLUGIN ASSETS_DIR [PACKER]
    check_output_policy.py --wine WINE64 QUILLORA_EXE PLUGIN_DLL ASSETS_DIR

export reads the build's PLUGIN, unpack one that the same program packs first (a
debug build's DLL is read by only one of the two today). With --wine,
quillora.exe runs under Wine (pack, export, unpack: import is Linux-only) without the
cases that plant links: Wine cannot make a Windows link, and shows a Linux one as the
file it points at (a dangling one as nothing), which is not what Windows shows.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

WINE = None
if sys.argv[1] == "--wine":
    WINE = sys.argv[2]
    del sys.argv[1:3]
QUILLORA, PLUGIN, ASSETS = sys.argv[1:4]
PACKER = sys.argv[4] if len(sys.argv) > 4 else None
del sys.argv[1:]

SUFFIX = ".dll" if WINE else ".so"
PACKED = None  # packed by setUpModule


def shown(path):
    """The path as the program is given it, and names it back."""
    return "Z:" + os.path.abspath(path).replace("/", "\\") if WINE else path


def run(program, *args, file_size_limit=None):
    command = ([WINE] if WINE else []) + [program] + [shown(a) if isinstance(a, Path) else a for a in args]

    def limit():
        # SIGXFSZ as a shell leaves it (Python ignores it for itself): the program must
        # ignore it on its own, or the limit kills it and its temporary stays.
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, resource.RLIM_INFINITY))

    return subprocess.run(command, capture_output=True, text=True, timeout=300,
                          preexec_fn=limit if file_size_limit else None)


class Path(str):
    """A path argument, turned into the form the program takes."""


# name, what it writes ("file" or "folder"), the output's name, the command for it,
# whether quillora.exe has it.
# A plug-in's file is named for its animation.
with open(os.path.join(ASSETS, "name.txt"), encoding="utf-8") as name_file:
    PACKED_NAME = name_file.read() + SUFFIX
COMMANDS = [
    ("pack", "file", PACKED_NAME,
     lambda out: (QUILLORA, "pack", "--quiet", Path(ASSETS), "-o", Path(out)), True),
    ("export apng", "file", "out.apng", lambda out: (QUILLORA, "export", Path(PLUGIN), "-o", Path(out)), True),
    ("export frames", "folder", "out", lambda out: (QUILLORA, "export", Path(PLUGIN), "-o", Path(out)), True),
    ("unpack", "folder", "out", lambda out: (QUILLORA, "unpack", Path(PACKED), "-o", Path(out)), True),
    ("import", "folder", "out",
     lambda out: (QUILLORA, "import", Path(os.path.join(ASSETS, "frames", "1.png")), "-o", Path(out)), False),
]
if PACKER:
    COMMANDS += [
        ("quillora-pack", "folder", "out", lambda out: (PACKER, "--quiet", ASSETS, out), False),
        ("quillora-pack --area", "file", "out.bin",
         lambda out: (PACKER, "--area", out, os.path.join(ASSETS, "name.txt")), False),
    ]
COMMANDS = [command for command in COMMANDS if command[4] or not WINE]
VICTIM_BYTES = b"the victim's own bytes\n"


def text_file(target, victim):
    with open(target, "w") as file:
        file.write("notes\n")


def folder_of_files(target, victim):
    os.makedirs(os.path.join(target, "frames"))
    for name in ("keep.txt", os.path.join("frames", "frame_300.png")):
        with open(os.path.join(target, name), "w") as file:
            file.write("old\n")


STANDING = [
    ("a text file", text_file),
    ("an empty folder", lambda target, victim: os.mkdir(target)),
    ("a folder of files", folder_of_files),
]
if not WINE:
    STANDING += [
        ("a link to another file", lambda target, victim: os.symlink(victim, target)),
        ("a dangling link", lambda target, victim: os.symlink(victim + ".none", target)),
    ]


def listing(folder):
    return sorted(os.listdir(folder))


def setUpModule():
    global PACKED, PACKED_FOLDER
    PACKED_FOLDER = tempfile.mkdtemp(prefix="check-output-plugin-")
    PACKED = os.path.join(PACKED_FOLDER, PACKED_NAME)
    result = run(QUILLORA, "pack", "--quiet", Path(ASSETS), "-o", Path(PACKED))
    if result.returncode != 0:
        raise AssertionError("pack: " + result.stderr)


def tearDownModule():
    shutil.rmtree(PACKED_FOLDER)


class OutputPolicy(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="check-output-")
        self.victim = os.path.join(self.work, "victim.txt")
        with open(self.victim, "wb") as file:
            file.write(VICTIM_BYTES)

    def tearDown(self):
        shutil.rmtree(self.work)

    def fresh(self, name):
        folder = os.path.join(self.work, name)
        os.mkdir(folder)
        return folder

    def assert_written(self, kind, target):
        if kind == "file":
            self.assertTrue(os.path.isfile(target) and not os.path.islink(target), target)
        else:
            self.assertTrue(os.path.isdir(target) and not os.path.islink(target), target)
            self.assertNotIn("keep.txt", os.listdir(target))  # the old folder is gone whole
            self.assertNotIn("frame_300.png", os.listdir(target))

    def assert_victim_untouched(self):
        self.assertFalse(os.path.islink(self.victim))
        with open(self.victim, "rb") as file:
            self.assertEqual(file.read(), VICTIM_BYTES)

    def test_what_stands_at_the_output_is_refused_and_replaced_with_force(self):
        for name, kind, out, command, _ in COMMANDS:
            for standing, make in STANDING:
                with self.subTest(f"{name} over {standing}"):
                    folder = self.fresh(f"{name} {standing}".replace(" ", "_"))
                    target = os.path.join(folder, out)
                    make(target, self.victim)
                    before = listing(folder)
                    refused = run(*command(target))
                    self.assertEqual(refused.returncode, 1, refused.stderr)
                    self.assertIn(f'cannot write "{shown(target)}": it already exists (--force replaces it)',
                                  refused.stderr)
                    self.assertEqual(listing(folder), before)
                    if standing == "a folder of files":
                        self.assertEqual(listing(target), ["frames", "keep.txt"])
                    forced = run(*command(target), "--force")
                    self.assertEqual(forced.returncode, 0, forced.stderr)
                    self.assert_written(kind, target)
                    self.assertEqual(listing(folder), [out])  # nothing aside, no temporary
                    self.assert_victim_untouched()

    @unittest.skipIf(WINE, "Wine shows a Linux link as the file it points at")
    def test_a_link_at_the_old_temporary_name_is_not_written_through(self):
        for name, kind, out, command, _ in COMMANDS:
            with self.subTest(name):
                folder = self.fresh(name.replace(" ", "_"))
                target = os.path.join(folder, out)
                os.symlink(self.victim, target + ".partial")
                result = run(*command(target))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_written(kind, target)
                self.assertEqual(listing(folder), sorted([out, out + ".partial"]))
                self.assert_victim_untouched()

    def test_a_missing_parent_is_named_and_nothing_is_made(self):
        for name, kind, out, command, _ in COMMANDS:
            with self.subTest(name):
                folder = self.fresh(name.replace(" ", "_"))
                parent = os.path.join(folder, "missing", "sub")
                for force in ([], ["--force"]):
                    result = run(*command(os.path.join(parent, out)), *force)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f'cannot write "{shown(os.path.join(parent, out))}": '
                                  f'the folder "{shown(parent)}" does not exist', result.stderr)
                self.assertEqual(listing(folder), [])

    def test_a_parent_that_is_a_file_is_refused_with_the_reason(self):
        for name, kind, out, command, _ in COMMANDS:
            with self.subTest(name):
                folder = self.fresh(name.replace(" ", "_"))
                plain = os.path.join(folder, "plain")
                with open(plain, "w") as file:
                    file.write("a file\n")
                result = run(*command(os.path.join(plain, out)))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f'cannot write "{shown(os.path.join(plain, out))}": "{shown(plain)}" is not a folder (',
                              result.stderr)
                self.assertEqual(listing(folder), ["plain"])

    @unittest.skipIf(WINE, "the limit would hold Wine's own server too")
    def test_a_write_the_system_refuses_names_its_reason_and_leaves_nothing(self):
        for name, kind, out, command, _ in COMMANDS:
            if name == "quillora-pack --area":
                continue  # its area is smaller than any limit that lets the program start
            with self.subTest(name):
                folder = self.fresh(name.replace(" ", "_"))
                target = os.path.join(folder, out)
                result = run(*command(target), file_size_limit=2048)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, r'cannot write "' + re.escape(target) + r'[^"]*": File too large')
                self.assertEqual(listing(folder), [])

    @unittest.skipIf(WINE, "Windows limits the whole path, not the name")
    def test_a_name_as_long_as_the_system_allows_is_written(self):
        for name, kind, out, command, _ in COMMANDS:
            if name == "pack":
                continue  # a plug-in is named for its animation, whose name has 64 bytes at most
            with self.subTest(name):
                folder = self.fresh(name.replace(" ", "_"))
                long_out = "n" * (250 - len(out.encode())) + out
                self.assertEqual(len(long_out.encode()), 250)
                target = os.path.join(folder, long_out)
                for force in ([], ["--force"]):  # made, then replaced
                    result = run(*command(target), *force)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assert_written(kind, target)
                    self.assertEqual(listing(folder), [long_out])


if __name__ == "__main__":
    unittest.main(verbosity=2)
