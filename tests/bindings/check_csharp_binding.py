#!/usr/bin/env python3
"""Velmara.Net as the SDK installs it and as its NuGet package carries it, on Mono.

    check_csharp_binding.py BUILD_DIR SOURCE_DIR [unittest names...]

Mono: VelmaraNetChecks.cs is built with mcs against the prefix's lib/cli/velmara/
Velmara.Net.dll and run on the built-in plug-in and on a second animation of another
size; the PNG files it copies out are decoded by ImageMagick and compared with the
assets. NuGet: the release build's .nupkg holds the nuspec, the assembly and the native
libraries where NuGet looks for them, and an application laid out from it finds its
Velmara in runtimes/linux-x64/native/ before any plug-in is loaded. Netstandard: the
assembly references only types that netstandard2.0 has (netstandard_surface.py).
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bindings_support import Prefix, assert_pngs_decode_to  # noqa: E402
import netstandard_surface  # noqa: E402
from sdk_support import clean_environment, run  # noqa: E402

BUILD, SOURCE = (os.path.abspath(path) for path in sys.argv[1:3])
del sys.argv[1:3]
NUSPEC_NAMESPACE = "{http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd}"

work = None
prefix = None


def velmara_version():
    with open(os.path.join(SOURCE, "include", "velmara", "velmara.h"), encoding="utf-8") as header:
        return re.search(r'#define VELMARA_VERSION "([^"]+)"', header.read()).group(1)


def setUpModule():
    global work, prefix
    work = tempfile.mkdtemp(prefix="quillora-csharp-binding-")
    prefix = Prefix(BUILD, SOURCE, work)


def tearDownModule():
    shutil.rmtree(work, ignore_errors=True)


def build_checks(folder, assembly):
    """VelmaraNetChecks.exe in folder, with the given Velmara.Net.dll beside it."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy(assembly, folder)
    program = os.path.join(folder, "VelmaraNetChecks.exe")
    run(["mcs", "-warnaserror+", "-r:System.Drawing.dll", f"-r:{os.path.join(folder, 'Velmara.Net.dll')}",
         f"-out:{program}", os.path.join(HERE, "VelmaraNetChecks.cs")])
    return program


class Mono(unittest.TestCase):
    def test_the_installed_assembly_on_each_plugin(self):
        program = build_checks(os.path.join(work, "app"),
                               os.path.join(prefix.root, "lib", "cli", "velmara", "Velmara.Net.dll"))
        for plugin, expected in prefix.animations:
            with self.subTest(plugin=os.path.basename(plugin)):
                pngs = os.path.join(work, "png-" + os.path.basename(plugin))
                output = run(["mono", program, "checks", plugin, expected, pngs, prefix.damaged, prefix.velmara])
                self.assertNotIn("FAIL", output)
                self.assertIn(" passed, 0 failed", output)
                assert_pngs_decode_to(self, pngs, expected)

    def test_a_plugin_away_from_velmara_finds_it_first(self):
        # A copy in a folder with no Velmara beside it, and none beside the assembly:
        # Velmara is loaded first (VELMARA_LIBRARY, the system's search), then the plug-in.
        program = build_checks(os.path.join(work, "app-elsewhere"),
                               os.path.join(prefix.root, "lib", "cli", "velmara", "Velmara.Net.dll"))
        plugin, expected = prefix.animations[0]
        moved = os.path.join(work, "elsewhere", "Moved.so")
        os.makedirs(os.path.dirname(moved), exist_ok=True)
        shutil.copy(plugin, moved)
        for name, env in (("VELMARA_LIBRARY", clean_environment(VELMARA_LIBRARY=prefix.velmara)),
                          ("the system's search", clean_environment(LD_LIBRARY_PATH=os.path.dirname(prefix.velmara)))):
            with self.subTest(name):
                pngs = os.path.join(work, "png-elsewhere-" + name.replace(" ", "_"))
                output = run(["mono", program, "checks", moved, expected, pngs, prefix.damaged, prefix.velmara],
                             env=env)
                self.assertNotIn("FAIL", output)
                self.assertIn(" passed, 0 failed", output)

    def test_the_assembly_names_its_version_and_needs_nothing_beyond_the_framework(self):
        program = build_checks(os.path.join(work, "app-assembly"),
                               os.path.join(prefix.root, "lib", "cli", "velmara", "Velmara.Net.dll"))
        output = run(["mono", program, "assembly"])
        self.assertIn(f"version: {velmara_version()}\n", output)
        references = set(re.findall(r"^reference: (.+)$", output, re.MULTILINE))
        self.assertLessEqual(references, {"mscorlib", "netstandard", "System", "System.Core", "System.Drawing"})

    def test_the_documentation_beside_the_assembly_covers_every_public_type_and_member(self):
        folder = os.path.join(prefix.root, "lib", "cli", "velmara")
        program = build_checks(os.path.join(work, "app-documentation"), os.path.join(folder, "Velmara.Net.dll"))
        public = re.findall(r"^public: (.+)$", run(["mono", program, "assembly"]), re.MULTILINE)
        for wanted in ("T:Velmara.Plugin", "M:Velmara.Plugin.Load(System.String)", "P:Velmara.BitmapCollection.Item(System.String)",
                       "M:Velmara.BitmapCollection.TryGetValue(System.String,Velmara.Bitmap@)", "F:Velmara.Status.ContainerDamaged",
                       "M:Velmara.VelmaraException.#ctor(System.String,Velmara.Status,System.String,System.String)"):
            self.assertIn(wanted, public)  # the IDs are made as the compiler makes them
        documentation = ElementTree.parse(os.path.join(folder, "Velmara.Net.xml")).getroot()
        self.assertEqual(documentation.findtext("assembly/name"), "Velmara.Net")
        members = {member.get("name"): member for member in documentation.iter("member")}
        for name in public:
            with self.subTest(member=name):
                self.assertIn(name, members)
                self.assertTrue("".join(members[name].find("summary").itertext()).strip())
        for name, throws in [("M:Velmara.Plugin.Load(System.String)", "T:System.DllNotFoundException"),
                             ("M:Velmara.Plugin.GetImages", "T:Velmara.VelmaraException"),
                             ("M:Velmara.Bitmap.CopyRgba", "T:System.ObjectDisposedException")]:
            with self.subTest(exceptions_of=name):
                self.assertIn(throws, [e.get("cref") for e in members[name].iter("exception")])


