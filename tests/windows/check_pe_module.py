#!/usr/bin/env python3
"""The Windows modules as files, read with pefile (an independent PE reader).

    check_pe_module.py PLUGIN_DLL VELMARA_DLL ASSETS_DIR RESOURCE_AREA COMPANY COPYRIGHT

Checks the plug-in (e.g. Brindleway_16.dll) and Velmara.dll: PE32+ for AMD64 with the
DLL flag (so a 32-bit host cannot load them), exactly the two exports GetName @1 and
GetImages @2 with ordinal base 1, the version block field by field, the header
checksum, the imports (system DLLs, the C runtime, Velmara; no MinGW runtime DLLs), and
that the embedded resource area is the packed one, byte for byte.
"""

import os
import sys
import unittest

import pefile

PLUGIN, VELMARA, ASSETS, AREA, COMPANY, COPYRIGHT = sys.argv[1:7]
del sys.argv[1:7]

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_MACHINE_I386 = 0x014C
PE32_PLUS_MAGIC = 0x20B
IMAGE_FILE_DLL = 0x2000
IMAGE_FILE_32BIT_MACHINE = 0x0100
RT_RCDATA = 10
RT_VERSION = 16


def read_text(name):
    with open(os.path.join(ASSETS, name), "rb") as file:
        return file.read().decode("ascii")


VERSION = read_text("version.txt")
NAME = read_text("name.txt")


def version_words(text):
    a, b, c, d = (int(part) for part in text.split("."))
    return (a << 16) | b, (c << 16) | d


def load(path):
    return pefile.PE(path)


def string_table(pe):
    """The version block's string tables as (key, [(name, value), ...]) in stored order."""
    tables = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables.append((table.LangID.decode(), [(k.decode(), v.decode())
                                                        for k, v in table.entries.items()]))
    return tables


def translations(pe):
    found = []
    for info in pe.FileInfo[0]:
        if info.Key == b"VarFileInfo":
            for var in info.Var:
                found.append(var.entry)
    return found


def resources(pe):
    """[(type id, name or id, language id, sublanguage, size, rva)] of the resource tree."""
    found = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            label = str(entry.name) if entry.name is not None else entry.id
            for language in entry.directory.entries:
                data = language.data
                found.append((kind.id, label, data.lang, data.sublang,
                              data.struct.Size, data.struct.OffsetToData))
    return found


def imports(pe):
    return {entry.dll.decode().lower(): [i.name.decode() if i.name else f"#{i.ordinal}"
                                         for i in entry.imports]
            for entry in pe.DIRECTORY_ENTRY_IMPORT}


def expected_strings(file_name, description):
    return [
        ("Comments", ""),
        ("CompanyName", COMPANY),
        ("FileDescription", description),
        ("FileVersion", VERSION),
        ("InternalName", file_name),
        ("LegalCopyright", COPYRIGHT),
        ("LegalTrademarks", ""),
        ("OriginalFilename", file_name),
        ("ProductName", "Quillora"),
        ("ProductVersion", VERSION),
        ("Assembly Version", VERSION),
    ]


class ModuleKind(unittest.TestCase):
    def test_both_modules_are_64_bit_dlls(self):
        for path in (PLUGIN, VELMARA):
            with self.subTest(module=os.path.basename(path)):
                pe = load(path)
                self.assertEqual(pe.FILE_HEADER.Machine, IMAGE_FILE_MACHINE_AMD64)
                self.assertEqual(pe.OPTIONAL_HEADER.Magic, PE32_PLUS_MAGIC)
                self.assertTrue(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL)

    def test_a_32_bit_host_cannot_load_the_plugin(self):
        # A 32-bit loader accepts only machine I386 with a PE32 optional header; the
        # module is neither, so LoadLibrary in a 32-bit process fails with
        # ERROR_BAD_EXE_FORMAT.
        pe = load(PLUGIN)
        self.assertNotEqual(pe.FILE_HEADER.Machine, IMAGE_FILE_MACHINE_I386)
        self.assertNotEqual(pe.OPTIONAL_HEADER.Magic, 0x10B)
        self.assertFalse(pe.FILE_HEADER.Characteristics & IMAGE_FILE_32BIT_MACHINE)

    def test_file_name_is_the_name_resource_plus_dll(self):
        self.assertEqual(os.path.basename(PLUGIN), NAME + ".dll")
        self.assertEqual(os.path.basename(PLUGIN)[:-len(".dll")], NAME)

    def test_header_checksum_is_the_computed_checksum(self):
        for path in (PLUGIN, VELMARA):
            with self.subTest(module=os.path.basename(path)):
                pe = load(path)
                self.assertNotEqual(pe.OPTIONAL_HEADER.CheckSum, 0)
                self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())


