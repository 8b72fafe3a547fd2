#!/usr/bin/env python3
"""`quillora export` in every format, each read back by a decoder that is not ours: the
frame folder against the stored PNG files and pngcheck; the GIF through ImageMagick;
the WebP through libwebp's webpmux and dwebp; the APNG through Python's zlib, pngcheck
and headless Chromium's image decoder; the sheet through pngcheck and Python's zlib; the
HTML page opened from disk in headless Chromium, screenshot and DOM. Frame counts and
delays are checked against the animation's description, pixels against its frames.

A plug-in whose code leaves a trace when it runs is exported in every format without
leaving it: export reads the file's bytes and never runs them.

usage: check_export.py QUILLORA PLUGIN ASSETS_DIR SCRATCH_DIR DAMAGED_PLUGIN TRACE_PLUGIN
"""

import base64
import fractions
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_pixels  # noqa: E402

QUILLORA, PLUGIN, ASSETS, SCRATCH, DAMAGED, TRACE_PLUGIN = sys.argv[1:7]
del sys.argv[1:7]
CONFIG = json.load(open(os.path.join(ASSETS, "config.json"), encoding="ascii"))
FRAMES = CONFIG["Frames"]
WIDTH, HEIGHT = CONFIG["MaxSize_W"], CONFIG["MaxSize_H"]
DELAYS = [frame["Delay"] for frame in FRAMES]
STORED = [png_pixels.read_bytes(os.path.join(ASSETS, "frames", frame["Image"])) for frame in FRAMES]
PIXELS = [png_pixels.read_png(data)[2] for data in STORED]
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"


def run(*args, **kwargs):
    return subprocess.run([str(arg) for arg in args], capture_output=True, text=True,
                          timeout=300, **kwargs)


def export(name, *options):
    """Exports into a fresh path in the scratch folder and returns the path."""
    out = os.path.join(SCRATCH, name)
    if os.path.isdir(out):
        shutil.rmtree(out)
    elif os.path.exists(out):
        os.remove(out)
    result = run(QUILLORA, "export", PLUGIN, "-o", out, *options)
    if result.returncode != 0:
        raise AssertionError(f"export {name} {options}: {result.returncode}\n{result.stderr}")
    return out


def cumulative_centiseconds(delays):
    out, total, previous = [], 0, 0
    for delay in delays:
        total += delay
        end = (total * 2 + 10) // 20
        out.append(end - previous)
        previous = end
    return out


def chromium(*args):
    return run(CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
               "--force-device-scale-factor=1", "--allow-file-access-from-files", *args)


def decode_in_chromium(path, mime):
    """Frame count, repetition count and frame durations (microseconds) as Chromium's
    ImageDecoder reads the file."""
    page = path + ".probe.html"
    with open(page, "w", encoding="ascii") as out:
        out.write("""<!DOCTYPE html><html><body><pre id="out">pending</pre><script>
// Virtual time stands still while a load is in flight, and the decoder's own work is
// none: the page keeps a load going until the decoder is done.
let done = false;
(async () => { while (!done) await (await fetch("%s")).arrayBuffer(); })();
(async () => {
  const out = document.getElementById("out");
  try {
    const data = await (await fetch("%s")).arrayBuffer();
    const decoder = new ImageDecoder({data, type: "%s"});
    await decoder.tracks.ready;
    const track = decoder.tracks.selectedTrack;
    await decoder.completed;
    const durations = [];
    for (let i = 0; i < track.frameCount; i++) {
      const result = await decoder.decode({frameIndex: i});
      durations.push(result.image.duration);
      result.image.close();
    }
    done = true;
    out.textContent = JSON.stringify({frames: track.frameCount,
      repetitions: String(track.repetitionCount), durations});
  } catch (error) { done = true; out.textContent = "error " + error; }
})();
</script></body></html>""" % (os.path.basename(path), os.path.basename(path), mime))
    dom = chromium("--virtual-time-budget=10000", "--dump-dom", "file://" + page).stdout
    found = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
    if found is None or not found.group(1).startswith("{"):
        raise AssertionError(f"Chromium could not decode {path}: {found and found.group(1)}")
    return json.loads(found.group(1))


