#!/usr/bin/env python3
"""The velmara package as a host meets it, run inside a virtual environment that has the
wheel installed (check_python_binding.py makes it).

    python_binding_checks.py with|without PLUGIN EXPECTED_DIR PNG_DIR DAMAGED NOT_A_PLUGIN

"with": numpy and Pillow are importable and checked; "without": they must not be, and
what needs them says so. EXPECTED_DIR holds what the plug-in's assets say
(bindings_support.expected_animation); each bitmap's PNG bytes are written into PNG_DIR
for the caller to decode with ImageMagick.
"""

import json
import os
import pickle
import sys
import typing
import unittest

import velmara

MODE, PLUGIN, EXPECTED, PNG_DIR, DAMAGED, NOT_A_PLUGIN = sys.argv[1:7]
del sys.argv[1:7]
WITH_EXTRAS = MODE == "with"

with open(os.path.join(EXPECTED, "animation.json"), encoding="utf-8") as _file:
    ASSETS = json.load(_file)
CONFIG = ASSETS["config"]
FRAMES = sorted(CONFIG["Frames"], key=lambda frame: frame["Frame"])


def expected_rgba(key):
    with open(os.path.join(EXPECTED, key + ".rgba"), "rb") as file:
        return file.read()


class Reading(unittest.TestCase):
    def setUp(self):
        self.assertEqual(velmara.live_handle_count(), 0)

    def tearDown(self):
        self.assertEqual(velmara.live_handle_count(), 0)

    def test_name_version_and_animation_are_the_assets(self):
        with velmara.Plugin(PLUGIN) as plugin, plugin.images() as images:
            self.assertEqual(plugin.name, ASSETS["name"])
            self.assertEqual(images.version, ASSETS["version"])
            self.assertEqual(json.loads(images.config), CONFIG)
            self.assertEqual(images.keys(), ["version", "config", "bitmaps"])
            animation = images.animation
            self.assertEqual((animation.max_width, animation.max_height, animation.layer, animation.repeat_x,
                              animation.repeat_y),
                             (CONFIG["MaxSize_W"], CONFIG["MaxSize_H"], CONFIG["Layer"],
                              CONFIG["Repeat_Offset_X"], CONFIG["Repeat_Offset_Y"]))
            self.assertEqual([(f.frame, f.image, f.x, f.y, f.delay) for f in animation.frames],
                             [(f["Frame"], f["Image"], f["X"], f["Y"], f["Delay"]) for f in FRAMES])
            self.assertEqual(animation.total_delay, sum(f["Delay"] for f in FRAMES))
            self.assertIs(images.animation, animation)  # parsed once per set
            for frame in animation.frames:
                self.assertEqual(images.bitmaps[frame.bitmap_index].key, frame.image)

    def test_pixels_equal_the_stored_frames(self):
        os.makedirs(PNG_DIR, exist_ok=True)
        with velmara.Plugin(PLUGIN) as plugin, plugin.images() as images:
            bitmaps = images.bitmaps
            self.assertEqual(len(bitmaps), len(FRAMES))
            self.assertEqual(sorted(bitmaps.keys()), sorted(f["Image"] for f in FRAMES))
            for index, bitmap in enumerate(bitmaps):
                with self.subTest(bitmap=bitmap.key):
                    expected = expected_rgba(bitmap.key)
                    self.assertIs(bitmaps[bitmap.key], bitmap)
                    self.assertIs(bitmaps[index - len(bitmaps)], bitmap)
                    self.assertIn(bitmap.key, bitmaps)
                    self.assertEqual((bitmap.width, bitmap.height), (CONFIG["MaxSize_W"], CONFIG["MaxSize_H"]))
                    view = bitmap.rgba
                    self.assertIsInstance(view, memoryview)
                    self.assertTrue(view.readonly)
                    self.assertEqual((view.format, view.nbytes), ("B", bitmap.width * bitmap.height * 4))
                    self.assertEqual(view, expected)
                    self.assertEqual(bitmap.to_bytes(), expected)
                    x, y = bitmap.width - 1, bitmap.height // 2
                    at = (y * bitmap.width + x) * 4
                    self.assertEqual(bitmap.pixel(x, y), tuple(expected[at:at + 4]))
                    with self.assertRaises(TypeError):
                        view[0] = 1
                    self.assertEqual(bytes(bitmap.png[:8]), b"\x89PNG\r\n\x1a\n")
                    with open(os.path.join(PNG_DIR, bitmap.key), "wb") as file:
                        file.write(bitmap.to_png())

    def test_a_set_outlives_its_plugin(self):
        plugin = velmara.Plugin(PLUGIN)
        images = plugin.images()
        self.assertEqual(repr(plugin), f"<velmara.Plugin {plugin.path}>")
        plugin.close()
        self.assertEqual(repr(plugin), f"<velmara.Plugin {plugin.path} (closed)>")
        plugin.close()  # a second close does nothing
        key = FRAMES[0]["Image"]
        self.assertEqual(images.bitmaps[key].to_bytes(), expected_rgba(key))
        images.close()
        with self.assertRaisesRegex(ValueError, "is closed"):
            plugin.images()

    def test_every_images_call_is_a_set_of_its_own(self):
        with velmara.Plugin(PLUGIN) as plugin:
            with plugin.images() as first, plugin.images() as second:
                self.assertEqual(velmara.live_handle_count(), 2)
                self.assertEqual(first.bitmaps[0].to_bytes(), second.bitmaps[0].to_bytes())
                first.close()
                self.assertEqual(velmara.live_handle_count(), 1)
                self.assertEqual(second.version, ASSETS["version"])


