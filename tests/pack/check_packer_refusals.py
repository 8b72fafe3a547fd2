#!/usr/bin/env python3
"""The packer refuses broken assets: one small fixture folder per rule, each made from the
built-in animation's folder with one change. Every refusal names the file and the rule,
exits non-zero and writes nothing; a folder with several faults gets all of them at once.

Usage: check_packer_refusals.py PACKER ASSETS_DIR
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


def png(width=300, height=300, colour_type=6, extra_chunks=b""):
    channels = {2: 3, 6: 4}[colour_type]
    raw = b"".join(b"\0" + bytes(width * channels) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + chunk(b"gAMA", struct.pack(">I", 45455))
            + chunk(b"pHYs", struct.pack(">IIB", 3778, 3778, 1))
            + extra_chunks
            + chunk(b"IDAT", zlib.compress(raw, 5))
            + chunk(b"IEND", b""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def edit_config(change):
    def apply(folder):
        path = os.path.join(folder, "config.json")
        with open(path) as f:
            config = json.load(f)
        change(config)
        write(path, json.dumps(config, indent=4))
    return apply


def remove(relative):
    return lambda folder: os.remove(os.path.join(folder, relative))


def put(relative, data):
    return lambda folder: write(os.path.join(folder, relative), data)


def both(*changes):
    def apply(folder):
        for change in changes:
            change(folder)
    return apply


def set_frame(index, member, value):
    def change(config):
        config["Frames"][index][member] = value
    return change


# name, change, expected fragment of the message
CASES = [
    ("frame of another size", put("frames/2.png", png(width=301)),
     "frames/2.png: IHDR size 301 x 300, expected 300 x 300 (MaxSize_W x MaxSize_H)"),
    ("frame that is no PNG", put("frames/4.png", "not a picture"),
     "frames/4.png: not a PNG file: signature byte 0 is 6E, expected 89"),
    ("frame with a damaged CRC", put("frames/5.png", png()[:-1] + bytes([png()[-1] ^ 1])),
     "frames/5.png: IEND chunk at byte 454: CRC 0xAE426083 does not match the computed 0xAE426082"),
    ("frame whose data inflates too far", put("frames/6.png", png()[:33] + chunk(b"IDAT", zlib.compress(bytes(400000)))
                                              + chunk(b"IEND", b"")),
     "frames/6.png: IDAT inflates to more than the 360300 bytes of scanlines that IHDR gives"),
    ("frame cut short", put("frames/8.png", png()[:100]), "frames/8.png: "),
    ("missing frame file", remove("frames/9.png"), "frames/9.png: missing, named by frame 9"),
    ("frame file no frame names", put("frames/15.png", png()),
     "frames/15.png: not named by any frame of config.json"),
    ("gap in the numbering", edit_config(set_frame(4, "Frame", 6)),
     "config.json: frame 5 of Frames: Frame 6, expected 5"),
    ("image not named after its number", edit_config(set_frame(0, "Image", "01.png")),
     "config.json: frame 1 of Frames: Image \"01.png\", expected \"1.png\""),
    ("image named twice", edit_config(lambda c: c["Frames"].append(dict(c["Frames"][0], Frame=15))),
     "config.json: frame 15 of Frames: Image \"1.png\", expected \"15.png\""),
    ("delay of the wrong type", edit_config(set_frame(2, "Delay", "100")),
     "config.json: frame 3 of Frames: member \"Delay\" is string, expected an integer"),
    ("missing member", edit_config(lambda c: c.pop("Layer")), "config.json: member \"Layer\" is missing"),
    ("unknown member", edit_config(lambda c: c.update(Speed=2)), "config.json: unknown member \"Speed\""),
    ("size that does not match the frames", edit_config(lambda c: c.update(MaxSize_W=301)),
     "frames/1.png: IHDR size 300 x 300, expected 301 x 300"),
    ("config that is no JSON", put("config.json", "{ \"MaxSize_H\": "), "config.json: not valid JSON"),
    ("missing config", remove("config.json"), "config.json: missing"),
    ("name with a line end", put("name.txt", "Brindleway_16\n"), "name.txt: a line end at character 14 is not allowed"),
    ("name that is a path", put("name.txt", "../evil"), "name.txt: "),
    ("empty name", put("name.txt", ""), "name.txt: empty"),
    ("missing name", remove("name.txt"), "name.txt: missing"),
    ("version of three numbers", put("version.txt", "1.0.4"), "version.txt: \"1.0.4\" is not a version"),
    ("version number too large", put("version.txt", "1.0.70000.0"), "version.txt: "),
    ("no frames folder", lambda folder: shutil.rmtree(os.path.join(folder, "frames")), "frames: missing"),
    ("two faults, both reported", both(remove("name.txt"), remove("frames/2.png")),
     ("name.txt: missing", "frames/2.png: missing, named by frame 2")),
    ("a damaged description, the frames still checked", both(put("config.json", "{"), put("frames/3.png", "not a picture")),
     ("config.json: not valid JSON", "frames/3.png: not a PNG file")),
]

# Five different mistakes in one folder: five messages in one run, in this order.
FIVE_MISTAKES = [
    (put("name.txt", "Brindleway 16"), "name.txt: a space at character 11 is not allowed"),
    (put("version.txt", "1.0"), "version.txt: \"1.0\" is not a version"),
    (remove("frames/9.png"), "frames/9.png: missing, named by frame 9 of config.json"),
    (put("frames/15.png", png()), "frames/15.png: not named by any frame of config.json"),
    (put("frames/3.png", png(height=299)), "frames/3.png: IHDR size 300 x 299, expected 300 x 300"),
]


class Refusals(unittest.TestCase):
    def pack(self, folder, output):
        return subprocess.run([PACKER, folder, output], capture_output=True, text=True, check=False)

    def test_each_broken_folder_is_refused_and_nothing_is_written(self):
        for name, change, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                folder = os.path.join(work, "assets")
                shutil.copytree(ASSETS, folder)
                change(folder)
                output = os.path.join(work, "out")
                result = self.pack(folder, output)
                self.assertEqual(result.returncode, 1, result.stderr)
                for fragment in (expected,) if isinstance(expected, str) else expected:
                    self.assertIn(fragment, result.stderr)
                self.assertTrue(all(line.startswith("quillora-pack: ") for line in result.stderr.splitlines()),
                                result.stderr)
                self.assertFalse(os.path.exists(output), "a refused folder must leave no output")

    def test_five_mistakes_give_five_messages_in_one_run(self):
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "assets")
            shutil.copytree(ASSETS, folder)
            for change, _ in FIVE_MISTAKES:
                change(folder)
            output = os.path.join(work, "out")
            result = self.pack(folder, output)
            self.assertEqual(result.returncode, 1, result.stderr)
            lines = result.stderr.splitlines()
            self.assertEqual(len(lines), 6, result.stderr)
            for line, (_, expected) in zip(lines, FIVE_MISTAKES):
                self.assertIn("quillora-pack: " + expected, line)
            self.assertIn("5 problems in", lines[5])
            self.assertIn("nothing written", lines[5])
            self.assertFalse(os.path.exists(output))

    def test_good_folder_packs_the_same_bytes_twice(self):
        with tempfile.TemporaryDirectory() as work:
            outputs = []
            for run in ("a", "b"):
                output = os.path.join(work, run)
                result = self.pack(ASSETS, output)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(output)),
                                 ["DllTemplate.Images.lzma", "DllTemplate.Images.name", "resources.bin"])
                with open(os.path.join(output, "resources.bin"), "rb") as f:
                    outputs.append(f.read())
            self.assertEqual(outputs[0], outputs[1])

    def test_reformatted_config_gives_the_same_payload(self):
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "assets")
            shutil.copytree(ASSETS, folder)
            edit_config(lambda c: None)(folder)  # rewritten with another indent
            self.assertEqual(self.pack(folder, os.path.join(work, "x")).returncode, 0)
            self.assertEqual(self.pack(ASSETS, os.path.join(work, "y")).returncode, 0)
            with open(os.path.join(work, "x", "resources.bin"), "rb") as x, \
                    open(os.path.join(work, "y", "resources.bin"), "rb") as y:
                self.assertEqual(x.read(), y.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
