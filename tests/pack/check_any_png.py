#!/usr/bin/env python3
"""Frames written by ImageMagick in every common form (its defaults, palette, 16-bit, grey,
RGB without alpha, interlaced, 1-bit) pack, and the pixels in the packed frames equal
ImageMagick's own decoding of the files the author gave (16-bit samples rounded to 8,
fully transparent pixels as (0, 0, 0, 0)). Frames already in the stored form keep their
bytes, and one line per kind of conversion says what was done.

Usage: check_any_png.py PACKER ASSETS_DIR [QUILLORA VELMARA_DIR BINDINGS_PYTHON_DIR]
"""

import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

PACKER, ASSETS = sys.argv[1], sys.argv[2]
# With `quillora`, its template beside it, and the folder that holds libVelmara.so.1: the
# converted folder is also packed by `quillora pack` and the plug-in loaded as a host does.
QUILLORA, VELMARA_DIR, BINDINGS_PYTHON = (sys.argv[3:6] + [None] * 3)[:3]
del sys.argv[1:]
CONVERT = "/usr/bin/convert"
SIZE = 300

# name, ImageMagick options before the output file (a "PNG8:" entry prefixes it), the
# line the packer prints for that kind
VARIANTS = [
    ("defaults", [], "8-bit RGBA re-encoded in the stored form"),
    # ImageMagick's transparent palette entry has a colour: it is cleared.
    ("palette", ["PNG8:"], "8-bit palette with tRNS transparency converted to 8-bit RGBA, "
                           "fully transparent pixels set to (0, 0, 0, 0)"),
    ("16-bit", ["-evaluate", "multiply", "0.9", "-depth", "16"], "16-bit RGBA converted to 8-bit RGBA"),
    ("grey with alpha", ["-colorspace", "Gray"], "8-bit grey with alpha converted to 8-bit RGBA"),
    ("16-bit grey", ["-alpha", "off", "-colorspace", "Gray", "-depth", "16"], "16-bit grey converted to 8-bit RGBA"),
    ("rgb without alpha", ["-background", "white", "-alpha", "remove", "-alpha", "off"],
     "8-bit RGB converted to 8-bit RGBA"),
    ("interlaced", ["-interlace", "PNG"], "8-bit RGBA, interlaced converted to 8-bit RGBA"),
    ("1-bit grey", ["-alpha", "off", "-monochrome"], "1-bit grey converted to 8-bit RGBA"),
    ("interlaced palette", ["-interlace", "PNG", "PNG8:"],
     "8-bit palette with tRNS transparency, interlaced converted to 8-bit RGBA, "
     "fully transparent pixels set to (0, 0, 0, 0)"),
    ("stored form", None, None),
]


def magick(source, options, target):
    prefix = "".join(o for o in options if o.endswith(":"))
    subprocess.run([CONVERT, source] + [o for o in options if not o.endswith(":")] + [prefix + target], check=True)


