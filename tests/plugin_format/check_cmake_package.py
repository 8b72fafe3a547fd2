#!/usr/bin/env python3
"""add_animation_plugin as an author's own project uses it, called from a subdirectory:

  - find_package(Quillora): no compiler, the plug-in equal to what `quillora pack`
    writes, the .so and (KIND dll) the .dll, also from a template named by TEMPLATE;
    with the build tree's package (BUILD_DIR/sdk/quillora), then with the one
    `cmake --install BUILD_DIR` lays out in an empty prefix, when that install holds
    quillora; a TEMPLATE of the other kind is refused when configuring;
  - the example of docs/authoring.md as it stands, built with make (which, unlike
    ninja, makes no folder for an output): OUTPUT_DIR is made, and a rebuild after an
    asset changed replaces the plug-in of the earlier build;
  - the whole project taken in with add_subdirectory: the in-tree function, which links
    the plug-in, finds the project's version and settings from the author's directory
    too, and gives the resources and identity `quillora pack` gives.

    check_cmake_package.py QUILLORA BUILD_DIR SOURCE_DIR ASSETS_DIR
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

QUILLORA, BUILD_DIR, SOURCE_DIR, ASSETS = sys.argv[1:5]
del sys.argv[1:]

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(MyAnimations LANGUAGES NONE)
find_package(Quillora 1.0 REQUIRED)
add_subdirectory(animations)
"""
WRAPPER = """cmake_minimum_required(VERSION 3.25)
project(MyAnimations LANGUAGES C CXX)
set(QUILLORA_TESTS OFF CACHE BOOL "" FORCE)
add_subdirectory("{source}" quillora)
add_subdirectory(animations)
"""
SUBDIRECTORY = """add_animation_plugin(ASSETS "{assets}" TARGET sample OUTPUT_DIR "${{CMAKE_BINARY_DIR}}/out")
get_target_property(file sample QUILLORA_PLUGIN_FILE)
message(STATUS "plug-in file: ${{file}}")
"""
# The package's function only: a DLL from the installed template, and from one named.
WINDOWS_KIND = """add_animation_plugin(ASSETS "{assets}" TARGET sample_dll KIND dll
  OUTPUT_DIR "${{CMAKE_BINARY_DIR}}/out")
add_animation_plugin(ASSETS "{assets}" TARGET sample_named KIND dll TEMPLATE "{template}"
  OUTPUT_DIR "${{CMAKE_BINARY_DIR}}/named")
"""


def run(*args, env=None, cwd=None):
    result = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, env=env, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(f"{args} failed ({result.returncode}):\n{result.stdout}")
    return result.stdout


def tools_only_env(folder, build_tool="ninja"):
    """PATH with cmake and the build tool alone: no compiler can be found."""
    tools = os.path.join(folder, "tools_" + build_tool)
    os.makedirs(tools, exist_ok=True)
    for tool in ("cmake", build_tool):
        os.symlink(shutil.which(tool), os.path.join(tools, tool))
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLORA_")}
    env["PATH"] = tools
    return env


def section_bytes(path, wanted):
    """The bytes of one section of an ELF64 little-endian file."""
    data = read(path)
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3C)
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + 64 * i) for i in range(shnum)]
    names = headers[shstrndx][4]
    for name, _, _, _, offset, size in headers:
        if data[names + name:data.index(b"\0", names + name)].decode() == wanted:
            return data[offset:offset + size]
    raise AssertionError(f"{path} has no section {wanted}")


def read(path):
    with open(path, "rb") as file:
        return file.read()


