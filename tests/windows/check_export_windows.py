#!/usr/bin/env python3
"""`quillora.exe export` and `quillora.exe play` under Wine: the frame folder holds the
stored files, the APNG every pixel and exact delay (read with Python's zlib), the page,
the GIF, the WebP and the sheet are byte for byte the Linux build's files for the .so;
each program's --help lists every command and format, and each format it lists writes;
play opens a window on a private Xvfb display that shows a frame and ends by itself.

    check_export_windows.py WINE64 WINESERVER QUILLORA_EXE PLUGIN_DLL NATIVE_QUILLORA \
                            NATIVE_PLUGIN_SO ASSETS_DIR SCRATCH_DIR

Exit status 77 (skipped) when the native build is not there to compare with.
"""

import fractions
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export"))
import play_window  # noqa: E402
import png_pixels  # noqa: E402

(WINE, WINESERVER, QUILLORA_EXE, PLUGIN_DLL, NATIVE_QUILLORA, NATIVE_PLUGIN, ASSETS,
 SCRATCH) = sys.argv[1:9]
del sys.argv[1:9]
with open(os.path.join(ASSETS, "config.json"), encoding="ascii") as config_file:
    CONFIG = json.load(config_file)
DELAYS = [frame["Delay"] for frame in CONFIG["Frames"]]
STORED = [png_pixels.read_bytes(os.path.join(ASSETS, "frames", frame["Image"]))
          for frame in CONFIG["Frames"]]
PIXELS = [png_pixels.read_png(data)[2] for data in STORED]


def windows_path(path):
    """A host path as a Windows program names it: Wine's drive Z: is the host's root."""
    return "Z:" + path.replace("/", "\\")


def windows(*args, environment=None):
    return subprocess.run([WINE, QUILLORA_EXE, *args], capture_output=True, text=True,
                          timeout=300, env=environment)


def fresh(name):
    path = os.path.join(SCRATCH, name)
    shutil.rmtree(path, ignore_errors=True)
    if os.path.exists(path):
        os.remove(path)
    return path


class Export(unittest.TestCase):
    def export(self, name, *options):
        out = fresh(name)
        result = windows("export", windows_path(PLUGIN_DLL), "-o", windows_path(out), *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return out

    def test_frame_folder_holds_the_stored_files(self):
        out = self.export("frames")
        names = sorted(os.listdir(out))
        self.assertEqual(names, [f"frame_{i:02d}.png" for i in range(1, len(STORED) + 1)])
        for name, stored in zip(names, STORED):
            self.assertEqual(png_pixels.read_bytes(os.path.join(out, name)), stored, name)

    def test_apng_pixels_and_delays(self):
        num_frames, num_plays, frames = png_pixels.read_apng(
            png_pixels.read_bytes(self.export("anim.apng")))
        self.assertEqual((num_frames, num_plays), (len(DELAYS), 0))
        for index, frame in enumerate(frames):
            self.assertEqual(fractions.Fraction(frame["delay_num"], frame["delay_den"]),
                             fractions.Fraction(DELAYS[index], 1000))
            self.assertEqual(frame["rgba"], PIXELS[index], f"frame {index + 1}")

    def test_page_is_the_linux_builds_page(self):
        page = self.export("page.html")
        native = fresh("native_page.html")
        result = subprocess.run([NATIVE_QUILLORA, "export", NATIVE_PLUGIN, "-o", native],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(png_pixels.read_bytes(page), png_pixels.read_bytes(native))

    def test_gif_webp_and_sheet_are_the_linux_builds_files(self):
        # The same giflib and libwebp (Debian's, and compiled from Debian's source
        # package) and the same pixel font on both systems.
        for name, options in (("x.gif", []), ("x.webp", []), ("lossy.webp", ["--quality", "70"]),
                              ("sheet.png", ["--format", "sheet"])):
            with self.subTest(name, options=options):
                out = self.export("windows_" + name, *options)
                native = fresh("native_" + name)
                result = subprocess.run([NATIVE_QUILLORA, "export", NATIVE_PLUGIN, "-o", native,
                                         *options], capture_output=True, text=True, timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(png_pixels.read_bytes(out), png_pixels.read_bytes(native))


class Help(unittest.TestCase):
    COMMANDS = ("info", "verify", "pack", "unpack", "export", "play", "import")
    FORMATS = ["png", "gif", "webp", "apng", "sheet", "html"]

    @staticmethod
    def help_of(program, *command):
        result = subprocess.run([*program, *command, "--help"], capture_output=True, text=True,
                                timeout=300)
        assert result.returncode == 0, result.stderr
        return result.stdout

    def test_both_programs_list_every_command_and_format(self):
        for program in ([WINE, QUILLORA_EXE], [NATIVE_QUILLORA]):
            with self.subTest(program[-1]):
                # The "Subcommands:" section only: the exit table below it has rows too.
                commands = self.help_of(program).split("Subcommands:", 1)[1].split("\n\n", 1)[0]
                listed = re.findall(r"^  (\w+) {2,}", commands, re.MULTILINE)
                self.assertEqual(sorted(listed), sorted(self.COMMANDS))
                formats = re.search(r"--format TEXT:\{([a-z,]+)\}", self.help_of(program, "export"))
                self.assertIsNotNone(formats)
                self.assertEqual(formats.group(1).split(","), self.FORMATS)

    def test_every_format_the_help_lists_writes(self):
        formats = re.search(r"--format TEXT:\{([a-z,]+)\}",
                            self.help_of([WINE, QUILLORA_EXE], "export")).group(1).split(",")
        for name in formats:
            with self.subTest(name):
                out = fresh("listed_" + name + ("" if name == "png" else "." + name))
                result = windows("export", windows_path(PLUGIN_DLL), "-o", windows_path(out),
                                 "--format", name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(os.path.exists(out), name)


class Play(unittest.TestCase):
    def test_a_window_shows_a_frame_and_ends_by_itself(self):
        # A prefix of its own: Wine's desktop shows on the display of whichever process
        # started the prefix's server, and the other tests run theirs without one.
        environment = dict(os.environ, WINEPREFIX=os.path.join(SCRATCH, "wine-prefix"))
        subprocess.run([WINESERVER, "-k"], env=environment, capture_output=True, timeout=60)
        server, display = play_window.start_display()
        environment["DISPLAY"] = display
        try:
            frames = play_window.Frames(PIXELS, CONFIG["MaxSize_W"], CONFIG["MaxSize_H"])
            # Wine starts slowly: four passes leave time for screenshots.
            shots, _, status, errors = play_window.watch(
                [WINE, QUILLORA_EXE, "play", windows_path(PLUGIN_DLL), "--loops", "4"],
                environment, "quillora play - Brindleway_16", SCRATCH, "wine_play", seconds=180)
        finally:
            subprocess.run([WINESERVER, "-k"], env=environment, capture_output=True, timeout=60)
            server.terminate()
            server.wait(timeout=30)
        self.assertEqual(status, 0, errors)
        painted = [shot for shot in shots if not play_window.unpainted(shot)]
        self.assertTrue(painted, "no screenshot of the window")
        shown = {play_window.matching_frame(frames, shot, 1) for shot in painted}
        self.assertNotIn(None, shown)


if __name__ == "__main__":
    if not os.path.exists(NATIVE_QUILLORA) or not os.path.exists(NATIVE_PLUGIN):
        print("the native build is not there to compare with")
        sys.exit(77)
    os.makedirs(SCRATCH, exist_ok=True)
    unittest.main(verbosity=2)