class ExportTable(unittest.TestCase):
    def test_plugin_exports_exactly_get_name_and_get_images(self):
        pe = load(PLUGIN)
        table = pe.DIRECTORY_ENTRY_EXPORT
        self.assertEqual(table.struct.Base, 1)
        self.assertEqual(table.struct.NumberOfFunctions, 2)
        self.assertEqual(table.struct.NumberOfNames, 2)
        self.assertEqual(sorted((s.ordinal, s.name.decode()) for s in table.symbols),
                         [(1, "GetName"), (2, "GetImages")])
        self.assertEqual(table.name.decode(), NAME + ".dll")
        for symbol in table.symbols:
            self.assertIsNone(symbol.forwarder)
            self.assertTrue(pe.get_section_by_rva(symbol.address).Characteristics & 0x20000000,
                            f"{symbol.name} does not point into executable code")

    def test_velmara_exports_only_its_c_abi(self):
        table = load(VELMARA).DIRECTORY_ENTRY_EXPORT
        names = [s.name.decode() for s in table.symbols]
        self.assertIn("Velmara_GetImageSet", names)
        self.assertIn("Velmara_GetString", names)
        self.assertEqual([n for n in names if not n.startswith("Velmara_")], [])


class VersionBlock(unittest.TestCase):
    def check_block(self, path, file_name, description):
        pe = load(path)
        version_resources = [r for r in resources(pe) if r[0] == RT_VERSION]
        self.assertEqual([(r[1], r[2], r[3]) for r in version_resources], [(1, 0, 0)],
                         "one VERSIONINFO, identifier 1, language neutral")
        self.assertEqual(len(pe.VS_FIXEDFILEINFO), 1)
        fixed = pe.VS_FIXEDFILEINFO[0]
        ms, ls = version_words(VERSION)
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (ms, ls))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (ms, ls))
        self.assertEqual(fixed.FileFlagsMask, 0x3F)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x4)        # VOS__WINDOWS32
        self.assertEqual(fixed.FileType, 0x2)      # VFT_DLL
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual(string_table(pe), [("000004b0", expected_strings(file_name, description))])
        self.assertEqual(translations(pe), [{b"Translation": "0x0000 0x04b0"}])

    def test_plugin_version_block(self):
        self.check_block(PLUGIN, NAME + ".dll", "Quillora")

    def test_velmara_version_block(self):
        self.check_block(VELMARA, "Velmara.dll", "Velmara")

    def test_every_version_field_reads_the_version_text(self):
        self.assertEqual(VERSION, "1.0.4.0")
        pe = load(PLUGIN)
        fixed = pe.VS_FIXEDFILEINFO[0]
        as_text = lambda high, low: f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"
        self.assertEqual(as_text(fixed.FileVersionMS, fixed.FileVersionLS), VERSION)
        self.assertEqual(as_text(fixed.ProductVersionMS, fixed.ProductVersionLS), VERSION)
        strings = dict(string_table(pe)[0][1])
        for key in ("FileVersion", "ProductVersion", "Assembly Version"):
            self.assertEqual(strings[key], VERSION, key)


class Imports(unittest.TestCase):
    ALLOWED_PLUGIN = {"kernel32.dll", "msvcrt.dll", "ole32.dll", "velmara.dll"}
    ALLOWED_VELMARA = {"kernel32.dll", "msvcrt.dll"}

    def test_plugin_imports(self):
        found = imports(load(PLUGIN))
        self.assertEqual(set(found), self.ALLOWED_PLUGIN)
        self.assertIn("CoTaskMemAlloc", found["ole32.dll"])
        self.assertEqual(found["ole32.dll"], ["CoTaskMemAlloc"])
        self.assertIn("Velmara_GetString", found["velmara.dll"])
        self.assertIn("Velmara_GetImageSet", found["velmara.dll"])

    def test_velmara_imports(self):
        self.assertEqual(set(imports(load(VELMARA))), self.ALLOWED_VELMARA)

    def test_the_plugin_folder_needs_nothing_else(self):
        folder = os.path.dirname(PLUGIN)
        self.assertTrue(os.path.exists(os.path.join(folder, "Velmara.dll")))
        self.assertEqual(os.path.dirname(VELMARA), folder)


class ResourceArea(unittest.TestCase):
    def test_embedded_area_is_the_packed_area(self):
        pe = load(PLUGIN)
        areas = [r for r in resources(pe) if r[0] == RT_RCDATA]
        self.assertEqual([(r[1], r[2]) for r in areas], [("QUILLORA_RESOURCE_AREA", 0)])
        size, rva = areas[0][4], areas[0][5]
        with open(AREA, "rb") as file:
            packed = file.read()
        self.assertEqual(size, len(packed))
        self.assertEqual(pe.get_data(rva, size), packed)


if __name__ == "__main__":
    unittest.main()
