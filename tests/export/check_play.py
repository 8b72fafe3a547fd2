#!/usr/bin/env python3
"""`quillora play` in a real window on a private Xvfb display: screenshots taken while it
plays (xwd, read through ImageMagick) each show one of the animation's frames over the
checkerboard, more than one frame shows over the run, --scale zooms, and with --loops 1
the program ends by itself, no sooner than one pass of the delays.

A plug-in whose code leaves a trace when it runs is played without leaving it.

usage: check_play.py QUILLORA PLUGIN ASSETS_DIR SCRATCH_DIR TRACE_PLUGIN
"""

import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_pixels  # noqa: E402

QUILLORA, PLUGIN, ASSETS, SCRATCH, TRACE_PLUGIN = sys.argv[1:6]
del sys.argv[1:6]
CONFIG = json.load(open(os.path.join(ASSETS, "config.json"), encoding="ascii"))
WIDTH, HEIGHT = CONFIG["MaxSize_W"], CONFIG["MaxSize_H"]
DELAYS = [frame["Delay"] for frame in CONFIG["Frames"]]
PIXELS = [png_pixels.read_png(png_pixels.read_bytes(os.path.join(ASSETS, "frames", frame["Image"])))[2]
          for frame in CONFIG["Frames"]]
TITLE = "quillora play - Brindleway_16"
OVERLAY_ROWS = 16  # the band at the top with frame number and delay


def start_display():
    """A private Xvfb server on a free display number (chosen by Xvfb itself)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    if not display:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + display


def expected_view(index, scale, x, y):
    """(r, g, b) that the window shows at (x, y) for frame index."""
    grey = 255 if (x // 8 + y // 8) % 2 == 0 else 204
    at = ((y // scale) * WIDTH + x // scale) * 4
    r, g, b, a = PIXELS[index][at:at + 4]
    return tuple((c * a + grey * (255 - a) + 127) // 255 for c in (r, g, b))


def matching_frame(shot, scale):
    """The index of the frame the screenshot shows below the overlay, or None. Sampled on
    a grid of every third pixel: enough to tell the frames apart."""
    width, height, pixels = shot
    for index in range(len(PIXELS)):
        mismatches = 0
        for y in range(OVERLAY_ROWS, height, 3):
            for x in range(0, width, 3):
                got = pixels[(y * width + x) * 4:(y * width + x) * 4 + 3]
                if any(abs(a - b) > 2 for a, b in zip(got, expected_view(index, scale, x, y))):
                    mismatches += 1
                    if mismatches > 10:
                        break
            if mismatches > 10:
                break
        if mismatches <= 10:
            return index
    return None


def unpainted(shot):
    """True when the window holds one colour only: mapped, not yet drawn."""
    pixels = shot[2]
    return pixels == pixels[:4] * (len(pixels) // 4)


class Play(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.display = start_display()
        cls.environment = dict(os.environ, DISPLAY=cls.display)

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(timeout=30)

    def play(self, scale, name):
        """Plays one pass; returns the screenshots taken while it ran and the seconds it ran."""
        started = time.monotonic()
        player = subprocess.Popen([QUILLORA, "play", PLUGIN, "--loops", "1", "--scale", str(scale)],
                                  env=self.environment, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        window = None
        while window is None and player.poll() is None and time.monotonic() - started < 20:
            listed = subprocess.run(["xwininfo", "-name", TITLE], env=self.environment,
                                    capture_output=True, text=True, timeout=20)
            found = re.search(r"Window id: (0x[0-9a-f]+)", listed.stdout)
            window = found.group(1) if found else None
        self.assertIsNotNone(window, "no window appeared")
        shots, attempt = [], 0
        while player.poll() is None and time.monotonic() - started < 20:
            path = os.path.join(SCRATCH, f"{name}_{attempt}.png")
            attempt += 1
            # xwd fails at once when the window has gone, where import would wait.
            dump = subprocess.run(["xwd", "-id", window, "-silent"], env=self.environment,
                                  capture_output=True, timeout=20)
            if dump.returncode != 0 or player.poll() is not None:
                continue
            converted = subprocess.run(["/usr/bin/convert", "xwd:-", "png24:" + path],
                                       input=dump.stdout, capture_output=True, timeout=20)
            self.assertEqual(converted.returncode, 0, converted.stderr)
            shots.append(png_pixels.read_png(png_pixels.read_bytes(path)))
            time.sleep(0.05)
        try:
            player.wait(timeout=20)
        except subprocess.TimeoutExpired:
            player.kill()
            self.fail("quillora play --loops 1 did not end by itself")
        ran = time.monotonic() - started
        self.assertEqual(player.returncode, 0, player.stderr.read().decode())
        return shots, ran

    def test_one_pass_shows_frames_and_ends_by_itself(self):
        shots, ran = self.play(1, "scale1")
        self.assertGreaterEqual(ran, sum(DELAYS) / 1000)
        self.assertGreater(len(shots), 1)
        shown = set()
        for number, shot in enumerate(shots):
            self.assertEqual(shot[:2], (WIDTH, HEIGHT))
            index = matching_frame(shot, 1)
            if index is None and not shown and unpainted(shot):
                continue  # taken between the window's mapping and its first picture
            self.assertIsNotNone(index, f"screenshot {number} shows no frame")
            shown.add(index)

        self.assertGreater(len(shown), 1, "the window kept one frame")

    def test_scale_zooms_the_canvas(self):
        shots, _ = self.play(2, "scale2")
        painted = [shot for shot in shots if not unpainted(shot)]
        self.assertTrue(painted)
        self.assertEqual(painted[0][:2], (WIDTH * 2, HEIGHT * 2))
        self.assertIsNotNone(matching_frame(painted[0], 2))

    def test_a_plugin_that_leaves_a_trace_when_run_plays_without_it(self):
        trace = os.path.join(SCRATCH, "trace")
        if os.path.exists(trace):
            os.remove(trace)
        result = subprocess.run([QUILLORA, "play", TRACE_PLUGIN, "--loops", "1"],
                                env=dict(self.environment, QUILLORA_TRACE_FILE=trace),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(trace), "play ran the plug-in's code")

    def test_without_a_display_it_says_so(self):
        result = subprocess.run([QUILLORA, "play", PLUGIN, "--loops", "1"],
                                env=dict(os.environ, DISPLAY=":9999", WAYLAND_DISPLAY=""),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot open a window", result.stderr)


if __name__ == "__main__":
    os.makedirs(SCRATCH, exist_ok=True)
    unittest.main(verbosity=2)
