#!/usr/bin/env python3
"""`quillora info` as a script sees it: the text form, the JSON form read with Python's
json module, the drawn-pixel boxes checked against the frame PNGs decoded here with
zlib, the identity against the note as `readelf -n` shows it, and the failures (damaged
plug-ins, a file that is no plug-in, bad arguments).

usage: check_info.py QUILLORA PLUGIN FRAMES_DIR SCRATCH_DIR DAMAGED_PLUGIN...
"""

import json
import os
import re
import struct
import subprocess
import sys
import zlib

DELAYS = [100] * 9 + [20, 300, 250, 250, 350]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120)


def png_alpha_box(path):
    """(min_x, min_y, max_x, max_y) of the pixels with alpha above 0, or None."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: no PNG signature")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {6: 4, 4: 2}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}:"
                         " only 8-bit non-interlaced images with alpha are read here")
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    box = None
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + predictor) & 0xFF
            elif kind != 0:
                raise ValueError(f"{path}: row {y} has filter type {kind}")
        drawn = [x for x in range(width) if line[x * channels + channels - 1] > 0]
        if drawn:
            if box is None:
                box = [drawn[0], y, drawn[-1], y]
            else:
                box = [min(box[0], drawn[0]), box[1], max(box[2], drawn[-1]), y]
        previous = line
    return tuple(box) if box else None


def version_text(frames_dir):
    with open(os.path.join(frames_dir, os.pardir, "version.txt"), encoding="ascii") as file:
        return file.read()


def check_json(quillora, plugin, frames_dir):
    result = run(quillora, "info", plugin, "--json")
    check(result.returncode == 0, f"info --json exited {result.returncode}: {result.stderr}")
    check(result.stderr == "", f"info --json wrote to stderr: {result.stderr!r}")
    info = json.loads(result.stdout)
    check(list(info) == ["plugin", "name", "version", "max_size", "layer", "repeat_offset",
                         "bitmap_count", "total_duration_ms", "frames", "identity"],
          f"top-level keys: {list(info)}")
    check(info["plugin"] == plugin, f"plugin: {info['plugin']!r}")
    check(info["name"] == "Brindleway_16", f"name: {info['name']!r}")
    check(info["version"] == version_text(frames_dir), f"version: {info['version']!r}")
    check(info["max_size"] == {"width": 300, "height": 300}, f"max_size: {info['max_size']}")
    check(info["layer"] == 0, f"layer: {info['layer']}")
    check(info["repeat_offset"] == {"x": 0, "y": 0}, f"repeat_offset: {info['repeat_offset']}")
    check(info["bitmap_count"] == 14, f"bitmap_count: {info['bitmap_count']}")
    check(info["total_duration_ms"] == 2070, f"total: {info['total_duration_ms']}")
    frames = info["frames"]
    check(len(frames) == 14, f"{len(frames)} frames")
    check(sum(f["delay_ms"] for f in frames) == info["total_duration_ms"],
          "total is not the sum of the delays")
    for index, frame in enumerate(frames):
        number = index + 1
        where = f"frame {number}"
        check(list(frame) == ["frame", "image", "x", "y", "delay_ms", "width", "height",
                              "drawn_box"], f"{where}: keys {list(frame)}")
        check(frame["frame"] == number, f"{where}: frame {frame['frame']}")
        check(frame["image"] == f"{number}.png", f"{where}: image {frame['image']!r}")
        check((frame["x"], frame["y"]) == (0, 0), f"{where}: at {frame['x']}, {frame['y']}")
        check(frame["delay_ms"] == DELAYS[index], f"{where}: delay {frame['delay_ms']}")
        check((frame["width"], frame["height"]) == (300, 300),
              f"{where}: size {frame['width']}x{frame['height']}")
        box = frame["drawn_box"]
        check(box is not None, f"{where}: nothing drawn")
        if box is None:
            continue
        check(list(box) == ["min_x", "min_y", "max_x", "max_y"], f"{where}: box keys {list(box)}")
        check(47 <= box["min_x"] <= box["max_x"] <= 245, f"{where}: columns {box}")
        check(31 <= box["min_y"] <= box["max_y"] <= 295, f"{where}: rows {box}")
        # The same box, from the committed frame file decoded independently.
        expected = png_alpha_box(os.path.join(frames_dir, frame["image"]))
        found = (box["min_x"], box["min_y"], box["max_x"], box["max_y"])
        check(found == expected, f"{where}: drawn box {found}, the PNG file gives {expected}")
    return info


def check_text(quillora, plugin, info):
    result = run(quillora, "info", plugin)
    check(result.returncode == 0, f"info exited {result.returncode}: {result.stderr}")
    text = result.stdout
    check(re.search(r"^name +Brindleway_16$", text, re.M) is not None, "text: no name line")
    check(re.search(r"^version +" + re.escape(info["version"]) + "$", text, re.M) is not None,
          "text: no version line")
    check(re.search(r"^identity +ELF, \.note\.quillora\.identity$", text, re.M) is not None,
          "text: no identity line")
    for key, value in info["identity"]["strings"].items():
        pattern = r"^  " + re.escape(key) + (r" +" + re.escape(value) if value else "") + "$"
        check(re.search(pattern, text, re.M) is not None, f"text: no identity line for {key}")
    check(re.search(r"^max size +300 x 300$", text, re.M) is not None, "text: no max size line")
    check(re.search(r"^layer +0$", text, re.M) is not None, "text: no layer line")
    check(re.search(r"^repeat offset +x 0, y 0$", text, re.M) is not None,
          "text: no repeat offset line")
    check(text.rstrip("\n").endswith("total 2,070 ms"), "text: no total 2,070 ms at the end")
    rows = re.findall(r"^ +(\d+)  (\S+) +(-?\d+) +(-?\d+) +(\d+)  (\d+)x(\d+) +(\d+)\.\.(\d+), "
                      r"(\d+)\.\.(\d+)$", text, re.M)
    check(len(rows) == 14, f"text: {len(rows)} frame rows:\n{text}")
    for row, frame in zip(rows, info["frames"]):
        box = frame["drawn_box"] or {}
        expected = (frame["frame"], frame["image"], frame["x"], frame["y"], frame["delay_ms"],
                    frame["width"], frame["height"], box.get("min_x"), box.get("max_x"),
                    box.get("min_y"), box.get("max_y"))
        found = (int(row[0]), row[1], *map(int, row[2:]))
        check(found == expected, f"text row {found} differs from the JSON form {expected}")


def check_failure(what, args, *fragments):
    result = run(*args)
    check(result.returncode != 0, f"{what}: exit code 0")
    check(result.stdout == "", f"{what}: wrote to stdout: {result.stdout!r}")
    lines = result.stderr.splitlines()
    check(len(lines) >= 1, f"{what}: no message")
    for fragment in fragments:
        check(fragment in result.stderr, f"{what}: {fragment!r} not in {result.stderr!r}")


def readelf_identity_note(path):
    """The desc bytes of the note owned by "Quillora" in .note.quillora.identity, as
    readelf -n prints them, or None."""
    out = subprocess.run(["readelf", "-n", "--wide", path], capture_output=True, text=True,
                         check=True).stdout
    section = out.split("Displaying notes found in: .note.quillora.identity", 1)
    if len(section) < 2:
        return None
    section = section[1].split("Displaying notes found in:", 1)[0]
    match = re.search(r"^\s+Quillora\s+0x([0-9a-f]+)\s[^\n]*?\s+description data: ([0-9a-f ]+)$",
                      section, re.M)
    if match is None:
        return None
    desc = bytes.fromhex(match.group(2))
    check(len(desc) == int(match.group(1), 16), "readelf: note size and data disagree")
    return desc


def check_identity(quillora, plugin, frames_dir, info):
    """The identity that info shows is the note's content, and says what the build says."""
    identity = info["identity"]
    check(identity is not None and identity["format"] == "elf"
          and identity["source"] == ".note.quillora.identity", f"identity: {identity}")
    if not identity:
        return
    desc = readelf_identity_note(plugin)
    check(desc is not None, "readelf -n shows no Quillora note")
    if desc is not None:
        parts = desc.split(b"\0")
        check(parts[-1] == b"" and len(parts) % 2 == 1,
              f"note desc not key NUL value NUL: {desc!r}")
        pairs = [(parts[i].decode(), parts[i + 1].decode()) for i in range(0, len(parts) - 1, 2)]
        check(list(identity["strings"].items()) == pairs,
              f"identity {identity['strings']} differs from readelf's {pairs}")
    version = version_text(frames_dir)
    strings = identity["strings"]
    check(list(strings) == ["Comments", "CompanyName", "FileDescription", "FileVersion",
                            "InternalName", "LegalCopyright", "LegalTrademarks",
                            "OriginalFilename", "ProductName", "ProductVersion",
                            "Assembly Version", "Guid"], f"identity keys: {list(strings)}")
    for key in ("FileVersion", "ProductVersion", "Assembly Version"):
        check(strings.get(key) == version == info["version"],
              f"identity {key}: {strings.get(key)!r}")
    for key in ("InternalName", "OriginalFilename"):
        check(strings.get(key) == os.path.basename(plugin),
              f"identity {key}: {strings.get(key)!r}")
    check(re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
                       strings.get("Guid", "")) is not None,
          f"identity Guid: {strings.get('Guid')!r}")

    # --identity-only reads the same without loading; a file that is neither ELF nor PE
    # is a clear error.
    result = run(quillora, "info", "--identity-only", "--json", plugin)
    check(result.returncode == 0,
          f"info --identity-only exited {result.returncode}: {result.stderr}")
    if result.returncode == 0:
        alone = json.loads(result.stdout)
        check(alone == {"plugin": plugin, "identity": identity}, f"identity-only: {alone}")
    result = run(quillora, "info", "--identity-only", plugin)
    check(result.returncode == 0 and f"\n  Guid{' ' * 15}{strings.get('Guid')}\n" in result.stdout,
          f"identity-only text: {result.stdout!r}")


