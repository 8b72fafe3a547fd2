#!/usr/bin/env python3
"""The packer refuses, in the words a decode would use, what Velmara would refuse with its
default limits, so that whatever packs also loads: frames over the size limit, a record
stream over its limit, a delay over an hour, and a set whose pixels pass the memory budget
(which the packer learns by loading its payload through Velmara). Each fixture folder is the
built-in animation's with the frames replaced; frames are written row by row.

Usage: check_packer_limits.py PACKER ASSETS_DIR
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

PACKER, ASSETS = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def stored_png(width, height, row):
    """A frame in the stored form (8-bit RGBA, gAMA, pHYs, one IDAT at level 5)."""
    deflate = zlib.compressobj(5)
    idat = b"".join(deflate.compress(b"\0" + row(y)) for y in range(height)) + deflate.flush()
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"gAMA", struct.pack(">I", 45455))
            + chunk(b"pHYs", struct.pack(">IIB", 3778, 3778, 1))
            + chunk(b"IDAT", idat)
            + chunk(b"IEND", b""))


def zero_rows(width):
    row = bytes(4 * width)
    return lambda y: row


def animation(folder, size, frame_count, frame_png, height=None):
    """The built-in animation's folder with frame_count frames of size x size (or size x
    height), all frame_png."""
    shutil.copytree(ASSETS, folder)
    shutil.rmtree(os.path.join(folder, "frames"))
    os.mkdir(os.path.join(folder, "frames"))
    with open(os.path.join(ASSETS, "config.json")) as f:
        config = json.load(f)
    config["MaxSize_W"] = size
    config["MaxSize_H"] = height or size
    config["Frames"] = [dict(Frame=n, Image=f"{n}.png", X=0, Y=0, Delay=100)
                        for n in range(1, frame_count + 1)]
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f)
    for n in range(1, frame_count + 1):
        with open(os.path.join(folder, "frames", f"{n}.png"), "wb") as f:
            f.write(frame_png)


class Limits(unittest.TestCase):
    def refused(self, folder, *expected):
        output = folder + "_out"
        result = subprocess.run([PACKER, folder, output], capture_output=True, text=True,
                                check=False)
        self.assertEqual(result.returncode, 1, result.stderr)
        for part in expected:
            self.assertIn(part, result.stderr)
        self.assertFalse(os.path.exists(output), "a refused folder must leave no output")

    def test_frames_over_the_size_limit(self):
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "assets")
            animation(folder, 5000, 1, stored_png(5000, 5000, zero_rows(5000)))
            self.refused(folder, "frames/1.png: PNG size 5000 x 5000 exceeds the limit of 4096 x 4096")

    def test_a_record_stream_over_its_limit(self):
        # Two frames of noise, 2048 x 1536: their rows alone are 25,168,896 bytes, just
        # over the 25,165,824 (24 MiB) that a record stream may hold.
        noise = os.urandom(2048 * 1536 * 4)
        frame = stored_png(2048, 1536, lambda y: noise[y * 8192:(y + 1) * 8192])
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "assets")
            animation(folder, 2048, 2, frame, height=1536)
            self.refused(folder, "the record stream: stated uncompressed size of 25,1",
                         " bytes is over the limit of 25,165,824 bytes")

    def test_a_delay_over_an_hour(self):
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "assets")
            shutil.copytree(ASSETS, folder)
            path = os.path.join(folder, "config.json")
            with open(path) as f:
                config = json.load(f)
            config["Frames"][0]["Delay"] = 3600001
            with open(path, "w") as f:
                json.dump(config, f)
            self.refused(folder,
                         'config.json: frame 1 of Frames: member "Delay" is 3600001, expected 0 to 3600000')

    def test_pixels_over_the_memory_budget(self):
        # Each frame is within the size limit; eight of them are not within the budget.
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "assets")
            animation(folder, 4096, 9, stored_png(4096, 4096, zero_rows(4096)))
            self.refused(folder, "the packed payload would not load: DllTemplate.Images.lzma: ",
                         'over the memory budget of 536,870,912 bytes: the pixels and PNG '
                         'file of bitmap "8.png" (4,096 x 4,096)')


if __name__ == "__main__":
    unittest.main(verbosity=2)
