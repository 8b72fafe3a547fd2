#!/usr/bin/env python3
"""Borderline animation descriptions, judged alike by the packer and by `quillora info`:
both take their rules from the one description parser (imageset/animation_config), the
packer when it reads an assets folder, quillora through Velmara_ImageSetAnimation on the
image set a plug-in hands out.

  borderline_descriptions.py write DIR
      writes DIR/<case>.json for every case and prints the case names, one a line (the
      build makes one fixture plug-in, Fixture_Borderline_<case>, from each)
  borderline_descriptions.py check PACKER QUILLORA ASSETS_DIR FIXTURE_PLUGIN_DIR SUFFIX
      packs ASSETS_DIR with each case's description, runs `quillora info` on each fixture
      plug-in, and checks that both accept or both refuse, with the same words where the
      rule is the description's own
"""

import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HOUR = 3_600_000
INT32_MAX = 2**31 - 1


def frame(index, member, value):
    def change(config):
        config["Frames"][index][member] = value
    return change


def top(member, value):
    def change(config):
        config[member] = value
    return change


# name, change of the built-in description, accepted, words both sides say when refused
# (None: the packer names the frame file, Velmara the bitmap)
CASES = [
    ("delay_of_an_hour", frame(0, "Delay", HOUR), True, None),
    ("delay_past_an_hour", frame(0, "Delay", HOUR + 1), False,
     'frame 1 of Frames: member "Delay" is 3600001, expected 0 to 3600000'),
    ("delay_of_zero", frame(13, "Delay", 0), True, None),
    ("negative_delay", frame(2, "Delay", -1), False,
     'frame 3 of Frames: member "Delay" is -1, expected 0 to 3600000'),
    ("fractional_delay", frame(0, "Delay", 100.5), False,
     'frame 1 of Frames: member "Delay" is number, expected an integer'),
    ("x_at_the_32_bit_edge", frame(1, "X", INT32_MAX), True, None),
    ("x_past_the_32_bit_edge", frame(1, "X", INT32_MAX + 1), False,
     'frame 2 of Frames: member "X" is 2147483648, expected -2147483648 to 2147483647'),
    ("lowest_layer", top("Layer", -2**31), True, None),
    ("gap_in_the_numbering", frame(4, "Frame", 6), False, "frame 5 of Frames: Frame 6, expected 5"),
    ("unknown_member", top("Speed", 2), False, 'unknown member "Speed"'),
    ("canvas_of_zero", top("MaxSize_H", 0), False,
     'member "MaxSize_H" is 0, expected 1 to 65535'),
    ("canvas_other_than_the_frames", top("MaxSize_W", 301), False, None),
]


def described(assets, change):
    with open(os.path.join(assets, "config.json")) as f:
        config = json.load(f)
    config = copy.deepcopy(config)
    change(config)
    return json.dumps(config, indent=1)


def write(directory, assets):
    os.makedirs(directory, exist_ok=True)
    for name, change, _, _ in CASES:
        with open(os.path.join(directory, name + ".json"), "w") as f:
            f.write(described(assets, change))
        print(name)


class Borderline(unittest.TestCase):
    def test_packer_and_quillora_judge_alike(self):
        for name, change, accepted, words in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                folder = os.path.join(work, "assets")
                shutil.copytree(ASSETS, folder)
                with open(os.path.join(folder, "config.json"), "w") as f:
                    f.write(described(ASSETS, change))
                packed = subprocess.run([PACKER, folder, os.path.join(work, "out")],
                                        capture_output=True, text=True, check=False)
                plugin = os.path.join(PLUGIN_DIR, "Fixture_Borderline_" + name + SUFFIX)
                shown = subprocess.run([QUILLORA, "info", plugin], capture_output=True,
                                       text=True, check=False)
                self.assertEqual(packed.returncode == 0, accepted, packed.stderr)
                self.assertEqual(shown.returncode == 0, accepted, shown.stderr)
                if not accepted and words is not None:
                    self.assertIn(words, packed.stderr)
                    self.assertIn(words, shown.stderr)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        PACKER, QUILLORA, ASSETS, PLUGIN_DIR, SUFFIX = sys.argv[2:7]
        del sys.argv[1:7]
        unittest.main(verbosity=2)