def main():
    quillora, plugin, frames_dir, scratch, *damaged = sys.argv[1:]
    info = check_json(quillora, plugin, frames_dir)
    check_text(quillora, plugin, info)
    check_identity(quillora, plugin, frames_dir, info)

    # From the bytes the message is Velmara's; through the loader the export's failure.
    for path in damaged:
        for form in ([], ["--json"]):
            check_failure(f"{os.path.basename(path)} {form}", [quillora, "info", path, *form],
                          f'quillora: plug-in "{path}": ', "DllTemplate.Images.")
            check_failure(f"{os.path.basename(path)} {form} --load",
                          [quillora, "info", "--load", path, *form],
                          f'quillora: plug-in "{path}": ', " failed: ")
    os.makedirs(scratch, exist_ok=True)
    text_file = os.path.join(scratch, "not_a_plugin.so")
    with open(text_file, "w") as out:
        out.write("not a shared library\n")
    for form in ([], ["--load"]):
        check_failure(f"text file {form}", [quillora, "info", *form, text_file],
                      f'quillora: plug-in "{text_file}": neither an ELF nor a PE file')
    missing = os.path.join(scratch, "missing.so")
    for form in ([], ["--load"]):
        check_failure(f"missing file {form}", [quillora, "info", *form, missing],
                      f'quillora: cannot read plug-in "{missing}": No such file or directory')
    check_failure("identity of a text file", [quillora, "info", "--identity-only", text_file],
                  f'quillora: plug-in "{text_file}": neither an ELF nor a PE file')
    check_failure("identity of a missing file", [quillora, "info", "--identity-only", missing],
                  f'quillora: cannot read plug-in "{missing}": ')
    check_failure("no plug-in argument", [quillora, "info"], "plugin")
    check_failure("no subcommand", [quillora])
    check_failure("unknown option", [quillora, "info", plugin, "--frobnicate"], "frobnicate")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
