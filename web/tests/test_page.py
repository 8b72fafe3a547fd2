"""The page in Debian's headless Chromium, against the native quillora built for this
machine in the same build (native-tools/): what the page answers through window.quillora
and through its real file inputs equals what the program answers for the same file.

Run by ctest (web/tests/CMakeLists.txt) with QUILLORA_WEB_BUILD set to the web build's
folder; each TestCase class is one ctest test."""

import base64
import functools
import http.server
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile
import zlib

from browser import Browser, BrowserError

BUILD = pathlib.Path(os.environ.get("QUILLORA_WEB_BUILD", "build/web")).resolve()
SOURCE = pathlib.Path(__file__).resolve().parents[2]
PAGE = BUILD / "quillora.html"
TOOLS = BUILD / "native-tools"
QUILLORA = TOOLS / "host" / "quillora"
TEMPLATE_SO = TOOLS / "host" / "quillora_template.so"
TEMPLATE_DLL = BUILD / "native-tools" / "host" / "quillora_template.dll"
PLUGIN_SO = TOOLS / "plugins" / "Brindleway_16.so"
ASSETS = SOURCE / "assets" / "Brindleway_16"

# Helpers put into the page once it is open: bytes in and out as base64.
HELPERS = """
window.fromBase64 = (text) => { const s = atob(text); const u = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i += 1) u[i] = s.charCodeAt(i); return u; };
window.toBase64 = (bytes) => { let s = ""; for (let i = 0; i < bytes.length; i += 0x8000)
  s += String.fromCharCode(...bytes.subarray(i, i + 0x8000)); return btoa(s); };
"""


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def run_quillora(*args, cwd, check=True):
    result = subprocess.run([str(QUILLORA), *map(str, args)], cwd=cwd, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"quillora {' '.join(map(str, args))}: {result.returncode} {result.stderr}")
    return result


def native_error(*args, cwd) -> str:
    """The message the program prints for a failure, without its "quillora: " prefix."""
    result = run_quillora(*args, cwd=cwd, check=False)
    assert result.returncode != 0, f"quillora {args} succeeded"
    return result.stderr.strip().removeprefix("quillora: ")


def frames_and_delays():
    config = json.loads((ASSETS / "config.json").read_text())
    return [((ASSETS / "frames" / frame["Image"]).read_bytes(), frame["Delay"]) for frame in config["Frames"]]


def write_assets(folder: pathlib.Path, name: str, version: str, frames) -> None:
    """The assets folder that the page's pack makes of these frames (web_jobs.h)."""
    (folder / "frames").mkdir(parents=True)
    (folder / "name.txt").write_text(name)
    (folder / "version.txt").write_text(version)
    width, height = int.from_bytes(frames[0][0][16:20], "big"), int.from_bytes(frames[0][0][20:24], "big")
    config = {"MaxSize_W": width, "MaxSize_H": height, "Repeat_Offset_X": 0, "Repeat_Offset_Y": 0, "Layer": 0,
              "Frames": [{"Frame": i + 1, "Image": f"{i + 1}.png", "X": 0, "Y": 0, "Delay": delay}
                         for i, (_, delay) in enumerate(frames)]}
    (folder / "config.json").write_text(json.dumps(config))
    for index, (png, _) in enumerate(frames):
        (folder / "frames" / f"{index + 1}.png").write_bytes(png)