def magick_rgba(path):
    """ImageMagick's decoding at 16 bits per sample, rounded to 8 as its PNG writer and
    libpng round (v * 255 / 65535 to the nearest; its raw "-depth 8" output truncates
    instead), transparent pixels cleared."""
    wide = subprocess.run([CONVERT, path, "-depth", "16", "-endian", "MSB", "RGBA:-"], capture_output=True,
                          check=True).stdout
    samples = struct.unpack(f">{len(wide) // 2}H", wide)
    data = bytearray((v * 255 + 32767) // 65535 for v in samples)
    for at in range(0, len(data), 4):
        if data[at + 3] == 0:
            data[at:at + 3] = b"\0\0\0"
    return bytes(data)


def stored_pngs(stream):
    """The PNG files of the record stream, in stream order, each read up to its IEND."""
    files, at = [], 0
    while (at := stream.find(b"\x89PNG\r\n\x1a\n", at)) >= 0:
        end = at + 8
        while stream[end + 4:end + 8] != b"IEND":
            end += 12 + struct.unpack(">I", stream[end:end + 4])[0]
        files.append(stream[at:end + 12])
        at = end + 12
    return files


def stored_rgba(png):
    """Pixels of a stored-form frame: one IDAT, filter type 0 on every row."""
    at, data = 8, b""
    while at < len(png):
        length = struct.unpack(">I", png[at:at + 4])[0]
        if png[at + 4:at + 8] == b"IDAT":
            data = png[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(data)
    stride = 1 + 4 * SIZE
    assert all(raw[row * stride] == 0 for row in range(SIZE))
    return b"".join(raw[row * stride + 1:(row + 1) * stride] for row in range(SIZE))


class AnyPng(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.folder = os.path.join(cls.work, "assets")
        shutil.copytree(ASSETS, cls.folder)
        cls.variant_of = {}
        for number in range(1, 15):
            name, options, _ = VARIANTS[(number - 1) % len(VARIANTS)]
            cls.variant_of[number] = name
            if options is not None:
                path = os.path.join(cls.folder, "frames", f"{number}.png")
                magick(os.path.join(ASSETS, "frames", f"{number}.png"), options, path)
        stream = os.path.join(cls.work, "stream.nrbf")
        cls.result = subprocess.run([PACKER, cls.folder, os.path.join(cls.work, "out"), "--stream", stream],
                                    capture_output=True, text=True, check=False)
        cls.packed = {}
        if cls.result.returncode == 0:
            with open(stream, "rb") as f:
                keys = sorted(f"{n}.png" for n in range(1, 15))  # the stream's ordinal key order
                cls.packed = dict(zip(keys, stored_pngs(f.read())))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_packs(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(len(self.packed), 14)

    def test_pixels_equal_the_authors(self):
        for number in range(1, 15):
            with self.subTest(self.variant_of[number]):
                expected = magick_rgba(os.path.join(self.folder, "frames", f"{number}.png"))
                self.assertEqual(stored_rgba(self.packed[f"{number}.png"]), expected)

    def test_stored_form_frames_keep_their_bytes(self):
        for number, name in self.variant_of.items():
            if name == "stored form":
                with open(os.path.join(ASSETS, "frames", f"{number}.png"), "rb") as f:
                    self.assertEqual(self.packed[f"{number}.png"], f.read())

    def test_the_built_in_frames_pack_as_they_are(self):
        with tempfile.TemporaryDirectory() as work:
            stream = os.path.join(work, "stream.nrbf")
            result = subprocess.run([PACKER, ASSETS, os.path.join(work, "out"), "--stream", stream],
                                    capture_output=True, text=True, check=False)
            self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
            with open(stream, "rb") as f:
                packed = stored_pngs(f.read())
        keys = sorted(f"{n}.png" for n in range(1, 15))
        for key, png in zip(keys, packed):
            with open(os.path.join(ASSETS, "frames", key), "rb") as f:
                self.assertEqual(png, f.read(), key)

    def test_progress_only_on_a_terminal(self):
        with tempfile.TemporaryDirectory() as work:
            piped = subprocess.run([PACKER, self.folder, os.path.join(work, "piped")], capture_output=True,
                                   text=True, check=False)
            self.assertEqual((piped.returncode, piped.stderr), (0, ""))
            controller, terminal = pty.openpty()
            shown = subprocess.run([PACKER, self.folder, os.path.join(work, "shown")], stdout=subprocess.PIPE,
                                   stderr=terminal, check=False)
            os.close(terminal)
            seen = b""
            while True:
                try:
                    block = os.read(controller, 65536)
                except OSError:  # the terminal's other end is closed: all is read
                    break
                if not block:
                    break
                seen += block
            os.close(controller)
        self.assertEqual(shown.returncode, 0)
        self.assertEqual(shown.stdout.decode(), self.result.stdout, "the conversion lines go to stdout alike")
        self.assertIn(b"frames converted 14 of 14", seen)
        self.assertIn(b"bytes compressed", seen)
        self.assertTrue(seen.endswith(b"\r\x1b[K"), "the progress line is cleared at the end")

    def test_quillora_pack_plugin_shows_the_authors_pixels(self):
        # No compiler on PATH; the real loader runs the plug-in's GetImages and Velmara
        # decodes what a host reads.
        if QUILLORA is None:
            self.skipTest("no quillora given")
        plugin = os.path.join(self.work, "plugin", "Brindleway_16.so")
        os.makedirs(os.path.dirname(plugin))
        shutil.copy(os.path.join(VELMARA_DIR, "libVelmara.so.1"), os.path.dirname(plugin))
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLORA_")}
        env["PATH"] = tempfile.mkdtemp(dir=self.work)
        packed = subprocess.run([QUILLORA, "pack", "--quiet", self.folder, "-o", plugin],
                                capture_output=True, text=True, env=env, check=False)
        self.assertEqual(packed.returncode, 0, packed.stderr)
        sys.path.insert(0, BINDINGS_PYTHON)
        import velmara
        with velmara.Plugin(plugin) as loaded, loaded.images() as images:
            for frame in images.animation.frames:
                with self.subTest(self.variant_of[frame.frame]):
                    expected = magick_rgba(os.path.join(self.folder, "frames", frame.image))
                    self.assertEqual(images.bitmaps[frame.image].to_bytes(), expected)
        self.assertEqual(velmara.live_handle_count(), 0)

    def test_converted_frames_pass_pngcheck(self):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for key, png in self.packed.items():
                paths.append(os.path.join(folder, key))
                with open(paths[-1], "wb") as f:
                    f.write(png)
            result = subprocess.run(["pngcheck", "-q"] + paths, capture_output=True, text=True, check=False)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_one_line_per_kind(self):
        """One line per kind of conversion, naming every frame converted so: runs of three or
        more consecutive frames as "A to B", the rest one by one."""
        def named(numbers):
            parts = []
            at = 0
            while at < len(numbers):
                end = at
                while end + 1 < len(numbers) and numbers[end + 1] == numbers[end] + 1:
                    end += 1
                first = f"{numbers[at]}.png" if parts else f"frames/{numbers[at]}.png"
                if end == at + 1:
                    parts += [first, f"{numbers[end]}.png"]
                else:
                    parts.append(first + (f" to {numbers[end]}.png" if end > at else ""))
                at = end + 1
            text = parts[0] if len(parts) == 1 else ", ".join(parts[:-1]) + " and " + parts[-1]
            return text + f" ({len(numbers)} frame{'s' if len(numbers) != 1 else ''})"

        lines = self.result.stdout.splitlines()
        expected = []
        for number in range(1, 15):
            line = next(v[2] for v in VARIANTS if v[0] == self.variant_of[number])
            if line is not None and not any(e.endswith(": " + line) for e in expected):
                same = [n for n in range(1, 15) if self.variant_of[n] == self.variant_of[number]]
                expected.append(named(same) + ": " + line)
        self.assertEqual(lines, expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
