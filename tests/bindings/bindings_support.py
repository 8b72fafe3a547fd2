"""What the binding checks share: an installed SDK prefix with three plug-ins beside its
Velmara (the built-in one, a second animation of another size packed with the prefix's
`quillora pack`, and a copy of the built-in one whose payload is damaged), and what each
animation's assets say, decoded by ImageMagick, for the checks to compare with."""

import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sdk"))
from sdk_support import pack_sample_animation, png_rgba, run  # noqa: E402

AREA_SECTION = ".quillora.resource_area"


def section(path, wanted):
    """(offset, size) of an ELF64 little-endian file's section."""
    with open(path, "rb") as file:
        data = file.read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3C)
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    names = headers[shstrndx][4]
    for header in headers:
        start = names + header[0]
        if data[start:data.index(b"\0", start)].decode() == wanted:
            return header[4], header[5]
    raise AssertionError(f"{path} has no section {wanted}")


def damaged_copy(plugin, output):
    """A copy of plugin with 64 bytes inverted 1,000 bytes into its resource area, inside
    the LZMA data of its payload: GetImages then fails, GetName still works."""
    with open(plugin, "rb") as file:
        data = bytearray(file.read())
    offset, size = section(plugin, AREA_SECTION)
    assert size > 2000, size
    for at in range(offset + 1000, offset + 1064):
        data[at] ^= 0xFF
    with open(output, "wb") as file:
        file.write(data)
    return output


def expected_animation(assets, folder):
    """Writes what the assets say into folder: animation.json (name, version, the parsed
    description), the same as lines for the C# check (animation.txt: name, version, then
    MaxSize_W MaxSize_H Layer Repeat_Offset_X Repeat_Offset_Y, then one line per frame:
    Frame Image X Y Delay) and each frame's pixels as ImageMagick decodes them
    (<key>.rgba)."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(assets, "config.json"), encoding="utf-8") as file:
        config = json.load(file)
    with open(os.path.join(assets, "name.txt"), encoding="utf-8") as file:
        name = file.read()
    with open(os.path.join(assets, "version.txt"), encoding="utf-8") as file:
        version = file.read()
    frames = sorted(config["Frames"], key=lambda frame: frame["Frame"])
    for frame in frames:
        with open(os.path.join(folder, frame["Image"] + ".rgba"), "wb") as file:
            file.write(png_rgba(os.path.join(assets, "frames", frame["Image"])))
    with open(os.path.join(folder, "animation.json"), "w", encoding="utf-8") as file:
        json.dump({"name": name, "version": version, "config": config}, file)
    lines = [name, version, " ".join(str(config[member]) for member in
                                     ("MaxSize_W", "MaxSize_H", "Layer", "Repeat_Offset_X", "Repeat_Offset_Y"))]
    lines += [f"{f['Frame']} {f['Image']} {f['X']} {f['Y']} {f['Delay']}" for f in frames]
    with open(os.path.join(folder, "animation.txt"), "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    return folder


class Prefix:
    """An installed SDK in work/prefix with the three plug-ins in its plug-in folder."""

    def __init__(self, build, source, work):
        self.root = os.path.join(work, "prefix")
        run(["cmake", "--install", build, "--prefix", self.root])
        plugins = os.path.join(self.root, "lib", "quillora", "plugins")
        builtin_assets = os.path.join(source, "assets", "Brindleway_16")
        sample_assets, sample = pack_sample_animation(source, self.root, work)
        # (plug-in, folder of what its assets say)
        self.animations = [
            (os.path.join(plugins, "Brindleway_16.so"), expected_animation(builtin_assets, os.path.join(work, "expected-builtin"))),
            (sample, expected_animation(sample_assets, os.path.join(work, "expected-sample"))),
        ]
        self.damaged = damaged_copy(self.animations[0][0], os.path.join(plugins, "Damaged.so"))
        self.velmara = os.path.join(self.root, "lib", "libVelmara.so.1")


def assert_pngs_decode_to(test, png_folder, expected_folder):
    """Each <key> PNG a check wrote into png_folder decodes, by ImageMagick, to the pixels
    of <key>.rgba in expected_folder, and every frame has one."""
    keys = sorted(name[:-len(".rgba")] for name in os.listdir(expected_folder) if name.endswith(".rgba"))
    test.assertEqual(sorted(os.listdir(png_folder)), keys)
    for key in keys:
        with test.subTest(png=key):
            with open(os.path.join(expected_folder, key + ".rgba"), "rb") as file:
                test.assertEqual(png_rgba(os.path.join(png_folder, key)), file.read())