def unfilter(raw: bytes, width: int, height: int, channels: int) -> bytes:
    """PNG rows after zlib, filters undone (8-bit samples)."""
    stride = width * channels
    out = bytearray()
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind, row = raw[at], bytearray(raw[at + 1: at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        out += row
        previous = row
    return bytes(out)


def apng_frames(data: bytes):
    """Every frame of an APNG whose frames cover the canvas (as the exporter writes them),
    decoded with Python's zlib: RGBA 8-bit only, which is all the exporter writes."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, frames, current, width, height = 8, [], None, 0, 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8:10] == bytes([8, 6]), "RGBA 8-bit expected"
        elif kind == b"fcTL":
            assert (int.from_bytes(body[4:8], "big"), int.from_bytes(body[8:12], "big")) == (width, height)
            if current is not None:
                frames.append(current)
            current = b""
        elif kind == b"IDAT" and current is not None:
            current += body
        elif kind == b"fdAT":
            current += body[4:]
    frames.append(current)
    return [unfilter(zlib.decompress(frame), width, height, 4) for frame in frames]


def webp_frames(path: pathlib.Path, work: pathlib.Path):
    """Every frame of an animated WebP rebuilt on its canvas from libwebp's own tools:
    webpmux's frame table and each frame taken out and decoded by dwebp (as PAM)."""
    info = subprocess.run(["webpmux", "-info", str(path)], check=True, capture_output=True, text=True).stdout
    width, height = map(int, re.search(r"Canvas size: (\d+) x (\d+)", info).groups())
    rows = [line.split() for line in info.splitlines() if re.match(r"\s*\d+:", line)]
    canvas, frames = bytearray(width * height * 4), []
    for index, row in enumerate(rows):
        frame_width, frame_height, x0, y0 = (int(row[i]) for i in (1, 2, 4, 5))
        dispose, blend = row[7], row[8]
        assert blend == "no", "the exporter replaces, it does not blend"
        piece = work / f"webp-{path.stem}-{index + 1}"
        subprocess.run(["webpmux", "-get", "frame", str(index + 1), str(path), "-o", f"{piece}.webp"],
                       check=True, capture_output=True)
        subprocess.run(["dwebp", f"{piece}.webp", "-quiet", "-pam", "-o", f"{piece}.pam"], check=True)
        pam = pathlib.Path(f"{piece}.pam").read_bytes()
        pixels = pam[pam.index(b"ENDHDR\n") + 7:]
        for y in range(frame_height):
            at = ((y0 + y) * width + x0) * 4
            canvas[at:at + frame_width * 4] = pixels[y * frame_width * 4:(y + 1) * frame_width * 4]
        frames.append(bytes(canvas))
        if dispose == "background":
            for y in range(frame_height):
                at = ((y0 + y) * width + x0) * 4
                canvas[at:at + frame_width * 4] = bytes(frame_width * 4)
    return frames


def rgba_frames(path: pathlib.Path, work: pathlib.Path):
    """Every frame of an animation as ImageMagick decodes it, composed on the canvas."""
    out = work / f"decoded-{path.name}"
    out.mkdir()
    source = f"apng:{path}" if path.suffix == ".apng" else str(path)
    subprocess.run(["convert", source, "-coalesce", "-depth", "8", str(out / "%03d.rgba")], check=True,
                   capture_output=True)
    return [frame.read_bytes() for frame in sorted(out.iterdir())]


class PageTest(unittest.TestCase):
    url = None  # set by each class: the page's address

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="quillora-web-test-"))
        shutil.copy(PLUGIN_SO, cls.work / "Brindleway_16.so")
        run_quillora("pack", ASSETS, "-o", "Brindleway_16.dll", "--template", TEMPLATE_DLL, "--quiet", cwd=cls.work)
        cls.browser = Browser()
        cls.browser.open(cls.page_url())
        cls.browser.evaluate(HELPERS)
        cls.browser.evaluate("quillora.ready")

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def page_url(cls):
        return PAGE.as_uri()

    def call(self, expression: str):
        return self.browser.evaluate(f"(async () => {{ {expression} }})()")

    def put(self, name: str, data: bytes) -> None:
        self.browser.evaluate(f"window[{json.dumps(name)}] = fromBase64({json.dumps(b64(data))}); 0")

    def bytes_of(self, expression: str) -> bytes:
        return base64.b64decode(self.call(f"return toBase64(await ({expression}));"))

    def page_error(self, expression: str) -> str:
        with self.assertRaises(BrowserError) as caught:
            self.call(f"return await ({expression});")
        message = str(caught.exception)
        return message.removeprefix("in the page: Error: ").split("\n    at ")[0]