class CMakePackage(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="check-cmake-package-")
        self.name = read(os.path.join(ASSETS, "name.txt")).decode()
        os.makedirs(os.path.join(self.temp, "expected"))
        self.expected = os.path.join(self.temp, "expected", f"{self.name}.so")
        run(QUILLORA, "pack", "--quiet", ASSETS, "-o", self.expected)
        self.expected_dll = os.path.join(self.temp, "expected", f"{self.name}.dll")
        run(QUILLORA, "pack", "--quiet", ASSETS, "-o", self.expected_dll)
        self.template = os.path.join(self.temp, "copied_template.dll")
        shutil.copy(os.path.join(BUILD_DIR, "host", "quillora_template.dll"), self.template)

    def tearDown(self):
        shutil.rmtree(self.temp)

    def build_with(self, package_dir):
        source = self.write_project(PROJECT, WINDOWS_KIND.format(assets=ASSETS, template=self.template))
        build = os.path.join(self.temp, "build")
        env = tools_only_env(self.temp)
        configured = run("cmake", "-G", "Ninja", "-S", source, "-B", build,
                         f"-DQuillora_DIR={package_dir}", env=env)
        self.assertIn(f"plug-in file: {build}/out/{self.name}.so", configured)
        run("cmake", "--build", build, env=env)
        self.assertEqual(read(os.path.join(build, "out", f"{self.name}.so")), read(self.expected))
        for folder in ("out", "named"):
            self.assertEqual(read(os.path.join(build, folder, f"{self.name}.dll")),
                             read(self.expected_dll), folder)
        self.assertIn("no work to do", run("cmake", "--build", build, env=env))

        # A template of the other kind is named at configure time.
        shutil.rmtree(build)
        wrong = WINDOWS_KIND.format(assets=ASSETS, template=os.path.join(self.temp, "t.so"))
        source = self.write_project(PROJECT, wrong)
        result = subprocess.run(["cmake", "-G", "Ninja", "-S", source, "-B", build,
                                 f"-DQuillora_DIR={package_dir}"], env=env, capture_output=True,
                                text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("t.so is not a .dll template (KIND dll)", " ".join(result.stderr.split()))

    def build_docs_example(self, package_dir):
        """docs/authoring.md's CMake example, with its two animations, built twice."""
        with open(os.path.join(SOURCE_DIR, "docs", "authoring.md"), encoding="utf-8") as file:
            blocks = re.findall(r"```cmake\n(.*?)```", file.read(), re.S)
        example = next(block for block in blocks if "OUTPUT_DIR" in block and "find_package" in block)
        source = os.path.join(self.temp, "docs_example")
        for animation in ("Walk", "Run"):
            folder = os.path.join(source, "animations", animation)
            shutil.copytree(ASSETS, folder)
            with open(os.path.join(folder, "name.txt"), "w") as file:
                file.write(animation)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as file:
            file.write(example)
        env = tools_only_env(self.temp, "make")
        build = os.path.join(self.temp, "docs_build")
        run("cmake", "-G", "Unix Makefiles", "-S", source, "-B", build,
            f"-DCMAKE_PREFIX_PATH={package_dir}", env=env)
        walk = os.path.join(build, "Walk.so")
        run_dll = os.path.join(build, "windows", "Run.dll")
        for change in range(2):
            run("cmake", "--build", build, env=env)
            for animation, built in (("Walk", walk), ("Run", run_dll)):
                # A plug-in's file is named for its animation: one folder per build.
                expected_folder = os.path.join(self.temp, f"expected_{change}")
                os.makedirs(expected_folder, exist_ok=True)
                expected = os.path.join(expected_folder, os.path.basename(built))
                run(QUILLORA, "pack", "--quiet", os.path.join(source, "animations", animation),
                    "-o", expected)
                self.assertEqual(read(built), read(expected), f"build {change + 1}: {built}")
            for animation in ("Walk", "Run"):  # an asset changes: both are packed again
                with open(os.path.join(source, "animations", animation, "version.txt"), "w") as file:
                    file.write("2.0.0.0")

    def write_project(self, top, extra=""):
        source = os.path.join(self.temp, "project")
        shutil.rmtree(source, ignore_errors=True)
        os.makedirs(os.path.join(source, "animations"))
        with open(os.path.join(source, "CMakeLists.txt"), "w") as file:
            file.write(top)
        with open(os.path.join(source, "animations", "CMakeLists.txt"), "w") as file:
            file.write(SUBDIRECTORY.format(assets=ASSETS) + extra)
        return source

    def test_whole_project_as_a_subdirectory(self):
        source = self.write_project(WRAPPER.format(source=SOURCE_DIR))
        build = os.path.join(self.temp, "build")
        configured = run("cmake", "-G", "Ninja", "-S", source, "-B", build)
        built = os.path.join(build, "out", f"{self.name}.so")
        self.assertIn(f"plug-in file: {built}", configured)
        # The tree's add_animation_plugin: TARGET is the written file, TARGET_plugin writes it.
        run("cmake", "--build", build, "--target", "sample_plugin")
        for section in (".quillora.resource_area", ".note.quillora.identity"):
            self.assertEqual(section_bytes(built, section), section_bytes(self.expected, section), section)

    def test_build_tree_package(self):
        self.build_with(os.path.join(BUILD_DIR, "sdk", "quillora"))
        self.build_docs_example(os.path.join(BUILD_DIR, "sdk", "quillora"))

    def test_installed_package(self):
        prefix = os.path.join(self.temp, "prefix")
        run("cmake", "--install", BUILD_DIR, "--prefix", prefix)
        packages = [os.path.join(root, "QuilloraConfig.cmake") for root, _, files in os.walk(prefix)
                    if "QuilloraConfig.cmake" in files]
        self.assertEqual(len(packages), 1, packages)
        if not os.path.exists(os.path.join(prefix, "bin", "quillora")):
            self.skipTest("this build's install holds no bin/quillora")
        self.build_with(os.path.dirname(packages[0]))
        self.build_docs_example(prefix)


if __name__ == "__main__":
    unittest.main()