def over_checker(rgba, x, y, square=8):
    """(r, g, b) of one pixel blended over the page's checkerboard (#fff, #ccc)."""
    grey = 255 if (x // square + y // square) % 2 == 0 else 204
    r, g, b, a = rgba
    return tuple((c * a + grey * (255 - a) + 127) // 255 for c in (r, g, b))


class FrameFolder(unittest.TestCase):
    def test_one_stored_file_per_frame_in_showing_order(self):
        out = export("frames")
        names = sorted(os.listdir(out))
        self.assertEqual(names, [f"frame_{i:02d}.png" for i in range(1, len(FRAMES) + 1)])
        for name, stored in zip(names, STORED):
            with open(os.path.join(out, name), "rb") as written:
                self.assertEqual(written.read(), stored, name)
        result = run("pngcheck", "-q", *[os.path.join(out, name) for name in names])
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_folder_path_with_a_separator_is_a_folder(self):
        out = export("as_folder/")
        self.assertEqual(len(os.listdir(out)), len(FRAMES))


class Gif(unittest.TestCase):
    def test_frame_count_and_delays_through_imagemagick(self):
        out = export("anim.gif")
        result = run("/usr/bin/identify", "-format", "%T %w %h\n", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split() for line in result.stdout.splitlines()]
        self.assertEqual([int(row[0]) for row in rows], cumulative_centiseconds(DELAYS))
        self.assertEqual(sum(int(row[0]) for row in rows) * 10, sum(DELAYS))
        self.assertTrue(all(row[1:] == [str(WIDTH), str(HEIGHT)] for row in rows))
        verbose = run("/usr/bin/identify", "-verbose", out).stdout
        self.assertEqual(set(re.findall(r"Iterations: (\d+)", verbose)), {"0"})

    def test_pixels_close_to_the_frames_with_transparency_kept(self):
        out = export("pixels.gif")
        result = subprocess.run(["/usr/bin/convert", out, "-coalesce", "rgba:-"],
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        size = WIDTH * HEIGHT * 4
        self.assertEqual(len(result.stdout), size * len(FRAMES))
        for index, expected in enumerate(PIXELS):
            got = result.stdout[index * size:(index + 1) * size]
            error, opaque, wrong_alpha = 0, 0, 0
            for i in range(0, size, 4):
                if expected[i + 3] == 255:
                    opaque += 1
                    wrong_alpha += got[i + 3] != 255
                    error += sum(abs(got[i + c] - expected[i + c]) for c in range(3))
                elif expected[i + 3] == 0:
                    wrong_alpha += got[i + 3] != 0
            self.assertEqual(wrong_alpha, 0, f"frame {index + 1}")
            self.assertLess(error / (3 * opaque), 2.0, f"frame {index + 1}: mean error per channel")

    def test_loops(self):
        # ImageMagick's iterations are passes, as --loops counts them; the file holds the
        # repeats after the first pass, which is how Chromium reports them.
        for loops, repetitions in ((1, "0"), (3, "2")):
            with self.subTest(loops=loops):
                out = export(f"loops{loops}.gif", "--loops", loops)
                verbose = run("/usr/bin/identify", "-verbose", out).stdout
                # Without a loop block (one pass) it names no count.
                self.assertEqual(set(re.findall(r"Iterations: (\d+)", verbose)),
                                 {str(loops)} if loops > 1 else set())
                self.assertEqual(decode_in_chromium(out, "image/gif")["repetitions"], repetitions)


class Webp(unittest.TestCase):
    @staticmethod
    def info(path):
        text = run("webpmux", "-info", path).stdout
        rows = [line.split() for line in text.splitlines() if re.match(r"\s*\d+:", line)]
        loop = re.search(r"Loop Count\s*:\s*(\d+)", text)
        return rows, int(loop.group(1)) if loop else None

    def test_lossless_frames_rebuilt_with_dwebp_are_the_frames(self):
        out = export("anim.webp")
        rows, loop = self.info(out)
        self.assertEqual(loop, 0)
        self.assertEqual(len(rows), len(FRAMES))
        self.assertEqual([int(row[6]) for row in rows], DELAYS)
        self.assertTrue(all(row[-1] == "lossless" for row in rows))
        canvas = bytearray(WIDTH * HEIGHT * 4)
        for index, row in enumerate(rows):
            width, height, x0, y0 = (int(row[i]) for i in (1, 2, 4, 5))
            dispose, blend = row[7], row[8]
            piece = os.path.join(SCRATCH, f"webp_frame_{index + 1}")
            self.assertEqual(run("webpmux", "-get", "frame", index + 1, out, "-o",
                                 piece + ".webp").returncode, 0)
            self.assertEqual(run("dwebp", piece + ".webp", "-quiet", "-o", piece + ".png")
                             .returncode, 0)
            got_width, got_height, pixels = png_pixels.read_png(
                png_pixels.read_bytes(piece + ".png"))
            self.assertEqual((got_width, got_height), (width, height))
            self.assertEqual(blend, "no", "the encoder is told to replace, not blend")
            for y in range(height):
                at = ((y0 + y) * WIDTH + x0) * 4
                canvas[at:at + width * 4] = pixels[y * width * 4:(y + 1) * width * 4]
            self.assertEqual(bytes(canvas), PIXELS[index], f"frame {index + 1}")
            if dispose == "background":
                for y in range(height):
                    at = ((y0 + y) * WIDTH + x0) * 4
                    canvas[at:at + width * 4] = bytes(width * 4)

    def test_chromium_reads_the_frames_and_delays(self):
        decoded = decode_in_chromium(export("chromium.webp"), "image/webp")
        self.assertEqual(decoded["frames"], len(FRAMES))
        self.assertEqual(decoded["durations"], [delay * 1000 for delay in DELAYS])
        self.assertEqual(decoded["repetitions"], "Infinity")

    def test_lossy_quality_and_loops(self):
        out = export("lossy.webp", "--quality", "60", "--loops", "2")
        rows, loop = self.info(out)
        self.assertEqual(loop, 2)
        self.assertEqual([int(row[6]) for row in rows], DELAYS)
        self.assertTrue(all(row[-1] == "lossy" for row in rows))
        self.assertLess(os.path.getsize(out), os.path.getsize(export("lossless.webp")))


class Apng(unittest.TestCase):
    def test_pixels_unchanged_and_delays_exact(self):
        out = export("anim.apng")
        self.assertEqual(run("pngcheck", "-q", out).returncode, 0)
        num_frames, num_plays, frames = png_pixels.read_apng(png_pixels.read_bytes(out))
        self.assertEqual((num_frames, num_plays, len(frames)), (len(FRAMES), 0, len(FRAMES)))
        for index, frame in enumerate(frames):
            self.assertEqual(fractions.Fraction(frame["delay_num"], frame["delay_den"]),
                             fractions.Fraction(DELAYS[index], 1000), f"frame {index + 1}")
            self.assertEqual(frame["rgba"], PIXELS[index], f"frame {index + 1}")

    def test_chromium_reads_the_frames_and_delays(self):
        decoded = decode_in_chromium(export("chromium.apng"), "image/png")
        self.assertEqual(decoded["frames"], len(FRAMES))
        self.assertEqual(decoded["durations"], [delay * 1000 for delay in DELAYS])

    def test_dot_png_is_an_apng_and_loops_are_plays(self):
        out = export("anim.png", "--loops", "3")
        num_frames, num_plays, _ = png_pixels.read_apng(png_pixels.read_bytes(out))
        self.assertEqual((num_frames, num_plays), (len(FRAMES), 3))


class Sheet(unittest.TestCase):
    def test_every_frame_in_its_cell_with_a_label(self):
        out = export("sheet.png", "--format", "sheet")
        self.assertEqual(run("pngcheck", "-q", out).returncode, 0)
        width, height, pixels = png_pixels.read_png(png_pixels.read_bytes(out))
        columns = 4  # ceil(sqrt(14))
        gap, label = 8, 20
        self.assertEqual((width, height), (gap + columns * (WIDTH + gap),
                                           gap + 4 * (HEIGHT + label + gap)))
        for index, expected in enumerate(PIXELS):
            left = gap + index % columns * (WIDTH + gap)
            top = gap + index // columns * (HEIGHT + label + gap)
            row_at = [((top + y) * width + left) * 4 for y in range(HEIGHT)]
            cell = b"".join(pixels[at:at + WIDTH * 4] for at in row_at)
            self.assertEqual(cell, expected, f"frame {index + 1}")
            band = [pixels[((top + HEIGHT + y) * width + left + x) * 4]
                    for y in range(label) for x in range(WIDTH)]
            self.assertGreater(sum(1 for red in band if red < 100), 20, f"label {index + 1}")


class Html(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page = export("page.html")
        cls.text = open(cls.page, encoding="utf-8").read()

    def test_self_contained_with_the_stored_frames_inline(self):
        sources = re.findall(r'src="([^"]*)"', self.text)
        self.assertEqual(len(sources), len(FRAMES))
        for source, stored in zip(sources, STORED):
            self.assertTrue(source.startswith("data:image/png;base64,"))
            self.assertEqual(base64.b64decode(source.split(",", 1)[1]), stored)
        outside_images = re.sub(r'src="data:[^"]*"', "", self.text)
        self.assertNotRegex(outside_images, r"(?i)(https?:|src=|href=|<link|@import|url\()")
        delays = [int(value) for value in re.findall(r'data-delay="(\d+)"', self.text)]
        self.assertEqual(delays, DELAYS)
        self.assertEqual(self.text.count("<tr><td>"), len(FRAMES))

    def screenshot(self, name, *options, page=None):
        shot = os.path.join(SCRATCH, f"page_{name}.png")
        if os.path.exists(shot):
            os.remove(shot)
        chromium(*options, "--window-size=420,700", f"--screenshot={shot}",
                 "file://" + (page or self.page))
        width, _, pixels = png_pixels.read_png(png_pixels.read_bytes(shot))
        return width, pixels

    @staticmethod
    def shows(shot, index):
        """Whether the stage in the screenshot shows frame index over the checkerboard."""
        width, pixels = shot
        expected, mismatches = PIXELS[index], 0
        for y in range(HEIGHT):
            for x in range(WIDTH):
                at = (y * WIDTH + x) * 4
                want = over_checker(expected[at:at + 4], x, y)
                got = pixels[(y * width + x) * 4:(y * width + x) * 4 + 3]
                mismatches += any(abs(a - b) > 3 for a, b in zip(want, got))
        return mismatches < WIDTH * HEIGHT // 1000

    def test_chromium_shows_frame_1_first(self):
        # The page as it stands before its script runs (a copy without the script, since
        # the picture is taken at no fixed time): frame 1 shows, the others are hidden.
        static = os.path.join(SCRATCH, "page_static.html")
        with open(static, "w", encoding="utf-8") as out:
            out.write(re.sub(r"<script>.*?</script>", "", self.text, flags=re.S))
        self.assertTrue(self.shows(self.screenshot("static", page=static), 0))

    def test_chromium_plays_at_the_delays(self):
        # Frames 1-9 last 100 ms each and frame 10 20 ms, so at 1,000 ms of the page's
        # (virtual) time frame 11 shows, until 1,220 ms. Taking the picture after the
        # budget may cost some real time, so frame 12 is allowed too, nothing earlier.
        dom = chromium("--virtual-time-budget=1000", "--dump-dom", "file://" + self.page).stdout
        self.assertRegex(dom, f"frame 1[12] of {len(FRAMES)}")
        shot = self.screenshot("1000", "--virtual-time-budget=1000")
        self.assertTrue(self.shows(shot, 10) or self.shows(shot, 11))


class Failures(unittest.TestCase):
    CASES = [
        # name, arguments after the plug-in, exit status (1 failure, 2 usage), words in
        # the message
        ("unknown extension", ["-o", "out.bmp"], 2, "cannot tell the format"),
        ("quality for gif", ["-o", "q.gif", "--quality", "50"], 2, "webp only"),
        ("unknown format", ["-o", "x", "--format", "tiff"], 2, "tiff"),
        ("quality out of range", ["-o", "x.webp", "--quality", "101"], 2, "101"),
        ("missing folder", ["-o", "/proc/no/such/place.gif"], 1,
         'cannot write "/proc/no/such/place.gif": the folder "/proc/no/such" does not exist'),
    ]

    def test_bad_arguments_and_outputs(self):
        for name, arguments, status, words in self.CASES:
            with self.subTest(name):
                result = run(QUILLORA, "export", PLUGIN, *arguments, cwd=SCRATCH)
                if status == 1:
                    self.assertEqual(result.returncode, 1, result.stderr)
                else:  # a usage error: never 0, never the failure status; the command's help
                    self.assertNotIn(result.returncode, (0, 1), result.stderr)
                    self.assertIn("(see quillora export --help)", result.stderr)
                self.assertIn(words, result.stderr)
                self.assertNotIn("wrote", result.stdout)

    def test_damaged_plugin_leaves_no_output(self):
        out = os.path.join(SCRATCH, "damaged.gif")
        result = run(QUILLORA, "export", DAMAGED, "-o", out)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, r"^quillora: .+")
        self.assertFalse(os.path.exists(out))
        self.assertEqual([name for name in os.listdir(SCRATCH) if name.endswith(".partial")], [])


class NothingRuns(unittest.TestCase):
    def test_every_format_from_a_plugin_that_leaves_a_trace_when_run(self):
        trace = os.path.join(SCRATCH, "trace")
        if os.path.exists(trace):
            os.remove(trace)
        environment = dict(os.environ, QUILLORA_TRACE_FILE=trace)
        for name in ("traced_frames", "traced.gif", "traced.webp", "traced.apng", "traced.html",
                     "traced_sheet.png"):
            options = ["--format", "sheet"] if "sheet" in name else []
            result = run(QUILLORA, "export", TRACE_PLUGIN, "-o", os.path.join(SCRATCH, name),
                         *options, env=environment)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn('of "TraceOnLoad"', result.stdout)
            self.assertFalse(os.path.exists(trace), f"exporting {name} ran the plug-in's code")


class Progress(unittest.TestCase):
    def test_only_on_a_terminal(self):
        piped = run(QUILLORA, "export", PLUGIN, "-o", os.path.join(SCRATCH, "piped.gif"))
        self.assertEqual((piped.returncode, piped.stderr), (0, ""))
        leader, follower = pty.openpty()
        tty_out = os.path.join(SCRATCH, "tty.gif")
        result = subprocess.run([QUILLORA, "export", PLUGIN, "-o", tty_out],
                                stdout=subprocess.PIPE, stderr=follower, timeout=120)
        os.close(follower)
        shown = b""
        while True:
            try:
                piece = os.read(leader, 4096)
            except OSError:
                break
            if not piece:
                break
            shown += piece
        os.close(leader)
        self.assertEqual(result.returncode, 0)
        self.assertIn(f"export gif: frame {len(FRAMES)} of {len(FRAMES)}".encode(), shown)


if __name__ == "__main__":
    # A fresh scratch folder: an export refuses to write over what an earlier run left.
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    unittest.main(verbosity=2)
