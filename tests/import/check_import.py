#!/usr/bin/env python3
"""`quillora import` of animations made by independent tools: an animated GIF written by
ImageMagick with five different delays, an animated WebP written by img2webp, and an APNG
built here with sub-frames, blend and dispose operations. Each imports, its frames equal the
animation as the file shows it (ImageMagick's -coalesce for the GIF, the lossless source
frames for the WebP, the composition worked out here for the APNG), and the folder packs
with the delays in the packed description. Damaged files are refused with the place named
and leave nothing behind.

Usage: check_import.py QUILLORA ASSETS_DIR [WINE]
       (with WINE, QUILLORA is quillora.exe, run under it, and the plug-ins are DLLs)
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

QUILLORA, ASSETS = [sys.argv[1]], sys.argv[2]
PLUGIN = ".so"
if len(sys.argv) > 3:
    QUILLORA, PLUGIN = [sys.argv[3], sys.argv[1]], ".dll"
del sys.argv[1:4]
CONVERT = "/usr/bin/convert"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def rgba_png(width, height, pixels):
    raw = b"".join(b"\0" + pixels[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def stored_rgba(path):
    with open(path, "rb") as f:
        png = f.read()
    at, data, size = 8, b"", struct.unpack(">II", png[16:24])
    while at < len(png):
        length = struct.unpack(">I", png[at:at + 4])[0]
        if png[at + 4:at + 8] == b"IDAT":
            data += png[at + 8:at + 8 + length]
        at += 12 + length
    raw, stride = zlib.decompress(data), 1 + 4 * size[0]
    return b"".join(raw[row * stride + 1:(row + 1) * stride] for row in range(size[1])), size


def cleared(rgba):
    out = bytearray(rgba)
    for at in range(0, len(out), 4):
        if out[at + 3] == 0:
            out[at:at + 3] = b"\0\0\0"
    return bytes(out)


def solid(width, height, colour):
    return bytes(colour) * (width * height)


def paint(canvas, width, rect, colour):
    x0, y0, w, h = rect
    out = bytearray(canvas)
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            out[(y * width + x) * 4:(y * width + x) * 4 + 4] = bytes(colour)
    return bytes(out)


def apng(width, height, frames, declared=None, sequence_gap=False):
    """frames: (x, y, w, h, pixels, delay_num, delay_den, dispose, blend); the first is the IDAT image."""
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    out += chunk(b"acTL", struct.pack(">II", len(frames) if declared is None else declared, 0))
    sequence = 0
    for index, (x, y, w, h, pixels, num, den, dispose, blend) in enumerate(frames):
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, w, h, x, y, num, den, dispose, blend))
        sequence += 2 if sequence_gap and index == 1 else 1
        raw = zlib.compress(b"".join(b"\0" + pixels[r * w * 4:(r + 1) * w * 4] for r in range(h)))
        if index == 0:
            out += chunk(b"IDAT", raw)
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + raw)
            sequence += 1
    return out + chunk(b"IEND", b"")


class Import(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.dir = self.work.name

    def tearDown(self):
        self.work.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def run_import(self, source, *extra, assets="assets"):
        return subprocess.run([*QUILLORA, "import", source, "-o", self.path(assets), *extra],
                              capture_output=True, text=True, check=False)

    def imported(self, source, *extra, assets="assets"):
        result = self.run_import(source, *extra, assets=assets)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path(f"{assets}/config.json")) as f:
            config = json.load(f)
        frames = [stored_rgba(self.path(f"{assets}/frames/{n}.png")) for n in range(1, len(config["Frames"]) + 1)]
        return config, frames

    def packs_with_delays(self, delays):
        """`quillora pack` makes a plug-in of the folder, and `quillora info` shows the delays."""
        with open(self.path("assets/name.txt")) as file:
            plugin = self.path(file.read() + PLUGIN)
        result = subprocess.run([*QUILLORA, "pack", self.path("assets"), "-o", plugin, "--quiet"],
                                capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = subprocess.run([*QUILLORA, "info", "--json", plugin], capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([frame["delay_ms"] for frame in json.loads(result.stdout)["frames"]], delays)

    def test_gif_from_imagemagick_with_five_delays(self):
        sources = []
        for n, colour in enumerate(["red", "lime", "blue", "yellow", "magenta"]):
            sources += ["-delay", str([7, 20, 35, 50, 120][n]), "-size", "40x30", "xc:none", "-fill", colour,
                        "-draw", f"rectangle {n * 5},{n * 3} {n * 5 + 15},{n * 3 + 12}"]
        gif = self.path("Wave Hello.gif")
        subprocess.run([CONVERT, "-dispose", "none", *sources, "-loop", "0", gif], check=True)
        config, frames = self.imported(gif)
        delays = [70, 200, 350, 500, 1200]
        self.assertEqual([f["Delay"] for f in config["Frames"]], delays)
        self.assertEqual((config["MaxSize_W"], config["MaxSize_H"]), (40, 30))
        self.assertFramesAsShown(gif, frames, 40 * 30 * 4)
        with open(self.path("assets/name.txt")) as f:
            self.assertEqual(f.read(), "Wave_Hello")
        with open(self.path("assets/version.txt")) as f:
            self.assertEqual(f.read(), "1.0.0.0")
        self.packs_with_delays(delays)

    def assertFramesAsShown(self, gif, frames, size):
        """Each frame equals ImageMagick's -coalesce of the file, transparent pixels cleared."""
        shown = subprocess.run([CONVERT, gif, "-coalesce", "-depth", "8", "RGBA:-"], capture_output=True,
                               check=True).stdout
        self.assertEqual(len(shown), size * len(frames))
        for index, (pixels, _) in enumerate(frames):
            self.assertEqual(pixels, cleared(shown[index * size:(index + 1) * size]), f"frame {index + 1}")

    def test_gif_sub_frames_with_each_disposal(self):
        # A full first frame, then small frames placed inside the canvas by -page, each
        # disposed of in its own way before the next is drawn; one of them interlaced.
        gif = self.path("dispose.gif")
        subprocess.run([CONVERT, "-delay", "10", "-dispose", "none", "-size", "32x24", "xc:navy",
                        "-dispose", "background", "-page", "+4+3", "-size", "8x6", "xc:red",
                        "-dispose", "previous", "-page", "+12+9", "-size", "10x10", "xc:lime",
                        "-dispose", "none", "-page", "+20+2", "-size", "6x6", "xc:yellow",
                        "-interlace", "GIF", "-loop", "0", gif], check=True)
        _, frames = self.imported(gif)
        self.assertEqual(len(frames), 4)
        self.assertFramesAsShown(gif, frames, 32 * 24 * 4)

    def test_webp_from_img2webp(self):
        sources, expected = [], []
        for n in range(3):
            pixels = paint(solid(24, 16, (0, 0, 0, 0)), 24, (n * 4, 2, 8, 8), (40 * n, 200, 90, 255 - 60 * n))
            sources += ["-d", str([100, 250, 40][n]), self.write(f"{n}.png", rgba_png(24, 16, pixels))]
            expected.append(pixels)
        webp = self.path("spin.webp")
        subprocess.run(["img2webp", "-lossless", "-o", webp, *sources], check=True, capture_output=True)
        config, frames = self.imported(webp, "--name", "Spin", "--animation-version", "2.3.0.7")
        self.assertEqual([f["Delay"] for f in config["Frames"]], [100, 250, 40])
        self.assertEqual([pixels for pixels, _ in frames], expected)
        self.packs_with_delays([100, 250, 40])

    def test_still_images_give_one_frame_of_100_ms(self):
        frame = os.path.join(ASSETS, "frames", "3.png")
        still = self.path("still.webp")
        subprocess.run(["cwebp", "-quiet", "-lossless", "-exact", frame, "-o", still], check=True)
        for source in (frame, still):
            with self.subTest(os.path.basename(source)):
                config, frames = self.imported(source, assets="from_" + os.path.basename(source))
                self.assertEqual([f["Delay"] for f in config["Frames"]], [100])
                self.assertEqual(frames[0][0], stored_rgba(frame)[0])

    def test_apng_with_sub_frames_blend_and_dispose(self):
        width, height = 16, 12
        base = paint(solid(width, height, (0, 0, 0, 0)), width, (2, 2, 10, 8), (200, 10, 10, 255))
        over = solid(4, 4, (0, 0, 255, 128))
        green = solid(3, 3, (0, 255, 0, 255))
        frames = [
            (0, 0, width, height, base, 1, 10, 0, 0),     # 100 ms, kept
            (4, 3, 4, 4, over, 1, 4, 1, 1),               # 250 ms, over, then cleared
            (0, 0, 3, 3, green, 3, 0, 2, 0),              # 30 ms (den 0 = 1/100 s), source, then undone
            (10, 8, 4, 4, over, 7, 1000, 0, 1),           # 7 ms, over the transparent corner
        ]
        config, images = self.imported(self.write("blink.png", apng(width, height, frames)))
        self.assertEqual([f["Delay"] for f in config["Frames"]], [100, 250, 30, 7])
        def blue_over(canvas, rect):
            """Blue at alpha 128 over the canvas: straight over onto opaque red, as it is onto
            transparent."""
            out = bytearray(canvas)
            x0, y0, w, h = rect
            for y in range(y0, y0 + h):
                for x in range(x0, x0 + w):
                    at = (y * width + x) * 4
                    d = canvas[at:at + 4]
                    out[at:at + 4] = bytes([0, 0, 255, 128]) if d[3] == 0 else bytes(
                        [(d[0] * 127 + 127) // 255, (d[1] * 127 + 127) // 255, (255 * 128 + d[2] * 127 + 127) // 255, 255])
            return bytes(out)

        blended = blue_over(base, (4, 3, 4, 4))
        after_dispose = paint(base, width, (4, 3, 4, 4), (0, 0, 0, 0))
        third = paint(after_dispose, width, (0, 0, 3, 3), (0, 255, 0, 255))
        fourth = blue_over(after_dispose, (10, 8, 4, 4))
        self.assertEqual([pixels for pixels, _ in images], [base, blended, third, fourth])
        self.packs_with_delays([100, 250, 30, 7])

    def test_damaged_files_are_refused_and_leave_nothing(self):
        gif = subprocess.run([CONVERT, "-size", "40x40", "gradient:red-blue", "gif:-"], capture_output=True,
                             check=True).stdout
        self.assertEqual(gif[-1:], b";")
        good = apng(8, 8, [(0, 0, 8, 8, solid(8, 8, (1, 2, 3, 255)), 1, 10, 0, 0),
                           (0, 0, 4, 4, solid(4, 4, (9, 9, 9, 255)), 1, 10, 0, 0)])
        cases = [
            ("cut short", good[:-30], "runs past the end of the file"),
            ("frames missing", apng(8, 8, [(0, 0, 8, 8, solid(8, 8, (1, 2, 3, 255)), 1, 10, 0, 0)], declared=2),
             "acTL gives 2 frames, the file holds 1"),
            ("sequence out of order", apng(8, 8, [(0, 0, 8, 8, solid(8, 8, (1, 2, 3, 255)), 1, 10, 0, 0),
                                                  (0, 0, 8, 8, solid(8, 8, (1, 2, 3, 255)), 1, 10, 0, 0)],
                                           sequence_gap=True), "sequence number 3, expected 2"),
            ("frame outside the canvas", apng(8, 8, [(0, 0, 8, 8, solid(8, 8, (1, 2, 3, 255)), 1, 10, 0, 0),
                                                     (6, 6, 4, 4, solid(4, 4, (1, 2, 3, 255)), 1, 10, 0, 0)]),
             "frame 2 (fcTL chunk at byte"),
            ("huge canvas", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0))
             + chunk(b"IEND", b""), "canvas 100000 x 100000, expected 1 x 1 to 4096 x 4096"),
            ("frames over the memory budget",
             b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4000, 4000, 8, 6, 0, 0, 0))
             + chunk(b"acTL", struct.pack(">II", 100, 0)) + chunk(b"IEND", b""),
             "100 frames of 4000 x 4000 need more than the 536870912 bytes of RGBA pixels a plug-in may decode"),
            ("too many frames", good.replace(chunk(b"acTL", struct.pack(">II", 2, 0)),
                                             chunk(b"acTL", struct.pack(">II", 5000, 0))),
             "5000 frames, expected 1 to 4096"),
            # giflib's own words for these were "Failed to read from given file".
            ("gif cut short", b"GIF89a" + struct.pack("<HH", 10, 10) + b"\x80\0\0" + bytes(6),
             "frame 1 near byte 19: the file ends early, after 19 bytes"),
            ("gif cut in its screen descriptor", b"GIF89a" + struct.pack("<HH", 10, 10),
             "not a readable GIF file: the file ends early, after 10 bytes"),
            ("gif cut in its image", gif[:len(gif) // 2], ", row "),
            ("gif cut in its image, the end named", gif[:len(gif) // 2],
             f": the file ends early, after {len(gif) // 2} bytes"),
            ("gif without its trailer", gif[:-1],
             f"frame 2 near byte {len(gif) - 1}: the file ends early, after {len(gif) - 1} bytes"),
            ("gif canvas too large", b"GIF89a" + struct.pack("<HH", 60000, 10) + b"\0\0\0;",
             "canvas 60000 x 10, expected 1 x 1 to 4096 x 4096"),
            ("webp damaged", b"RIFF" + struct.pack("<I", 100) + b"WEBPVP8L" + bytes(10), "WebP"),
            ("something else", b"BM" + bytes(50), "not an animated GIF, WebP or PNG file"),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                result = self.run_import(self.write("bad.bin", data), assets=name)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(expected, result.stderr)
                self.assertFalse(os.path.exists(self.path(name)))
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith(name)], [])  # no temporary

    def test_quillora_pack_reports_five_mistakes_at_once_and_writes_nothing(self):
        folder = self.path("five")
        shutil.copytree(ASSETS, folder)
        self.write("five/name.txt", b"Five Faults")
        self.write("five/version.txt", b"1.0")
        os.remove(self.path("five/frames/9.png"))
        shutil.copy(self.path("five/frames/1.png"), self.path("five/frames/15.png"))
        self.write("five/frames/3.png", b"\x89PNG\r\n\x1a\n")
        result = subprocess.run([*QUILLORA, "pack", folder, "-o", self.path("five" + PLUGIN)], capture_output=True,
                                text=True, check=False)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(lines[0], "quillora: 5 problems in the assets folder, nothing written:")
        expected = ["name.txt: a space at character 5 is not allowed", 'version.txt: "1.0" is not a version',
                    "frames/9.png: missing, named by frame 9", "frames/15.png: not named by any frame",
                    "frames/3.png: file ends at byte 8 before IEND"]
        self.assertEqual(len(lines), 6, result.stderr)
        for line, fragment in zip(lines[1:], expected):
            self.assertTrue(line.startswith("  " + fragment), line)
        self.assertEqual([name for name in os.listdir(self.dir) if name.startswith("five" + PLUGIN)], [])

    def test_an_existing_output_is_refused_unless_forced_and_then_replaced_whole(self):
        # Before, an empty folder was taken and a folder with files refused; now one rule
        # for every command: anything standing there is refused, --force replaces it.
        def folder_with_a_file():
            os.makedirs(self.path("assets"))
            self.write("assets/keep.txt", b"mine")

        def empty_folder():
            os.makedirs(self.path("assets"))

        def text_file():
            self.write("assets", b"notes\n")

        source = os.path.join(ASSETS, "frames", "1.png")
        for name, make in [("a folder with a file", folder_with_a_file), ("an empty folder", empty_folder),
                           ("a text file", text_file)]:
            with self.subTest(name):
                shutil.rmtree(self.path("assets"), ignore_errors=True)
                if os.path.isfile(self.path("assets")):
                    os.remove(self.path("assets"))
                make()
                before = sorted(os.listdir(self.dir))
                result = self.run_import(source)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f'cannot write "{self.path("assets")}": it already exists (--force replaces it)',
                              result.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                if name == "a folder with a file":
                    with open(self.path("assets/keep.txt"), "rb") as f:
                        self.assertEqual(f.read(), b"mine")
                result = self.run_import(source, "--force")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(self.path("assets"))),
                                 ["config.json", "frames", "name.txt", "version.txt"])
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_a_bad_version_is_the_options_fault_found_before_the_file_is_read(self):
        # The file is damaged too: the option is checked first, so only it is named, and
        # no version of Quillora's own is shown as if it were the one expected.
        damaged = self.write("cut.gif", b"GIF89a" + struct.pack("<HH", 10, 10) + b"\x80\0\0" + bytes(6))
        for version in ["1.2.3", "1.0", "1.0.0.65536", "1.0.0.0.0", "a.b.c.d", ""]:
            with self.subTest(version):
                result = self.run_import(damaged, "--animation-version", version)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(f'quillora: --animation-version: "{version}" is not a version: '
                              "expected four numbers 0-65535 separated by dots, such as 1.0.0.0\n", result.stderr)
                for unwanted in ("version.txt", "cut.gif", "1.0.4.0"):
                    self.assertNotIn(unwanted, result.stderr)
                self.assertFalse(os.path.exists(self.path("assets")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