class ApiFromFile(PageTest):
    """window.quillora from file://: inspect and verify against info --json and verify --json."""

    def test_inspect_and_verify_equal_the_program(self):
        for name in ("Brindleway_16.so", "Brindleway_16.dll"):
            with self.subTest(name):
                self.put("plugin", (self.work / name).read_bytes())
                info = self.call(f"return await quillora.inspect(plugin, {json.dumps(name)});")
                self.assertEqual(info, json.loads(run_quillora("info", name, "--json", cwd=self.work).stdout))
                report = self.call(f"return await quillora.verify(plugin, {json.dumps(name)});")
                native = json.loads(run_quillora("verify", name, "--json", cwd=self.work).stdout)
                self.assertEqual(report, native)
                self.assertEqual(report["result"], "pass")

    def test_damaged_files_give_the_programs_message(self):
        whole = (self.work / "Brindleway_16.so").read_bytes()
        area = whole.find(bytes([0x5D, 0, 0, 0x80, 0]))  # the payload's LZMA header: properties, 8 MiB
        self.assertGreater(area, 0)
        cases = [
            ("empty", b""),
            ("truncated", whole[: len(whole) // 3]),
            ("not a module", b"MZ" + bytes(200)),
            ("payload damaged", whole[: area + 4000] + bytes(64) + whole[area + 4064:]),
        ]
        for label, data in cases:
            with self.subTest(label):
                (self.work / "damaged.so").write_bytes(data)
                self.put("damaged", data)
                self.assertEqual(self.page_error("quillora.inspect(damaged, 'damaged.so')"),
                                 native_error("info", "damaged.so", "--json", cwd=self.work))
                verify = run_quillora("verify", "damaged.so", "--json", cwd=self.work, check=False)
                if verify.returncode == 2:  # the file cannot be read at all
                    message = self.page_error("quillora.verify(damaged, 'damaged.so')")
                    self.assertEqual(message, verify.stderr.strip().removeprefix("quillora: "))
                else:
                    report = self.call("return await quillora.verify(damaged, 'damaged.so');")
                    self.assertEqual(report, json.loads(verify.stdout))
                    self.assertEqual(report["result"], "fail")

    def test_arguments_are_checked(self):
        self.assertIn("Uint8Array", self.page_error("quillora.inspect('text')"))
        self.put("plugin", (self.work / "Brindleway_16.so").read_bytes())
        self.assertIn('"gif", "webp", "apng" or "png"', self.page_error("quillora.exportAnimation(plugin, 'bmp')"))
        self.assertIn('"dll" or "so"', self.page_error("quillora.pack({name: 'A', kind: 'exe', frames: []})"))

    def test_a_job_past_its_time_limit_is_stopped_and_the_next_one_runs(self):
        self.put("plugin", (self.work / "Brindleway_16.so").read_bytes())
        message = self.page_error("quillora.exportAnimation(plugin, 'webp', {timeLimit: 0.02})")
        self.assertIn("stopped after 0.02 s", message)
        info = self.call("return await quillora.inspect(plugin, 'Brindleway_16.so');")
        self.assertEqual(info["name"], "Brindleway_16")


class ExportFromFile(PageTest):
    """exportAnimation gives the program's files, and they decode to the same pixels."""

    def test_exports_equal_the_programs(self):
        self.put("plugin", (self.work / "Brindleway_16.so").read_bytes())
        run_quillora("export", "Brindleway_16.so", "-o", "frames/", cwd=self.work)
        canvas = [subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], check=True,
                                 capture_output=True).stdout
                  for path in sorted((self.work / "frames").iterdir())]
        self.assertEqual(len(canvas), 14)
        for format, extension in (("apng", "apng"), ("gif", "gif"), ("webp", "webp")):
            with self.subTest(format):
                page = self.bytes_of(f"quillora.exportAnimation(plugin, {json.dumps(format)})")
                (self.work / f"page.{extension}").write_bytes(page)
                run_quillora("export", "Brindleway_16.so", "-o", f"native.{extension}", cwd=self.work)
                native = (self.work / f"native.{extension}").read_bytes()
                self.assertEqual(page, native)
                # Decoded by independent decoders: Python's zlib for APNG (ImageMagick reads
                # it through a video delegate this machine lacks), libwebp's webpmux and
                # dwebp for WebP (ImageMagick blends frames the file says to replace),
                # ImageMagick for GIF.
                if format == "apng":
                    decoded = apng_frames(page)
                elif format == "webp":
                    decoded = webp_frames(self.work / "page.webp", self.work)
                else:
                    decoded = rgba_frames(self.work / f"page.{extension}", self.work)
                self.assertEqual(len(decoded), 14)
                if format == "gif":  # a palette and dithered alpha: the program's file, decoded, is the reference
                    native_decoded = self.work / "native-decoded"
                    native_decoded.mkdir()
                    self.assertEqual(decoded, rgba_frames(self.work / f"native.{extension}", native_decoded))
                else:
                    for index, (got, expected) in enumerate(zip(decoded, canvas)):
                        self.assertEqual(got, expected, f"frame {index + 1}")
        archive = self.work / "frames.zip"
        archive.write_bytes(self.bytes_of("quillora.exportAnimation(plugin, 'png')"))
        subprocess.run(["7zz", "t", str(archive)], check=True, capture_output=True)
        with zipfile.ZipFile(archive) as zip_file:
            self.assertEqual(zip_file.namelist(), sorted(path.name for path in (self.work / "frames").iterdir()))
            for name in zip_file.namelist():
                self.assertEqual(zip_file.read(name), (self.work / "frames" / name).read_bytes(), name)