class Closing(unittest.TestCase):
    def test_views_and_reads_after_close_raise_instead_of_reading_freed_memory(self):
        with velmara.Plugin(PLUGIN) as plugin:
            images = plugin.images()
            bitmap = images.bitmaps[0]
            rgba, png = bitmap.rgba, bitmap.png
            images.close()
            images.close()  # a second close does nothing
            self.assertTrue(images.closed)
            self.assertEqual(velmara.live_handle_count(), 0)
            for name, use in [("rgba[0]", lambda: rgba[0]), ("bytes(rgba)", lambda: bytes(rgba)),
                              ("png[0]", lambda: png[0]), ("len(png)", lambda: len(png)),
                              ("bitmap.rgba", lambda: bitmap.rgba), ("bitmap.to_bytes()", bitmap.to_bytes),
                              ("bitmap.to_png()", bitmap.to_png), ("images.version", lambda: images.version),
                              ("images.animation", lambda: images.animation),
                              ("images.bitmaps", lambda: images.bitmaps), ("images.keys()", images.keys)]:
                with self.subTest(use=name):
                    with self.assertRaises(ValueError):
                        use()

    def test_a_slice_taken_before_close_keeps_the_pixels_alive(self):
        with velmara.Plugin(PLUGIN) as plugin:
            with plugin.images() as images:
                bitmap = images.bitmaps[0]
                head = bitmap.rgba[:16]
            self.assertEqual(velmara.live_handle_count(), 1)  # the slice holds the memory
            self.assertEqual(bytes(head), expected_rgba(bitmap.key)[:16])
            del head
            self.assertEqual(velmara.live_handle_count(), 0)


class Failures(unittest.TestCase):
    def test_a_damaged_payload_raises_velmara_error_with_its_status(self):
        with velmara.Plugin(DAMAGED) as plugin:
            self.assertEqual(plugin.name, "Brindleway_16")  # a copy of the built-in one: its name is intact
            with self.assertRaises(velmara.VelmaraError) as caught:
                plugin.images()
        error = caught.exception
        self.assertIsInstance(error.status, velmara.Status)
        self.assertIn(error.status, (velmara.Status.CONTAINER_DAMAGED, velmara.Status.RECORDS_DAMAGED))
        self.assertIn("GetImages", error.call)
        self.assertIn("DllTemplate.Images.lzma", error.message)
        self.assertIn(error.message, str(error))
        self.assertIn("CONTAINER_DAMAGED" if error.status == velmara.Status.CONTAINER_DAMAGED else "RECORDS_DAMAGED",
                      repr(error))
        copy = pickle.loads(pickle.dumps(error))  # whole across processes (multiprocessing)
        self.assertEqual((type(copy), copy.call, copy.status, copy.status_text, copy.message, str(copy)),
                         (velmara.VelmaraError, error.call, error.status, error.status_text, error.message, str(error)))
        self.assertIsInstance(copy.status, velmara.Status)
        self.assertEqual(velmara.live_handle_count(), 0)

    def test_what_is_not_a_plugin_is_refused(self):
        cases = [(NOT_A_PLUGIN, OSError, "has no export GetName"),
                 (os.path.join(PNG_DIR, "absent.so"), OSError, "absent.so")]
        for path, error, words in cases:
            with self.subTest(path=os.path.basename(path)):
                with self.assertRaisesRegex(error, words):
                    velmara.Plugin(path)

    def test_lookups_that_miss_say_so(self):
        with velmara.Plugin(PLUGIN) as plugin, plugin.images() as images:
            bitmaps = images.bitmaps
            for which, error in [("no such.png", KeyError), (len(bitmaps), IndexError),
                                 (-len(bitmaps) - 1, IndexError), (1.5, TypeError)]:
                with self.subTest(which=which):
                    with self.assertRaises(error):
                        bitmaps[which]
            self.assertIsNone(bitmaps.get("no such.png"))
            self.assertNotIn("no such.png", bitmaps)
            with self.assertRaises(IndexError):
                bitmaps[0].pixel(bitmaps[0].width, 0)


