#!/usr/bin/env python3
"""`quillora pack` straight from pictures: frames made by ImageMagick in several forms (and
by img2webp), packed with no folder and no config.json, then loaded back from the written
plug-in by a host (dump_frames: the .so with dlopen, or the .dll under Wine with
LoadLibrary) and compared pixel for pixel and delay for delay.

    check_pack_pictures.py DUMP_FRAMES QUILLORA VELMARA_LIBRARY [--wine WINE64]

With --wine, QUILLORA is quillora.exe and DUMP_FRAMES dump_frames.exe, both run under
Wine, and the plug-ins are .dll files. Animated inputs are checked where the build's
quillora reads them (its pack --help says so).
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

DUMPER, QUILLORA, VELMARA = sys.argv[1:4]
WINE = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--wine" else None
del sys.argv[1:]
CONVERT = "/usr/bin/convert"
IMG2WEBP = shutil.which("img2webp")
EXTENSION = ".dll" if WINE else ".so"
W, H = 24, 18


def host_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\") if WINE else path


def quillora(*args, cwd=None):
    command = ([WINE, QUILLORA] if WINE else [QUILLORA]) + [host_path(a) if os.path.isabs(a) else a for a in args]
    env = dict(os.environ, WINEDEBUG="-all")
    return subprocess.run(command, capture_output=True, text=True, cwd=cwd, env=env, check=False)


def magick_rgba(path, index=None):
    """ImageMagick's own decoding, 16-bit samples rounded to 8 as libpng rounds, fully
    transparent pixels cleared; for an animation, frame `index` as shown (coalesced)."""
    source = path if index is None else path
    options = [] if index is None else ["-coalesce"]
    wide = subprocess.run([CONVERT, source, *options, "-depth", "16", "-endian", "MSB", "RGBA:-"],
                          capture_output=True, check=True).stdout
    if index is not None:
        size = len(wide) // frame_count(path)
        wide = wide[index * size:(index + 1) * size]
    samples = struct.unpack(f">{len(wide) // 2}H", wide)
    data = bytearray((v * 255 + 32767) // 65535 for v in samples)
    for at in range(0, len(data), 4):
        if data[at + 3] == 0:
            data[at:at + 3] = b"\0\0\0"
    return bytes(data)


def frame_count(path):
    return len(subprocess.run(["identify", path], capture_output=True, text=True, check=True).stdout.splitlines())


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def apng(width, height, frames):
    """An animated PNG of whole-canvas frames (pixels, delay in ms), each replacing the last."""
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    out += chunk(b"acTL", struct.pack(">II", len(frames), 0))
    sequence = 0
    for index, (pixels, delay) in enumerate(frames):
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, width, height, 0, 0, delay, 1000, 0, 0))
        sequence += 1
        raw = zlib.compress(b"".join(b"\0" + pixels[r * width * 4:(r + 1) * width * 4] for r in range(height)))
        if index == 0:
            out += chunk(b"IDAT", raw)
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + raw)
            sequence += 1
    return out + chunk(b"IEND", b"")


# name, ImageMagick options, output prefix
FORMS = [
    ("defaults", [], ""),
    ("palette", [], "PNG8:"),
    ("16-bit", ["-evaluate", "multiply", "0.9", "-depth", "16"], ""),
    ("grey with alpha", ["-colorspace", "Gray"], ""),
    ("rgb without alpha", ["-background", "white", "-alpha", "remove", "-alpha", "off"], ""),
    ("interlaced", ["-interlace", "PNG"], ""),
]


def draw(target, n, options=(), prefix="", size=(W, H)):
    """A small frame of its own: a coloured, half-transparent rectangle on transparency."""
    colours = ["red", "lime", "blue", "orange", "magenta", "cyan", "gold", "purple", "teal", "navy", "olive", "pink"]
    w, h = size
    subprocess.run([CONVERT, "-size", f"{w}x{h}", "xc:none", "-fill", colours[n % len(colours)],
                    "-draw", f"rectangle {n % 5},{n % 4} {w - 3},{h - 2}", "-fill", "#80808080",
                    "-draw", f"rectangle 0,0 {n + 2},{h // 2}", *options, prefix + target], check=True)


class PackFromPictures(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="check-pack-pictures-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def loaded(self, plugin):
        """(name, [(delay, width, height, rgba)]) as a host loading the plug-in sees them."""
        shutil.copy(VELMARA, os.path.dirname(plugin))
        out = tempfile.mkdtemp(dir=self.work)
        command = ([WINE] if WINE else []) + [DUMPER, host_path(plugin), host_path(out)]
        result = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, WINEDEBUG="-all"),
                                check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith("name "), result.stdout)
        frames = []
        for line in lines[1:]:
            number, delay, width, height = (int(v) for v in line.split())
            with open(os.path.join(out, f"{number}.rgba"), "rb") as file:
                frames.append((delay, width, height, file.read()))
        return lines[0][5:], frames

    def reads_animations(self):
        return "not in this build" not in quillora("pack", "--help").stdout

    def test_a_folder_of_frames_in_every_form_natural_order_litter_skipped(self):
        folder = self.path("Walk frames")
        os.makedirs(folder)
        files = []
        for n in range(12):  # f1 ... f12: natural order puts f2 before f10
            form = FORMS[n % len(FORMS)]
            files.append(os.path.join(folder, f"f{n + 1}.png"))
            draw(files[-1], n, form[1], form[2])
        for litter in (".DS_Store", "Thumbs.db", "desktop.ini", "._f1.png"):
            with open(os.path.join(folder, litter), "wb") as file:
                file.write(b"litter")
        os.makedirs(self.path("out"))
        plugin = self.path("out", "Walk" + EXTENSION)
        result = quillora("pack", folder, "-o", plugin, "--delay", "80")
        self.assertEqual(result.returncode, 0, result.stderr)
        for litter in (".DS_Store", "Thumbs.db", "desktop.ini", "._f1.png"):
            self.assertIn(f"{litter}: skipped (not a frame)", result.stdout)
        # The file's size grouped as every other count is ("246,366 bytes").
        self.assertIn(f": Walk 1.0.0.0, 12 frames, {os.path.getsize(plugin):,} bytes", result.stdout)
        name, frames = self.loaded(plugin)
        self.assertEqual(name, "Walk")
        self.assertEqual(len(frames), 12)
        for path, (delay, width, height, rgba) in zip(files, frames):
            with self.subTest(os.path.basename(path)):
                self.assertEqual((delay, width, height), (80, W, H))
                self.assertEqual(rgba, magick_rgba(path))

    def test_files_in_the_order_given_with_delays_name_folded_into_a_folder(self):
        files = [self.path(n) for n in ("c.png", "a.png", "b.png")]
        for n, path in enumerate(files):
            draw(path, n, *FORMS[(n * 2) % len(FORMS)][1:])
        os.makedirs(self.path("out"))
        result = quillora("pack", *files, "-o", self.path("out") + os.sep, "--name", "Wälk ünï 漢",
                          "--delays", "10,250,3000", "--animation-version", "2.0.1.7")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('name "Walk_uni__" (folded from "Wälk ünï 漢")', result.stdout)
        self.assertEqual(os.listdir(self.path("out")), ["Walk_uni__" + EXTENSION])
        name, frames = self.loaded(self.path("out", "Walk_uni__" + EXTENSION))
        self.assertEqual(name, "Walk_uni__")
        self.assertEqual([f[0] for f in frames], [10, 250, 3000])
        for path, frame in zip(files, frames):
            self.assertEqual(frame[3], magick_rgba(path), path)
        info = quillora("info", self.path("out", "Walk_uni__" + EXTENSION))
        self.assertIn("2.0.1.7", info.stdout)

    def test_animated_gif_webp_and_png_as_import_takes_them(self):
        if not self.reads_animations():
            gif = self.path("Spin.gif")
            subprocess.run([CONVERT, "-size", "8x8", "xc:red", "xc:blue", gif], check=True)
            result = quillora("pack", gif, "-o", self.path("Spin" + EXTENSION))
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("Spin.gif: an animation, and this build of quillora reads none", result.stderr)
            return
        sources = []
        for n, colour in enumerate(["red", "lime", "blue", "yellow"]):
            sources += ["-delay", str([7, 20, 35, 50][n]), "-size", f"{W}x{H}", "xc:none", "-fill", colour,
                        "-draw", f"rectangle {n * 3},{n * 2} {n * 3 + 10},{n * 2 + 8}"]
        gif = self.path("spin.gif")
        subprocess.run([CONVERT, "-dispose", "none", *sources, "-loop", "0", gif], check=True)
        still = self.path("still.png")
        draw(still, 5)
        inputs = [gif, still]
        expected = [(70, magick_rgba(gif, i)) for i in range(1)] + [(200, magick_rgba(gif, 1)),
                                                                   (350, magick_rgba(gif, 2)),
                                                                   (500, magick_rgba(gif, 3)),
                                                                   (100, magick_rgba(still))]
        if IMG2WEBP:
            frames = [self.path(f"w{n}.png") for n in range(2)]
            for n, path in enumerate(frames):
                draw(path, n + 7)
            webp = self.path("wave.webp")
            subprocess.run([IMG2WEBP, "-lossless", "-d", "40", *frames, "-o", webp], check=True,
                           capture_output=True)
            inputs.append(webp)
            expected += [(40, magick_rgba(p)) for p in frames]
        # An animated PNG is taken frame by frame, not as its first picture.
        pixels = [b"".join(bytes([(x * 9 + n * 70) % 256, (y * 13) % 256, 128, 255]) for y in range(H) for x in range(W))
                  for n in range(2)]
        blink = self.path("blink.png")
        with open(blink, "wb") as file:
            file.write(apng(W, H, [(pixels[0], 120), (pixels[1], 45)]))
        inputs.append(blink)
        expected += [(120, pixels[0]), (45, pixels[1])]
        plugin = self.path("Spin" + EXTENSION)
        result = quillora("pack", *inputs, "-o", plugin)
        self.assertEqual(result.returncode, 0, result.stderr)
        _, frames = self.loaded(plugin)
        self.assertEqual([f[0] for f in frames], [e[0] for e in expected])
        for index, (frame, (_, rgba)) in enumerate(zip(frames, expected)):
            self.assertEqual(frame[3], rgba, f"frame {index + 1}")

    def test_one_frame_is_counted_as_one(self):
        still = self.path("Dot.png")
        draw(still, 3)
        plugin = self.path("Dot" + EXTENSION)
        result = quillora("pack", still, "-o", plugin)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(": Dot 1.0.0.0, 1 frame, ", result.stdout)
        self.assertIn("Dot.png (1 frame): ", result.stdout)
        result = quillora("unpack", plugin, "-o", self.path("Dot"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.rstrip().endswith(", 1 frame"), result.stdout)
        _, frames = self.loaded(plugin)
        self.assertEqual([(f[0], f[3]) for f in frames], [(100, magick_rgba(still))])

    def test_a_bad_animation_version_is_named_before_any_picture_is_read(self):
        damaged = self.path("damaged.png")
        with open(damaged, "wb") as file:
            file.write(b"\x89PNG\r\n\x1a\n")
        for version in ["1.2.3", "1.0.0.65536", "1.0.0.0.0", "one"]:
            with self.subTest(version):
                result = quillora("pack", damaged, "-o", self.path("Walk" + EXTENSION), "--animation-version", version)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(f'quillora: --animation-version: "{version}" is not a version: '
                              "expected four numbers 0-65535 separated by dots, such as 1.0.0.0\n", result.stderr)
                for unwanted in ("damaged.png", "1.0.4.0"):
                    self.assertNotIn(unwanted, result.stderr)
                self.assertFalse(os.path.exists(self.path("Walk" + EXTENSION)))

    def test_refusals_name_what_is_wrong_and_write_nothing(self):
        small, large = self.path("small.png"), self.path("large.png")
        draw(small, 1)
        draw(large, 2, size=(W + 4, H))
        os.makedirs(self.path("out"))
        out = self.path("out")
        cases = [
            # Frames of different sizes: both sizes and both files named.
            ([small, large, "-o", os.path.join(out, "Two" + EXTENSION)], 1,
             f"large.png: {W + 4} x {H}, but the first frame ({host_path(small) if WINE else small}) is {W} x {H}"),
            # The file's stem is the animation's name: both named.
            ([small, "-o", os.path.join(out, "Two" + EXTENSION), "--name", "Other"], 2,
             'must be named for the animation "Other"'),
            ([small, large, "-o", os.path.join(out, "Two" + EXTENSION), "--delays", "10"], 1,
             "--delays gives 1 delay for 2 frames"),
            ([small, self.path("gone.png"), "-o", os.path.join(out, "Two" + EXTENSION)], 2,
             "gone.png: missing (no such file or folder)"),
            ([small, "-o", os.path.join(out, "Two.txt")], 2, "expected .so"),
        ]
        for args, code, message in cases:
            with self.subTest(message):
                result = quillora("pack", *args)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)
        self.assertEqual(os.listdir(out), [])


if __name__ == "__main__":
    unittest.main()