class PackFromFile(PageTest):
    """pack gives the bytes that `quillora pack` writes for the same frames."""

    def pack(self, frames, name="Brindleway_16", version="1.0.4.0", kind="so"):
        self.put("frames", b"".join(png for png, _ in frames))
        sizes = [len(png) for png, _ in frames]
        delays = [delay for _, delay in frames]
        return self.bytes_of(
            f"(() => {{ let at = 0; const sizes = {json.dumps(sizes)}, delays = {json.dumps(delays)};"
            f" return quillora.pack({{name: {json.dumps(name)}, animationVersion: {json.dumps(version)},"
            f" kind: {json.dumps(kind)}, frames: sizes.map((size, i) => ({{bytes: frames.slice(at, at += size),"
            f" delay: delays[i]}}))}}); }})()")

    def native_pictures(self, frames, label):
        """The frames as files 1.png, 2.png, ... in a folder of their own, and the arguments
        that give `quillora pack` them with their delays, as the page's pack does."""
        folder = self.work / label
        (folder / "out").mkdir(parents=True)
        for index, (png, _) in enumerate(frames):
            (folder / f"{index + 1}.png").write_bytes(png)
        inputs = [f"{index + 1}.png" for index in range(len(frames))]
        return folder, [*inputs, "--delays", ",".join(str(delay) for _, delay in frames)]

    def native_pack(self, frames, name, version, kind, label):
        folder, pictures = self.native_pictures(frames, label)
        template = TEMPLATE_SO if kind == "so" else TEMPLATE_DLL
        run_quillora("pack", *pictures, "-o", "out/", "--kind", kind, "--name", name,
                     "--animation-version", version, "--template", template, "--quiet", cwd=folder)
        (written,) = (folder / "out").iterdir()
        return written.read_bytes()

    def test_pack_equals_the_program(self):
        stored = frames_and_delays()
        converted = self.work / "rgb"
        converted.mkdir()
        other_forms = []
        for index, (png, delay) in enumerate(stored[:5]):
            (converted / "in.png").write_bytes(png)
            # 8-bit RGB with a 16-bit sibling: forms the packer converts
            kind = "PNG24" if index % 2 == 0 else "PNG64"
            subprocess.run(["convert", str(converted / "in.png"), "-background", "white", "-alpha", "remove",
                            f"{kind}:{converted / 'out.png'}"], check=True)
            other_forms.append(((converted / "out.png").read_bytes(), 40 + index))
        cases = [
            ("built-in frames, so", stored, "Brindleway_16", "1.0.4.0", "so"),
            ("built-in frames, dll", stored, "Brindleway_16", "1.0.4.0", "dll"),
            ("converted frames, dll", other_forms, "Converted-1.x", "2.3.4.5", "dll"),
            ("one frame, so", stored[3:4], "One", "0.0.0.1", "so"),
            # folded as quillora pack --name folds it
            ("a name that folds, so", stored[:2], "Walk \u00fcn", "1.0.0.0", "so"),
        ]
        for label, frames, name, version, kind in cases:
            with self.subTest(label):
                page = self.pack(frames, name, version, kind)
                self.assertEqual(page, self.native_pack(frames, name, version, kind, label.replace(" ", "_").replace(",", "")))
                # and the page reads back what it made
                self.put("made", page)
                info = self.call(f"return await quillora.inspect(made, 'made.{kind}');")
                self.assertEqual((info["version"], len(info["frames"])), (version, len(frames)))

    def test_bad_frames_give_the_programs_messages(self):
        stored = frames_and_delays()
        small = self.work / "small.png"
        subprocess.run(["convert", "-size", "20x10", "xc:red", f"PNG32:{small}"], check=True)
        cases = [
            ("a frame of another size", [stored[0], (small.read_bytes(), 100)], "Sizes", "1.0.0.0"),
            ("a bad version", stored[:1], "Fine", "1.0"),
            ("a delay past an hour", [(stored[0][0], 3_600_001)], "Long", "1.0.0.0"),
            ("a damaged second frame", [stored[0], (stored[1][0][:300], 100)], "Cut", "1.0.0.0"),
        ]
        for label, frames, name, version in cases:
            with self.subTest(label):
                folder, pictures = self.native_pictures(frames, label.replace(" ", "_"))
                native = native_error("pack", *pictures, "-o", "out/", "--kind", "so", "--name", name,
                                      "--animation-version", version, "--template", TEMPLATE_SO, "--quiet",
                                      cwd=folder)
                if label == "a delay past an hour":
                    self.assertIn("3,600,000", self.page_error(
                        f"quillora.pack({{name: 'Long', frames: [{{bytes: new Uint8Array(8), delay: 3600001}}]}})"))
                    continue
                self.put("frames", b"".join(png for png, _ in frames))
                sizes = [len(png) for png, _ in frames]
                delays = [delay for _, delay in frames]
                message = self.page_error(
                    f"(() => {{ let at = 0; const sizes = {json.dumps(sizes)}, delays = {json.dumps(delays)};"
                    f" return quillora.pack({{name: {json.dumps(name)}, animationVersion: {json.dumps(version)},"
                    f" kind: 'so', frames: sizes.map((size, i) => ({{bytes: frames.slice(at, at += size),"
                    f" delay: delays[i]}}))}}); }})()")
                self.assertEqual(message, native)

    def test_pack_reports_its_progress(self):
        frames = frames_and_delays()
        self.put("frames", b"".join(png for png, _ in frames))
        sizes = [len(png) for png, _ in frames]
        progress = self.call(
            f"let at = 0; const sizes = {json.dumps(sizes)}; const seen = [];"
            " await quillora.pack({name: 'P', kind: 'so', frames: sizes.map((size) =>"
            " ({bytes: frames.slice(at, at += size), delay: 100})),"
            " onProgress: ({stage, done, total}) => seen.push([stage, done, total])});"
            " return seen;")
        stages = [stage for stage, _, _ in progress]
        self.assertEqual(stages[:14], ["frames"] * 14)
        self.assertEqual([done for _, done, _ in progress[:14]], list(range(1, 15)))
        compress = [(done, total) for stage, done, total in progress if stage == "compress"]
        self.assertGreater(len(compress), 1)
        self.assertEqual([done for done, _ in compress], sorted(done for done, _ in compress))
        self.assertTrue(all(0 < done <= total for done, total in compress), compress)

    def test_hostile_animations_give_the_importers_messages(self):
        def gif(width, height, frames=b""):
            return (b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little") + bytes([0, 0, 0])
                    + frames + b";")
        image = b"\x2c" + bytes(4) + (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + b"\x00"
        cases = [
            ("a canvas past the limits", gif(65535, 65535)),
            ("no frames", gif(10, 10)),
            ("an image without its data", gif(10, 10, image)),
            ("not an animation", b"BM" + bytes(64)),
        ]
        for label, data in cases:
            with self.subTest(label):
                (self.work / "hostile.gif").write_bytes(data)
                self.put("hostile", data)
                message = self.page_error("quillora.importAnimation(hostile)")
                native = native_error("import", "hostile.gif", "-o", "hostile-out", cwd=self.work)
                self.assertIn(message, native)

    def test_an_imported_animation_packs_as_import_then_pack(self):
        for extension in ("gif", "webp", "apng"):
            with self.subTest(extension):
                animation = self.work / f"walk.{extension}"
                run_quillora("export", "Brindleway_16.so", "-o", animation, cwd=self.work)
                self.put("animation", animation.read_bytes())
                page = self.bytes_of(
                    "(async () => { const imported = await quillora.importAnimation(animation);"
                    " return quillora.pack({name: 'walk', animationVersion: '1.0.0.0', kind: 'so',"
                    " frames: imported.frames}); })()")
                run_quillora("import", animation, "-o", f"walk-{extension}", "--name", "walk", cwd=self.work)
                (self.work / f"packed-{extension}").mkdir()
                run_quillora("pack", f"walk-{extension}", "-o", f"packed-{extension}/walk.so", "--template",
                             TEMPLATE_SO, "--quiet", cwd=self.work)
                self.assertEqual(page, (self.work / f"packed-{extension}" / "walk.so").read_bytes())


class FileInputs(PageTest):
    """The page as a person uses it: its real file inputs, the player, the downloads."""

    def set_files(self, selector: str, paths) -> None:
        document = self.browser.call("DOM.getDocument")
        node = self.browser.call("DOM.querySelector", nodeId=document["root"]["nodeId"], selector=selector)
        self.browser.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[str(path) for path in paths])

    def wait_for(self, expression: str, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.browser.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        status = self.browser.evaluate("document.getElementById('status').textContent")
        self.fail(f"never true: {expression}; status: {status}")

    def downloaded(self, name: str, timeout=60) -> bytes:
        path = self.downloads / name
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if path.exists() and not any(p.suffix == ".crdownload" for p in self.downloads.iterdir()):
                return path.read_bytes()
            time.sleep(0.1)
        self.fail(f"{name} was not downloaded (folder: {[p.name for p in self.downloads.iterdir()]})")

    def screenshot(self, name: str):
        """The player's canvas as shown, saved beside the build for people to look at, and
        decoded to RGBA by ImageMagick."""
        box = self.browser.evaluate("(() => { const c = document.getElementById('player-canvas');"
                                    " c.scrollIntoView(); const r = c.getBoundingClientRect();"
                                    " return [r.x + scrollX + c.clientLeft, r.y + scrollY + c.clientTop, c.clientWidth, c.clientHeight]; })()")
        shot = self.browser.call("Page.captureScreenshot", format="png",
                                 clip={"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1})
        path = BUILD / "web" / "tests" / name
        path.write_bytes(base64.b64decode(shot["data"]))
        pixels = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
        return path, int(box[2]), pixels

    def test_open_play_and_download(self):
        self.downloads = self.work / "downloads"
        self.downloads.mkdir()
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=str(self.downloads))
        self.set_files("#plugin-input", [self.work / "Brindleway_16.so"])
        self.wait_for("document.getElementById('status').textContent.startsWith('Brindleway_16.so: Brindleway_16 1.0.4.0, 14 frames')")
        facts = self.browser.evaluate("document.getElementById('plugin-facts').innerText")
        self.assertIn("Brindleway_16", facts)
        self.assertIn("1.0.4.0", facts)
        rows = self.browser.evaluate("[...document.querySelectorAll('#verify-rows tbody tr')].map(r => [...r.cells].map(c => c.textContent))")
        native = json.loads(run_quillora("verify", "Brindleway_16.so", "--json", cwd=self.work).stdout)["rules"]
        self.assertEqual(rows, [[rule["id"], rule["status"], rule["where"], rule["detail"]] for rule in native])
        identity = self.browser.evaluate("document.getElementById('identity').innerText")
        self.assertIn("Brindleway_16.so", identity)

        # The animation plays: frames change on their own over the checkerboard.
        first_frame = self.wait_for("document.getElementById('player-canvas').dataset.frame")
        path, width, first = self.screenshot("player-1.png")
        self.wait_for(f"document.getElementById('player-canvas').dataset.frame !== '{first_frame}'", timeout=5)
        # The canvas has drawn the next frame; the compositor may show it a moment later.
        deadline = time.monotonic() + 3
        while True:
            _, _, second = self.screenshot("player-2.png")
            if first != second or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertTrue(first != second, "the animation does not play: two screenshots are the same")
        corner = first[:4]  # the canvas's top-left pixel: the checkerboard shows through there
        self.assertIn(corner[:3], (bytes([0xcc] * 3), bytes([0xff] * 3)))
        colours = {first[i:i + 3] for i in range(0, len(first), 4 * 7)}
        self.assertIn(bytes([0xcc] * 3), colours)
        self.assertGreater(len(colours), 20, f"{path} shows little besides the checkerboard")

        # Pause and step.
        self.browser.evaluate("document.getElementById('player-pause').click()")
        paused = self.browser.evaluate("document.getElementById('player-canvas').dataset.frame")
        time.sleep(0.4)
        self.assertEqual(self.browser.evaluate("document.getElementById('player-canvas').dataset.frame"), paused)
        self.browser.evaluate("document.getElementById('player-step').click()")
        self.assertEqual(self.browser.evaluate("document.getElementById('player-canvas').dataset.frame"),
                         str(int(paused) % 14 + 1))

        # A download through the page's button is the program's export.
        self.browser.evaluate("document.querySelector('[data-export=apng]').click()")
        run_quillora("export", "Brindleway_16.so", "-o", "native.apng", cwd=self.work)
        self.assertEqual(self.downloaded("Brindleway_16.apng"), (self.work / "native.apng").read_bytes())

        # A damaged file says what is wrong.
        (self.work / "broken.so").write_bytes(b"\x7fELF" + bytes(100))
        self.set_files("#plugin-input", [self.work / "broken.so"])
        message = native_error("info", "broken.so", cwd=self.work)
        self.wait_for(f"document.getElementById('status').textContent === {json.dumps('broken.so: ' + message)}")

    def test_make_a_plugin_from_dropped_frames(self):
        self.downloads = self.work / "made"
        self.downloads.mkdir()
        self.browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=str(self.downloads))
        stored = frames_and_delays()
        # Names that sort naturally, not as text: f2 before f10.
        named = self.work / "named"
        named.mkdir()
        for index, (png, _) in enumerate(stored):
            (named / f"f{index + 1}.png").write_bytes(png)
        self.set_files("#frames-input", sorted(named.iterdir()))
        self.wait_for("!document.getElementById('pack-form').hidden")
        files = self.browser.evaluate("[...document.querySelectorAll('#pack-frames tbody tr')].map(r => r.cells[1].textContent)")
        self.assertEqual(files, [f"f{index + 1}.png" for index in range(14)])
        self.browser.evaluate("""(() => {
          document.getElementById('pack-name').value = 'Walk';
          document.getElementById('pack-version').value = '1.2.3.4';
          document.getElementById('pack-kind').value = 'dll';
          document.getElementById('pack-delay-all').value = '80';
          document.getElementById('pack-delay-apply').click();
          const first = document.querySelector('#pack-frames tbody input');
          first.value = '250'; first.dispatchEvent(new Event('change'));
          document.getElementById('pack-button').click(); })()""")
        page = self.downloaded("Walk.dll")
        frames = [(png, 250 if index == 0 else 80) for index, (png, _) in enumerate(stored)]
        folder = self.work / "walk-assets"
        write_assets(folder, "Walk", "1.2.3.4", frames)
        run_quillora("pack", folder, "-o", "Walk.dll", "--template", TEMPLATE_DLL, "--quiet", cwd=self.work)
        self.assertEqual(page, (self.work / "Walk.dll").read_bytes())


class QuietServer(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, format, *args):
        QuietServer.requests.append(self.path)


class ApiFromLoopbackServer(PageTest):
    """The same page from a static server on 127.0.0.1: it works, and asks for nothing but itself."""

    @classmethod
    def setUpClass(cls):
        handler = functools.partial(QuietServer, directory=str(BUILD))
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.shutdown()
        cls.server.server_close()

    @classmethod
    def page_url(cls):
        return f"http://127.0.0.1:{cls.server.server_address[1]}/quillora.html"

    def test_inspect_verify_and_pack_from_the_server(self):
        self.put("plugin", (self.work / "Brindleway_16.so").read_bytes())
        info = self.call("return await quillora.inspect(plugin, 'Brindleway_16.so');")
        self.assertEqual(info, json.loads(run_quillora("info", "Brindleway_16.so", "--json", cwd=self.work).stdout))
        report = self.call("return await quillora.verify(plugin, 'Brindleway_16.so');")
        self.assertEqual(report, json.loads(run_quillora("verify", "Brindleway_16.so", "--json", cwd=self.work).stdout))
        apng = self.bytes_of("quillora.exportAnimation(plugin, 'apng')")
        run_quillora("export", "Brindleway_16.so", "-o", "native.apng", cwd=self.work)
        self.assertEqual(apng, (self.work / "native.apng").read_bytes())

    def test_the_page_sends_nothing(self):
        # The policy refuses every request the page's script might make, even to its own server.
        blocked = self.call("""
          const tries = [() => fetch('/quillora.html'), () => fetch('http://127.0.0.1:9/x'),
                         () => new Promise((ok, no) => { const i = new Image(); i.onload = ok; i.onerror = no; i.src = '/x.png'; })];
          const out = [];
          for (const attempt of tries) { try { await attempt(); out.push('sent'); } catch (e) { out.push('refused'); } }
          return out;""")
        self.assertEqual(blocked, ["refused"] * 3)
        self.assertEqual(QuietServer.requests, ["/quillora.html"])


if __name__ == "__main__":
    unittest.main()
