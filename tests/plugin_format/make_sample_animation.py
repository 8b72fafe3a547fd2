#!/usr/bin/env python3
"""Writes a small second animation's assets folder, unlike the built-in one in every
field a plug-in carries: its own name, version, size, layer, repeat offsets, delays and
maker (identity.json), three frames of 24 x 16 drawn here as plain 8-bit RGBA PNGs.

    make_sample_animation.py OUTPUT_DIR

The folder is made at configure time, so that add_animation_plugin can read its
name.txt; the same folder comes out every time.
"""

import json
import os
import struct
import sys
import zlib

NAME = "Quill_Sample"
VERSION = "2.3.0.7"
WIDTH, HEIGHT = 24, 16
DELAYS = [40, 80, 120]
IDENTITY = {
    "CompanyName": "Example Studio",
    "LegalCopyright": "Copyright (C) 2026 Example Studio",
    "FileDescription": "A sample animation",
}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(frame):
    rows = b""
    for y in range(HEIGHT):
        row = b"\0"
        for x in range(WIDTH):
            inside = (x - 4 * frame) % WIDTH < 8
            row += bytes((40 * frame, 200, 255 - y * 8, 255)) if inside else b"\0\0\0\0"
        rows += row
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


def main():
    folder = sys.argv[1]
    config = {"MaxSize_H": HEIGHT, "MaxSize_W": WIDTH, "Repeat_Offset_X": 5, "Repeat_Offset_Y": -3,
              "Layer": 2,
              "Frames": [{"Frame": n, "Image": f"{n}.png", "X": n, "Y": 0, "Delay": delay}
                         for n, delay in enumerate(DELAYS, 1)]}
    write(os.path.join(folder, "name.txt"), NAME.encode())
    write(os.path.join(folder, "version.txt"), VERSION.encode())
    write(os.path.join(folder, "config.json"), json.dumps(config, indent=2).encode())
    write(os.path.join(folder, "identity.json"), json.dumps(IDENTITY, indent=2).encode())
    for n in range(1, len(DELAYS) + 1):
        write(os.path.join(folder, "frames", f"{n}.png"), png(n))


if __name__ == "__main__":
    main()
