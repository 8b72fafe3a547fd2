#!/usr/bin/env python3
"""-q/--quiet on every command that writes (pack, export, unpack, import): with it, nothing
but errors; without it, the summary line on stdout and, with stderr a terminal (a pseudo
terminal here), the progress. The same help text on each.

usage: check_quiet.py QUILLORA PLUGIN SCRATCH_DIR
"""

import os
import pty
import shutil
import subprocess
import sys
import unittest

QUILLORA, PLUGIN, SCRATCH = sys.argv[1:4]
del sys.argv[1:]
HELP = "Print nothing but errors: no progress and no summary"


def run_on_terminal(*args):
    """(exit status, stdout, what reached the terminal that stderr was)."""
    master, slave = pty.openpty()
    try:
        result = subprocess.run([QUILLORA, *args], stdout=subprocess.PIPE, stderr=slave, text=True,
                                timeout=120, check=False)
    finally:
        os.close(slave)
    seen = b""
    try:
        while chunk := os.read(master, 4096):
            seen += chunk
    except OSError:  # EIO: the terminal has no writer left
        pass
    os.close(master)
    return result.returncode, result.stdout, seen.decode(errors="replace")


def has_import():
    return "import" in subprocess.run([QUILLORA, "--help"], capture_output=True, text=True).stdout


class Quiet(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        os.makedirs(SCRATCH)
        self.gif = os.path.join(SCRATCH, "Walk.gif")
        subprocess.run([QUILLORA, "export", PLUGIN, "-o", self.gif, "--quiet"], check=True)

    def cases(self):
        """(command, arguments before the output, output, summary words, shows progress)."""
        out = lambda name: os.path.join(SCRATCH, name)  # noqa: E731
        cases = [
            ("export", [PLUGIN], out("frames.webp"), "wrote 14 frames", True),
            ("unpack", [PLUGIN], out("Unpacked"), "14 frames", False),
            ("pack", [os.path.join(SCRATCH, "Walk_assets")], out("Brindleway_16.so"), "14 frames, ", True),
        ]
        if has_import():
            cases.append(("import", [self.gif], out("Imported"), "imported 14 frames", False))
        return cases

    def test_quiet_prints_nothing_and_the_summary_and_progress_come_without_it(self):
        subprocess.run([QUILLORA, "unpack", PLUGIN, "-o", os.path.join(SCRATCH, "Walk_assets"), "-q"], check=True)
        for command, inputs, output, summary, progress in self.cases():
            for flag in ("-q", "--quiet"):
                with self.subTest(f"{command} {flag}"):
                    status, stdout, terminal = run_on_terminal(command, *inputs, "-o", output, flag, "--force")
                    self.assertEqual(status, 0, terminal)
                    self.assertEqual(stdout, "")
                    self.assertEqual(terminal, "")
                    self.assertTrue(os.path.exists(output))
            with self.subTest(f"{command} without --quiet"):
                status, stdout, terminal = run_on_terminal(command, *inputs, "-o", output, "--force")
                self.assertEqual(status, 0, terminal)
                self.assertIn(summary, stdout)
                if progress:
                    self.assertIn(" of ", terminal)

    def test_every_writing_command_has_the_same_help_for_it(self):
        for command, *_ in self.cases():
            with self.subTest(command):
                text = subprocess.run([QUILLORA, command, "--help"], capture_output=True, text=True).stdout
                self.assertRegex(text, r"-q,\s*--quiet\s+" + HELP)


if __name__ == "__main__":
    unittest.main(verbosity=2)