class Netstandard(unittest.TestCase):
    def test_the_installed_assembly_uses_only_netstandard2_0_types(self):
        assembly = os.path.join(prefix.root, "lib", "cli", "velmara", "Velmara.Net.dll")
        referenced = netstandard_surface.referenced_types(assembly)
        for name in ("[mscorlib]System.Runtime.InteropServices.SafeHandle", "[System.Drawing]System.Drawing.Bitmap",
                     "[mscorlib]System.Collections.Generic.Dictionary`2/ValueCollection/Enumerator"):
            self.assertIn(name, referenced)  # read whole, nested types too
        self.assertEqual(netstandard_surface.types_outside(assembly), [])

    def test_types_beyond_it_are_named(self):
        fixture = os.path.join(work, "beyond", "BeyondNetstandard.dll")
        os.makedirs(os.path.dirname(fixture), exist_ok=True)
        run(["mcs", "-target:library", "-r:System.Drawing.dll", f"-out:{fixture}",
             os.path.join(HERE, "BeyondNetstandard.cs")])
        self.assertIn("[mscorlib]System.Environment/SpecialFolder", netstandard_surface.referenced_types(fixture))
        self.assertEqual(netstandard_surface.types_outside(fixture),
                         ["[System.Drawing]System.Drawing.Graphics", "[mscorlib]System.AppDomainSetup",
                          "[mscorlib]System.MathF"])
        result = subprocess.run([sys.executable, "-B", os.path.join(HERE, "netstandard_surface.py"), fixture],
                                stdout=subprocess.PIPE, text=True, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("uses [mscorlib]System.MathF, which netstandard2.0 does not have", result.stdout)

    def test_a_facade_of_another_netstandard_is_refused(self):
        # Mono's 4.5 facade is netstandard 2.1: checking against it would let 2.1's types by.
        with self.assertRaisesRegex(ValueError, r"is netstandard 2\.1\.0\.0, not 2\.0\.0\.0"):
            netstandard_surface.forwarded_types("/usr/lib/mono/4.5/Facades/netstandard.dll")


class NuGet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.package = os.path.join(BUILD, "bindings", "csharp", f"Velmara.Net.{velmara_version()}.nupkg")
        cls.archive = zipfile.ZipFile(cls.package)

    @classmethod
    def tearDownClass(cls):
        cls.archive.close()

    def test_holds_the_nuspec_the_assembly_and_the_native_libraries(self):
        names = set(self.archive.namelist())
        for name in ("[Content_Types].xml", "_rels/.rels", "Velmara.Net.nuspec", "lib/netstandard2.0/Velmara.Net.dll",
                     "lib/netstandard2.0/Velmara.Net.xml", "runtimes/linux-x64/native/libVelmara.so.1"):
            self.assertIn(name, names)
        metadata = ElementTree.fromstring(self.archive.read("Velmara.Net.nuspec")).find(f"{NUSPEC_NAMESPACE}metadata")
        self.assertEqual(metadata.find(f"{NUSPEC_NAMESPACE}id").text, "Velmara.Net")
        self.assertEqual(metadata.find(f"{NUSPEC_NAMESPACE}version").text, velmara_version())
        for name in ("Velmara.Net.dll", "Velmara.Net.xml"):
            with open(os.path.join(prefix.root, "lib", "cli", "velmara", name), "rb") as file:
                self.assertEqual(self.archive.read("lib/netstandard2.0/" + name), file.read())
        content_types = ElementTree.fromstring(self.archive.read("[Content_Types].xml"))
        extensions = {default.get("Extension") for default in content_types}
        self.assertLessEqual({"rels", "nuspec", "dll", "xml", "1"}, extensions)  # every entry's kind
        linux = os.path.join(work, "libVelmara.so.1")
        with open(linux, "wb") as file:
            file.write(self.archive.read("runtimes/linux-x64/native/libVelmara.so.1"))
        self.assertIn("Library soname: [libVelmara.so.1]", run(["readelf", "-d", linux]))

    def test_declares_system_drawing_common_for_netstandard2_0(self):
        # ToDictionary() needs System.Drawing, which .NET has only as that package: from
        # 4.7.2 on (CVE-2021-24112 fixed), below 6.0 (which runs on Linux only behind a
        # switch) as the lowest version NuGet resolves.
        metadata = ElementTree.fromstring(self.archive.read("Velmara.Net.nuspec")).find(f"{NUSPEC_NAMESPACE}metadata")
        groups = metadata.findall(f"{NUSPEC_NAMESPACE}dependencies/{NUSPEC_NAMESPACE}group")
        self.assertEqual([group.get("targetFramework") for group in groups], [".NETStandard2.0"])
        dependencies = groups[0].findall(f"{NUSPEC_NAMESPACE}dependency")
        self.assertEqual([dependency.get("id") for dependency in dependencies], ["System.Drawing.Common"])
        version = dependencies[0].get("version")
        self.assertRegex(version, r"^\d+\.\d+\.\d+$")  # a plain version: that one or newer
        lowest = tuple(int(part) for part in version.split("."))
        self.assertTrue((4, 7, 2) <= lowest < (6, 0, 0), version)

    def test_holds_the_windows_dll_when_the_windows_release_build_made_one(self):
        name = "runtimes/win-x64/native/Velmara.dll"
        if name not in self.archive.namelist():
            self.skipTest("no windows-release build beside this one: the package holds the Linux library only")
        data = self.archive.read(name)
        self.assertEqual(data[:2], b"MZ")
        pe, = struct.unpack_from("<I", data, 0x3C)
        self.assertEqual(data[pe:pe + 4], b"PE\0\0")
        self.assertEqual(struct.unpack_from("<H", data, pe + 4)[0], 0x8664)  # x86-64

    def test_an_application_laid_out_from_it_finds_its_velmara(self):
        # As NuGet lays out a portable application: the assembly beside the program, the
        # native library under runtimes/<rid>/native/.
        app = os.path.join(work, "nuget-app")
        assembly = os.path.join(work, "nuget-assembly", "Velmara.Net.dll")
        os.makedirs(os.path.dirname(assembly), exist_ok=True)
        with open(assembly, "wb") as file:
            file.write(self.archive.read("lib/netstandard2.0/Velmara.Net.dll"))
        program = build_checks(app, assembly)
        native = os.path.join(app, "runtimes", "linux-x64", "native")
        os.makedirs(native)
        with open(os.path.join(native, "libVelmara.so.1"), "wb") as file:
            file.write(self.archive.read("runtimes/linux-x64/native/libVelmara.so.1"))
        output = run(["mono", program, "library", prefix.animations[1][0]])
        self.assertIn(f"library: {os.path.join(native, 'libVelmara.so.1')}\n", output)
        self.assertIn(f"version: {velmara_version()}\n", output)
        self.assertIn("name: Quill_Sample\n", output)


if __name__ == "__main__":
    unittest.main()