class Package(unittest.TestCase):
    def test_versions_and_type_hints(self):
        self.assertEqual(velmara.__version__, velmara.library_version())
        self.assertEqual(velmara.abi_version()[0], 1)
        package = os.path.dirname(velmara.__file__)
        self.assertTrue(os.path.isfile(os.path.join(package, "py.typed")))
        self.assertIn(os.sep + "site-packages" + os.sep, package)  # the installed wheel, not a source tree
        self.assertIs(typing.get_type_hints(velmara.Plugin.images)["return"], velmara.ImageSet)
        self.assertIs(typing.get_type_hints(velmara.ImageSet.animation.fget)["return"], velmara.Animation)


@unittest.skipUnless(WITH_EXTRAS, "numpy and Pillow are checked in the environment that has them")
class NumpyAndPillow(unittest.TestCase):
    def test_numpy_sees_height_by_width_by_4_without_a_copy(self):
        import numpy
        with velmara.Plugin(PLUGIN) as plugin, plugin.images() as images:
            for bitmap in images.bitmaps:
                with self.subTest(bitmap=bitmap.key):
                    array = numpy.asarray(bitmap)
                    self.assertEqual((array.shape, array.dtype), ((bitmap.height, bitmap.width, 4), numpy.uint8))
                    self.assertFalse(array.flags.writeable)
                    self.assertEqual(array.tobytes(), expected_rgba(bitmap.key))
                    self.assertTrue(numpy.shares_memory(array, numpy.asarray(bitmap.rgba)))
                    self.assertEqual(numpy.asarray(bitmap, dtype=numpy.float32).dtype, numpy.float32)

    def test_an_array_keeps_its_pixels_alive_after_close(self):
        import numpy
        with velmara.Plugin(PLUGIN) as plugin:
            with plugin.images() as images:
                bitmap = images.bitmaps[0]
                array = numpy.asarray(bitmap)
            self.assertEqual(velmara.live_handle_count(), 1)
            self.assertEqual(array.tobytes(), expected_rgba(bitmap.key))
            with self.assertRaises(ValueError):
                numpy.asarray(bitmap)  # the set is closed: no new array
            del array
            self.assertEqual(velmara.live_handle_count(), 0)

    def test_pillow_image_is_rgba_and_equal(self):
        from PIL import Image
        with velmara.Plugin(PLUGIN) as plugin, plugin.images() as images:
            bitmap = images.bitmaps[0]
            image = bitmap.to_pil()
        self.assertIsInstance(image, Image.Image)
        self.assertEqual((image.mode, image.size), ("RGBA", (bitmap.width, bitmap.height)))
        self.assertEqual(image.tobytes(), expected_rgba(bitmap.key))  # a copy: valid after close


@unittest.skipIf(WITH_EXTRAS, "the environment without numpy and Pillow checks their absence")
class WithoutNumpyAndPillow(unittest.TestCase):
    def test_the_package_works_and_says_what_is_missing(self):
        for module in ("numpy", "PIL"):
            with self.subTest(module=module):
                with self.assertRaises(ImportError):
                    __import__(module)
        with velmara.Plugin(PLUGIN) as plugin, plugin.images() as images:
            bitmap = images.bitmaps[0]
            self.assertEqual(bitmap.to_bytes(), expected_rgba(bitmap.key))
            with self.assertRaisesRegex(ImportError, "PIL"):
                bitmap.to_pil()


if __name__ == "__main__":
    unittest.main()
