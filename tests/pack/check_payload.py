#!/usr/bin/env python3
"""Checks the packed resources of the built-in animation with independent decoders.

Usage: check_payload.py PACKED_DIR FRAMES_DIR
PACKED_DIR holds what the packer wrote (the two resources, resources.bin, ImageSet.nrbf).
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

PACKED_DIR, FRAMES_DIR = sys.argv[1], sys.argv[2]
del sys.argv[1:3]


def read(name):
    with open(os.path.join(PACKED_DIR, name), "rb") as f:
        return f.read()


PAYLOAD = read("DllTemplate.Images.lzma")
NAME = read("DllTemplate.Images.name")
AREA = read("resources.bin")
STREAM = read("ImageSet.nrbf")
FRAME_SIZES = [os.path.getsize(os.path.join(FRAMES_DIR, f"{n}.png")) for n in range(1, 15)]


def run(command, data):
    return subprocess.run(command, input=data, capture_output=True, check=False)


class Container(unittest.TestCase):
    def test_header(self):
        expected = bytes([0x5D]) + struct.pack("<I", 8 << 20) + struct.pack("<Q", len(STREAM))
        self.assertEqual(PAYLOAD[:13].hex(" "), expected.hex(" "))

    def test_stream_length_follows_from_the_frames(self):
        self.assertEqual(len(STREAM), 5018 + sum(size + 10 for size in FRAME_SIZES) + 1)

    def test_xz_decodes_to_the_stream_written(self):
        result = run(["xz", "--format=lzma", "-dc"], PAYLOAD)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, STREAM)

    def test_7zz_decodes_to_the_stream_written(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "payload.lzma")
            with open(path, "wb") as f:
                f.write(PAYLOAD)
            result = subprocess.run(["7zz", "e", "-so", path], capture_output=True, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, STREAM)

    def test_no_end_marker(self):
        # A raw LZMA1 decoder knows no size, so it stops only at an end marker. It produces
        # every byte and then reports that the input ended without one.
        result = run(["xz", "--format=raw", "--lzma1=lc=3,lp=0,pb=2,dict=8MiB", "-dc"], PAYLOAD[13:])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"Unexpected end of input", result.stderr)
        self.assertEqual(result.stdout, STREAM)


class Stream(unittest.TestCase):
    def test_begins_with_the_header_record_and_ends_with_message_end(self):
        header = bytes([0]) + struct.pack("<iiii", 1, -1, 1, 0)
        self.assertEqual(STREAM[:17], header)
        self.assertEqual(STREAM[-1], 11)

    def test_config_text_form(self):
        # The config string is the value of the second pair: BinaryObjectString (6), its id
        # 9, then the 7-bit length 81 0D for 1,665 bytes.
        marker = bytes([6]) + struct.pack("<i", 9) + bytes([0x81, 0x0D])
        start = STREAM.index(marker) + len(marker)
        text = STREAM[start:start + 1665].decode("ascii")
        self.assertEqual(len(text.split("\r\n")), 107)
        self.assertNotIn("\t", text)
        self.assertNotIn("\n", text.replace("\r\n", ""))
        self.assertTrue(text.endswith("}"))
        config = json.loads(text)
        self.assertEqual(list(config), ["MaxSize_H", "MaxSize_W", "Repeat_Offset_X",
                                        "Repeat_Offset_Y", "Layer", "Frames"])
        self.assertEqual([f["Delay"] for f in config["Frames"]], [100] * 9 + [20, 300, 250, 250, 350])
        self.assertEqual(sum(f["Delay"] for f in config["Frames"]), 2070)

    def test_frames_stored_whole_in_ordinal_order(self):
        keys = sorted(f"{n}.png" for n in range(1, 15))
        position = 0
        for key in keys:
            with open(os.path.join(FRAMES_DIR, key), "rb") as f:
                png = f.read()
            # ArraySinglePrimitive (15): id, length, primitive type Byte (2), the bytes.
            found = STREAM.index(struct.pack("<i", len(png)) + bytes([2]) + png[:8], position)
            self.assertEqual(STREAM[found - 5], 15, key)
            self.assertEqual(STREAM[found + 5:found + 5 + len(png)], png, key)
            position = found + 5 + len(png)


class ResourceArea(unittest.TestCase):
    def test_layout(self):
        self.assertEqual(NAME, b"Brindleway_16")
        (payload_length,) = struct.unpack_from("<I", AREA, 0)
        self.assertEqual(payload_length, len(PAYLOAD))
        self.assertEqual(AREA[4:4 + payload_length], PAYLOAD)
        second = 4 + payload_length
        (name_length,) = struct.unpack_from("<I", AREA, second)
        self.assertEqual(AREA[second + 4:], NAME)
        self.assertEqual(name_length, 13)
        self.assertEqual(len(AREA), 4 + len(PAYLOAD) + 4 + 13)


if __name__ == "__main__":
    unittest.main(verbosity=2)
