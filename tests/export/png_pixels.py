"""PNG and APNG reading for the export checks, with Python's zlib as the inflater: 8-bit
RGB or RGBA, not interlaced, every filter type. Pixels come back as RGBA bytes."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    """(type, body) of every chunk, CRCs checked."""
    if data[:8] != SIGNATURE:
        raise ValueError("no PNG signature")
    at, found = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"chunk {kind!r} at byte {at}: CRC mismatch")
        found.append((kind.decode("ascii"), body))
        at += 12 + length
    return found


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, channels):
    """The scanlines of an inflated image, unfiltered, as RGBA bytes."""
    stride = width * channels
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + (left + previous[i]) // 2) & 255
        elif kind == 4:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                upper_left = previous[i - channels] if i >= channels else 0
                line[i] = (line[i] + _paeth(left, previous[i], upper_left)) & 255
        elif kind != 0:
            raise ValueError(f"row {y}: filter type {kind}")
        previous = line
        if channels == 4:
            out += line
        else:
            for i in range(0, stride, 3):
                out += line[i:i + 3] + b"\xff"
    return bytes(out)


def _header(found):
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", found[0][1])
    channels = {6: 4, 2: 3}.get(colour)
    if found[0][0] != "IHDR" or depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"only 8-bit RGB(A) without interlace is read here: depth {depth},"
                         f" colour type {colour}, interlace {interlace}")
    return width, height, channels


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def read_png(data):
    """(width, height, rgba) of a PNG file's bytes."""
    found = chunks(data)
    width, height, channels = _header(found)
    raw = zlib.decompress(b"".join(body for kind, body in found if kind == "IDAT"))
    return width, height, unfilter(raw, width, height, channels)


def read_apng(data):
    """(num_frames, num_plays, frames) of an APNG whose frames all cover the canvas; each
    frame is a dict with delay_num, delay_den, dispose, blend, and rgba."""
    found = chunks(data)
    width, height, channels = _header(found)
    control = [body for kind, body in found if kind == "acTL"]
    if len(control) != 1:
        raise ValueError(f"{len(control)} acTL chunks")
    num_frames, num_plays = struct.unpack(">II", control[0])
    frames, current, sequence = [], None, 0
    for kind, body in found:
        if kind == "fcTL":
            (seq, w, h, x, y, num, den, dispose, blend) = struct.unpack(">IIIIIHHBB", body)
            if seq != sequence or (w, h, x, y) != (width, height, 0, 0):
                raise ValueError(f"fcTL {seq}: {w}x{h}+{x}+{y}, expected sequence {sequence}")
            sequence += 1
            current = {"delay_num": num, "delay_den": den, "dispose": dispose, "blend": blend,
                       "data": b""}
            frames.append(current)
        elif kind == "IDAT" and current is not None:
            current["data"] += body
        elif kind == "fdAT":
            (seq,) = struct.unpack(">I", body[:4])
            if seq != sequence:
                raise ValueError(f"fdAT {seq}, expected sequence {sequence}")
            sequence += 1
            current["data"] += body[4:]
    for frame in frames:
        frame["rgba"] = unfilter(zlib.decompress(frame.pop("data")), width, height, channels)
    return num_frames, num_plays, frames
