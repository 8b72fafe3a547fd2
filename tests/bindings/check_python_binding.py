#!/usr/bin/env python3
"""The velmara wheel as the SDK installs it: pip-installed offline into fresh virtual
environments of Debian's Python, one without numpy and Pillow and one that sees Debian's
(--system-site-packages), then used on the built-in plug-in and on a second animation of
another size; pixels and PNG files compared with ImageMagick's decoding of the assets.
Typing: the wheel's own files pass Debian's mypy in strict mode, and a host checked by
mypy against the installed wheel gets its types (py.typed).

    check_python_binding.py BUILD_DIR SOURCE_DIR [unittest names...]
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bindings_support import Prefix, assert_pngs_decode_to  # noqa: E402
from sdk_support import clean_environment, installed_wheel, run, venv_with_wheel  # noqa: E402

BUILD, SOURCE = (os.path.abspath(path) for path in sys.argv[1:3])
del sys.argv[1:3]
CHECKS = os.path.join(HERE, "python_binding_checks.py")

work = None
prefix = None


def setUpModule():
    global work, prefix
    work = tempfile.mkdtemp(prefix="quillora-python-binding-")
    prefix = Prefix(BUILD, SOURCE, work)


def tearDownModule():
    shutil.rmtree(work, ignore_errors=True)


class Environments(unittest.TestCase):
    def check_in_venv(self, mode, system_site_packages):
        python = venv_with_wheel(os.path.join(work, f"venv-{mode}"), installed_wheel(prefix.root),
                                 system_site_packages=system_site_packages)
        for plugin, expected in prefix.animations:
            with self.subTest(plugin=os.path.basename(plugin)):
                pngs = os.path.join(work, f"png-{mode}-{os.path.basename(plugin)}")
                run([python, "-B", CHECKS, mode, plugin, expected, pngs, prefix.damaged, prefix.velmara])
                assert_pngs_decode_to(self, pngs, expected)

    def test_without_numpy_and_pillow(self):
        self.check_in_venv("without", system_site_packages=False)

    def test_with_numpy_and_pillow(self):
        self.check_in_venv("with", system_site_packages=True)


class Command(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.python = venv_with_wheel(os.path.join(work, "venv-command"), installed_wheel(prefix.root))

    def test_info_prints_what_the_plugin_holds(self):
        python = self.python
        for plugin, expected in prefix.animations:
            with self.subTest(plugin=os.path.basename(plugin)):
                with open(os.path.join(expected, "animation.json"), encoding="utf-8") as file:
                    assets = json.load(file)
                config = assets["config"]
                text = run([python, "-B", "-m", "velmara", "info", plugin])
                self.assertIn(f"name: {assets['name']}\n", text)
                self.assertIn(f"version: {assets['version']}\n", text)
                self.assertIn(f"canvas: {config['MaxSize_W']} x {config['MaxSize_H']}, layer {config['Layer']}", text)
                report = json.loads(run([python, "-B", "-m", "velmara", "info", "--json", plugin]))
                self.assertEqual([(f["frame"], f["image"], f["x"], f["y"], f["delay"]) for f in report["frames"]],
                                 [(f["Frame"], f["Image"], f["X"], f["Y"], f["Delay"]) for f in config["Frames"]])
                self.assertEqual({b["key"]: (b["width"], b["height"]) for b in report["bitmaps"]},
                                 {f["Image"]: (config["MaxSize_W"], config["MaxSize_H"]) for f in config["Frames"]})

    def test_a_plugin_away_from_velmara_finds_it_first(self):
        # A copy in a folder with no Velmara beside it: Velmara is loaded first, from
        # VELMARA_LIBRARY or the system's search; with neither, the error names the plug-in.
        moved = os.path.join(work, "elsewhere", "Moved.so")
        os.makedirs(os.path.dirname(moved), exist_ok=True)
        shutil.copy(prefix.animations[0][0], moved)
        cases = [
            ("VELMARA_LIBRARY", clean_environment(VELMARA_LIBRARY=prefix.velmara), 0, "name: Brindleway_16\n"),
            ("the system's search", clean_environment(LD_LIBRARY_PATH=os.path.dirname(prefix.velmara)), 0,
             "name: Brindleway_16\n"),
            ("no Velmara to find", clean_environment(), 1, f"cannot load the plug-in {moved}: libVelmara.so.1"),
        ]
        for name, env, status, words in cases:
            with self.subTest(name):
                result = subprocess.run([self.python, "-B", "-m", "velmara", "info", moved], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, result.stdout if status == 0 else result.stderr)

    def test_a_closed_pipe_ends_it_quietly(self):
        # The reading end is closed before the command starts, so its first write fails
        # for certain (as `... | head` does once head has its lines): no traceback.
        for form in (["info"], ["info", "--json"]):
            with self.subTest(" ".join(form)):
                read, write = os.pipe()
                os.close(read)
                try:
                    result = subprocess.run([self.python, "-B", "-m", "velmara", *form, prefix.animations[0][0]],
                                            stdout=write, stderr=subprocess.PIPE, text=True, check=False)
                finally:
                    os.close(write)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, "")

    def test_a_failure_exits_1_with_velmaras_status_and_message(self):
        python = self.python
        result = subprocess.run([python, "-B", "-m", "velmara", "info", prefix.damaged],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertRegex(result.stderr, r"^velmara: .*GetImages: container damaged \(8\): DllTemplate\.Images\.lzma")


class Typing(unittest.TestCase):
    def mypy(self, *arguments):
        return subprocess.run(["mypy", "--strict", "--no-error-summary", "--cache-dir", os.path.join(work, "mypy-cache"),
                               *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)

    def test_the_wheels_files_pass_mypy_strict(self):
        files = os.path.join(work, "wheel-files")
        with zipfile.ZipFile(installed_wheel(prefix.root)) as wheel:
            self.assertIn("velmara/py.typed", wheel.namelist())
            wheel.extractall(files)
        # Debian's mypy on Debian's Python, which has numpy (typed) and Pillow (untyped:
        # the config says so).
        result = self.mypy("--config-file", os.path.join(SOURCE, "bindings", "python", "pyproject.toml"),
                           os.path.join(files, "velmara"))
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_a_host_checked_against_the_installed_wheel_gets_its_types(self):
        python = venv_with_wheel(os.path.join(work, "venv-typing"), installed_wheel(prefix.root))
        host = os.path.join(work, "typed_host.py")
        with open(host, "w", encoding="utf-8") as file:
            file.write(textwrap.dedent("""\
                import velmara

                def first_frame(path: str) -> bytes:
                    with velmara.Plugin(path) as plugin, plugin.images() as images:
                        frame: velmara.FrameSpec = images.animation.frames[0]
                        view: memoryview = images.bitmaps[frame.image].rgba
                        return view.tobytes()

                def wrong(path: str) -> None:
                    with velmara.Plugin(path) as plugin:
                        width: str = plugin.images().bitmaps[0].width
                        status: str = velmara.Status.OK
                """))
        result = self.mypy("--python-executable", python, host)
        # Only the two wrong assignments: the package's types reach the host, not Any.
        errors = [line for line in result.stdout.splitlines() if ": error:" in line]
        self.assertEqual(len(errors), 2, result.stdout)
        self.assertIn('typed_host.py:11: error: Incompatible types in assignment (expression has type "int", '
                      'variable has type "str")', result.stdout)
        self.assertIn('typed_host.py:12: error: Incompatible types in assignment (expression has type "Status", '
                      'variable has type "str")', result.stdout)


if __name__ == "__main__":
    unittest.main()
