"""Checks the committed frames with tools independent of ours: Python's zlib inflates each
IDAT on its own and every scanline must start with filter type 0 behind a 78 5E header, and
pngcheck must accept each file.

usage: check_frames.py FRAMES_DIR
"""

import pathlib
import struct
import subprocess
import sys
import zlib

WIDTH = HEIGHT = 300
STRIDE = 1 + 4 * WIDTH


def chunks(data):
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8].decode("latin-1")
        body = data[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length : pos + 12 + length])
        yield kind, body, crc
        pos += 12 + length


def check(path):
    problems = []
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return [f"{path.name}: not a PNG signature"]
    found = list(chunks(data))
    kinds = [kind for kind, _, _ in found]
    if kinds != ["IHDR", "gAMA", "pHYs", "IDAT", "IEND"]:
        problems.append(f"{path.name}: chunks {kinds}")
    for kind, body, crc in found:
        if zlib.crc32(kind.encode("latin-1") + body) != crc:
            problems.append(f"{path.name}: {kind} CRC mismatch")
    ihdr = dict((k, b) for k, b, _ in found).get("IHDR", b"")
    if struct.unpack(">IIBBBBB", ihdr) != (WIDTH, HEIGHT, 8, 6, 0, 0, 0):
        problems.append(f"{path.name}: IHDR {ihdr.hex()}")
    for kind, idat, _ in found:
        if kind != "IDAT":
            continue
        if idat[:2] != b"\x78\x5e":
            problems.append(f"{path.name}: zlib header {idat[:2].hex(' ')}, expected 78 5e")
        inflater = zlib.decompressobj()
        raw = inflater.decompress(idat, HEIGHT * STRIDE + 1)
        if not inflater.eof or inflater.unused_data or inflater.unconsumed_tail:
            problems.append(f"{path.name}: IDAT is not exactly one complete zlib stream")
        if len(raw) != HEIGHT * STRIDE:
            problems.append(f"{path.name}: IDAT inflates to {len(raw)} bytes, expected {HEIGHT * STRIDE}")
        for row in range(min(HEIGHT, len(raw) // STRIDE)):
            if raw[row * STRIDE] != 0:
                problems.append(f"{path.name}: scanline {row} has filter type {raw[row * STRIDE]}")
    result = subprocess.run(["pngcheck", "-v", str(path)], capture_output=True, text=True)
    if result.returncode != 0:
        problems.append(f"{path.name}: pngcheck failed:\n{result.stdout}{result.stderr}")
    return problems


def main():
    folder = pathlib.Path(sys.argv[1])
    frames = [folder / f"{n}.png" for n in range(1, 15)]
    problems = []
    for frame in frames:
        if not frame.is_file():
            problems.append(f"{frame} is missing")
            continue
        problems += check(frame)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(frames)} frames: stored form confirmed by zlib and pngcheck")
    return 0


if __name__ == "__main__":
    sys.exit(main())
