#!/usr/bin/env python3
"""The installed SDK, as a host author meets it: a prefix made by `cmake --install`.

    check_installed_sdk.py BUILD_DIR SOURCE_DIR [unittest names...]

Installs BUILD_DIR into a fresh temporary prefix, then checks the layout (SONAME, links,
run paths, a prefix that still works when moved), the pkg-config file and the CMake
package, and builds and runs every example host from the prefix's own copy of
examples/: C through pkg-config and through find_package(Velmara), C++ (velmara.hpp),
Python (the installed velmara wheel, in a fresh virtual environment) and C# (the
installed Velmara.Net, on Mono). Every program runs without LD_LIBRARY_PATH, and every
host must print what the animation's assets say (sdk_support.expected_host_output), for
the built-in plug-in and for a second animation of another size packed with the
prefix's `quillora pack`.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sdk_support import (clean_environment, expected_host_output, installed_wheel,  # noqa: E402
                         pack_sample_animation, run, venv_with_wheel)

BUILD, SOURCE = (os.path.abspath(path) for path in sys.argv[1:3])
del sys.argv[1:3]
ASSETS = os.path.join(SOURCE, "assets", "Brindleway_16")
SONAME = "libVelmara.so.1"
PLUGIN = "Brindleway_16.so"

# A file that includes nothing but the installed headers, one per language.
HEADER_USERS = {
    "c_abi.c": "#include <velmara/velmara.h>\n#include <quillora/plugin_abi.h>\n"
               "int main(void) { return VELMARA_ABI_MAJOR == 0; }\n",
    "cpp_layer.cpp": "#include <velmara/velmara.hpp>\nint main() { return 0; }\n",
}

prefix = None
work = None


def setUpModule():
    global prefix, work
    work = tempfile.mkdtemp(prefix="quillora-sdk-")
    prefix = os.path.join(work, "prefix")
    run(["cmake", "--install", BUILD, "--prefix", prefix])


def tearDownModule():
    shutil.rmtree(work, ignore_errors=True)


def velmara_version():
    with open(os.path.join(SOURCE, "include", "velmara", "velmara.h"), encoding="utf-8") as header:
        for line in header:
            if line.startswith("#define VELMARA_VERSION "):
                return line.split('"')[1]
    raise AssertionError("velmara.h states no VELMARA_VERSION")


def dynamic_section(path):
    """(tag, value) pairs of readelf -d, e.g. ("SONAME", "libVelmara.so.1")."""
    entries = []
    for line in run(["readelf", "-d", path]).splitlines():
        if "(" in line and "[" in line:
            tag = line.split("(", 1)[1].split(")", 1)[0]
            entries.append((tag, line.split("[", 1)[1].rsplit("]", 1)[0]))
    return entries


def pkg_config(root, *arguments):
    env = clean_environment(PKG_CONFIG_PATH=os.path.join(root, "lib", "pkgconfig"))
    return run(["pkg-config", *arguments, "velmara"], env=env).split()


def plugin_path(root):
    return os.path.join(root, "lib", "quillora", "plugins", PLUGIN)


class Layout(unittest.TestCase):
    def test_velmara_has_the_abi_major_as_its_soname_and_the_links_a_linker_needs(self):
        lib = os.path.join(prefix, "lib")
        self.assertIn(("SONAME", SONAME), dynamic_section(os.path.join(lib, SONAME)))
        self.assertTrue(os.path.islink(os.path.join(lib, SONAME)))
        self.assertEqual(os.path.realpath(os.path.join(lib, "libVelmara.so")),
                         os.path.realpath(os.path.join(lib, SONAME)))

    def test_the_licence_of_what_is_linked_in_is_installed(self):
        notice = os.path.join(prefix, "share", "doc", "quillora", "third_party", "libdeflate.txt")
        with open(notice, encoding="utf-8") as file:
            self.assertIn("Permission is hereby granted", file.read())

    def test_the_headers_are_complete_in_themselves(self):
        include = os.path.join(prefix, "include")
        for source, compiler in (("c_abi.c", ["cc", "-std=c99"]), ("cpp_layer.cpp", ["c++", "-std=c++17"])):
            with self.subTest(compiler=compiler[0]):
                path = os.path.join(work, source)
                with open(path, "w", encoding="utf-8") as file:
                    file.write(HEADER_USERS[source])
                run([*compiler, "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsyntax-only",
                     "-I", include, path])

    def test_programs_find_velmara_through_their_run_paths_even_when_the_prefix_moves(self):
        moved = os.path.join(work, "moved")
        shutil.copytree(prefix, moved, symlinks=True)
        for root in (prefix, moved):
            with self.subTest(root=root):
                plugin = plugin_path(root)
                self.assertIn(("RUNPATH", "$ORIGIN/../lib"),
                              dynamic_section(os.path.join(root, "bin", "quillora")))
                self.assertIn(("RUNPATH", "$ORIGIN"), dynamic_section(plugin))
                self.assertIn(f"{SONAME} => {os.path.join(os.path.dirname(plugin), SONAME)}",
                              run(["ldd", plugin]))
                report = run([os.path.join(root, "bin", "quillora"), "info", plugin])
                self.assertIn("Brindleway_16", report)
                self.assertEqual(pkg_config(root, "--cflags"), [f"-I{root}/lib/pkgconfig/../../include"])

    def test_quillora_writes_both_kinds_from_its_templates_with_an_empty_path(self):
        moved = os.path.join(work, "moved-for-pack")
        shutil.copytree(prefix, moved, symlinks=True)
        quillora = os.path.join(moved, "bin", "quillora")
        for kind in ("so", "dll"):
            with self.subTest(kind=kind):
                self.assertTrue(os.path.isfile(
                    os.path.join(moved, "lib", "quillora", "templates", f"quillora_template.{kind}")))
                out = os.path.join(work, f"Brindleway_16.{kind}")
                run([quillora, "pack", "--quiet", ASSETS, "-o", out], env={"PATH": ""})
                self.assertIn("every rule holds", run([quillora, "verify", out], env={"PATH": ""}))

    def test_pkg_config_names_the_release_version_and_the_plugin_folder(self):
        self.assertEqual(pkg_config(prefix, "--modversion"), [velmara_version()])
        self.assertEqual(pkg_config(prefix, "--libs"), [f"-L{prefix}/lib/pkgconfig/../../lib", "-lVelmara"])
        plugins = pkg_config(prefix, "--variable=plugindir")[0]
        self.assertEqual(os.path.realpath(os.path.join(plugins, PLUGIN)), os.path.realpath(plugin_path(prefix)))

    def test_the_cmake_package_serves_every_request_of_its_major(self):
        version_file = os.path.join(prefix, "lib", "cmake", "Velmara", "VelmaraConfigVersion.cmake")
        major = velmara_version().split(".")[0]
        cases = [(major, True), (velmara_version(), True), (f"{major}.0", True),
                 (f"{int(major) + 1}", False), (f"{major}.99", False), ("0.9", False)]
        for wanted, compatible in cases:
            with self.subTest(wanted=wanted):
                script = os.path.join(work, "version_check.cmake")
                with open(script, "w", encoding="utf-8") as file:
                    major_minor = (wanted.split(".") + ["0"])[:2]
                    file.write(f'set(PACKAGE_FIND_VERSION "{wanted}")\n'
                               f'set(PACKAGE_FIND_VERSION_MAJOR "{major_minor[0]}")\n'
                               f'set(PACKAGE_FIND_VERSION_MINOR "{major_minor[1]}")\n'
                               'set(CMAKE_SIZEOF_VOID_P 8)\n'
                               f'include("{version_file}")\n'
                               'message("compatible=${PACKAGE_VERSION_COMPATIBLE}")\n')
                result = subprocess.run(["cmake", "-P", script], stderr=subprocess.PIPE, check=True)
                self.assertIn(f"compatible={'TRUE' if compatible else 'FALSE'}", result.stderr.decode())


class Hosts(unittest.TestCase):
    """Each example host, built from the prefix's copy of examples/, prints the same, for
    the built-in plug-in and for a packed animation of another size."""

    @classmethod
    def setUpClass(cls):
        cls.examples = os.path.join(prefix, "share", "doc", "quillora", "examples")
        sample_assets, sample_plugin = pack_sample_animation(SOURCE, prefix, work)
        cls.plugins = [(plugin_path(prefix), expected_host_output(ASSETS)),
                       (sample_plugin, expected_host_output(sample_assets))]

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="host-", dir=work)

    def assert_prints_each_plugin(self, command, env=None):
        for plugin, expected in self.plugins:
            with self.subTest(plugin=os.path.basename(plugin)):
                self.assertEqual(run([*command, plugin], env=env), expected)

    def cmake_build(self, example):
        build = os.path.join(self.folder, "build")
        run(["cmake", "-S", os.path.join(self.examples, example), "-B", build, "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_PREFIX_PATH={prefix}"])
        run(["cmake", "--build", build])
        return os.path.join(build, "velmara_host")

    def test_c_through_pkg_config(self):
        program = os.path.join(self.folder, "velmara_host")
        flags = pkg_config(prefix, "--cflags", "--libs")
        libdir = pkg_config(prefix, "--variable=libdir")[0]
        run(["cc", "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
             os.path.join(self.examples, "c", "host.c"), *flags, f"-Wl,-rpath,{libdir}", "-o", program])
        self.assert_prints_each_plugin([program])

    def test_c_through_find_package(self):
        self.assert_prints_each_plugin([self.cmake_build("c")])

    def test_cpp_through_velmara_hpp(self):
        self.assert_prints_each_plugin([self.cmake_build("cpp")])

    def test_python_through_the_velmara_wheel(self):
        python = venv_with_wheel(os.path.join(self.folder, "venv"), installed_wheel(prefix))
        self.assert_prints_each_plugin([python, "-B", os.path.join(self.examples, "python", "host.py")])

    def test_python_package_frees_each_handle_once(self):
        script = (
            "import sys, velmara\n"
            "with velmara.Plugin(sys.argv[1]) as plugin:\n"
            "    with plugin.images() as first, plugin.images() as second:\n"
            "        assert velmara.live_handle_count() == 2, velmara.live_handle_count()\n"
            "        bitmap = first.bitmaps[0]\n"
            "        pixels = bitmap.to_bytes()\n"
            "        assert second.bitmaps[0].to_bytes() == pixels\n"
            "        second.close()\n"
            "        second.close()  # a second close frees nothing\n"
            "        assert velmara.live_handle_count() == 1\n"
            "assert velmara.live_handle_count() == 0\n"
            "assert len(pixels) == bitmap.width * bitmap.height * 4  # a copy outlives its set\n"
            "try:\n"
            "    first.version\n"
            "    raise AssertionError('a closed image set was read')\n"
            "except ValueError as error:\n"
            "    print(error)\n")
        python = venv_with_wheel(os.path.join(self.folder, "venv"), installed_wheel(prefix))
        output = run([python, "-B", "-c", script, plugin_path(prefix)])
        self.assertEqual(output, f"the image set of {PLUGIN} is closed\n")

    def test_csharp_through_velmara_net(self):
        # The assembly goes beside the program, as a .NET application ships it.
        shutil.copy(os.path.join(prefix, "lib", "cli", "velmara", "Velmara.Net.dll"), self.folder)
        program = os.path.join(self.folder, "Host.exe")
        run(["mcs", "-warnaserror+", f"-r:{os.path.join(self.folder, 'Velmara.Net.dll')}", f"-out:{program}",
             os.path.join(self.examples, "csharp", "Host.cs")])
        self.assert_prints_each_plugin(["mono", program])


if __name__ == "__main__":
    unittest.main()
