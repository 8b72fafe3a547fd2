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
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import play_window  # noqa: E402
import png_pixels  # noqa: E402

QUILLORA, PLUGIN, ASSETS, SCRATCH, TRACE_PLUGIN = sys.argv[1:6]
del sys.argv[1:6]
with open(os.path.join(ASSETS, "config.json"), encoding="ascii") as config_file:
    CONFIG = json.load(config_file)
WIDTH, HEIGHT = CONFIG["MaxSize_W"], CONFIG["MaxSize_H"]
DELAYS = [frame["Delay"] for frame in CONFIG["Frames"]]
FRAMES = play_window.Frames(
    [png_pixels.read_png(png_pixels.read_bytes(os.path.join(ASSETS, "frames", frame["Image"])))[2]
     for frame in CONFIG["Frames"]], WIDTH, HEIGHT)
TITLE = "quillora play - Brindleway_16"


class Play(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, display = play_window.start_display()
        cls.environment = dict(os.environ, DISPLAY=display)

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(timeout=30)

    def play(self, scale, name):
        """Plays one pass; returns the screenshots taken while it ran and the seconds it ran."""
        shots, ran, status, errors = play_window.watch(
            [QUILLORA, "play", PLUGIN, "--loops", "1", "--scale", str(scale)], self.environment,
            TITLE, SCRATCH, name, seconds=30)
        self.assertEqual(status, 0, "did not end by itself: " + errors)
        return shots, ran

    def test_one_pass_shows_frames_and_ends_by_itself(self):
        shots, ran = self.play(1, "scale1")
        self.assertGreaterEqual(ran, sum(DELAYS) / 1000)
        self.assertGreater(len(shots), 1)
        shown = set()
        for number, shot in enumerate(shots):
            self.assertEqual(shot[:2], (WIDTH, HEIGHT))
            index = play_window.matching_frame(FRAMES, shot, 1)
            if index is None and not shown and play_window.unpainted(shot):
                continue  # taken between the window's mapping and its first picture
            self.assertIsNotNone(index, f"screenshot {number} shows no frame")
            shown.add(index)
        self.assertGreater(len(shown), 1, "the window kept one frame")

    def test_scale_zooms_the_canvas(self):
        shots, _ = self.play(2, "scale2")
        painted = [shot for shot in shots if not play_window.unpainted(shot)]
        self.assertTrue(painted)
        self.assertEqual(painted[0][:2], (WIDTH * 2, HEIGHT * 2))
        self.assertIsNotNone(play_window.matching_frame(FRAMES, painted[0], 2))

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
        # Only the program's own line: no note of SDL's or of the libraries under it.
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)

    def test_no_third_party_noise_on_stderr(self):
        environment = {k: v for k, v in self.environment.items() if k != "XDG_RUNTIME_DIR"}
        result = subprocess.run([QUILLORA, "play", PLUGIN, "--loops", "1"], env=environment,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    os.makedirs(SCRATCH, exist_ok=True)
    unittest.main(verbosity=2)
