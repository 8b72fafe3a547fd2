#!/usr/bin/env python3
"""The Windows modules as files, read with pefile (an independent PE reader).

    check_pe_module.py PLUGIN_DLL VELMARA_DLL ASSETS_DIR RESOURCE_AREA COMPANY COPYRIGHT

Checks the plug-in (e.g. Brindleway_16.dll) and Velmara.dll: PE32+ for AMD64 with the
DLL flag (so a 32-bit host cannot load them), exactly the two exports GetName @1 and
GetImages @2 with ordinal base 1, the version block field by field, the header
checksum, the imports (system DLLs, the C runtime, Velmara; no MinGW runtime DLLs),
that the embedded resource area is the packed one, byte for byte, that the resource
section is read-only in memory, and that what runs at load (entry point, C initialisers,
global constructors, TLS callbacks) is the toolchain's known set and nothing of ours
(see cmake/WindowsModule.cmake).
"""

import os
import struct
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
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
READ_ONLY_INITIALISED_DATA = 0x40000040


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
    ALLOWED_VELMARA = {"kernel32.dll", "msvcrt.dll", "ole32.dll"}

    def test_plugin_imports(self):
        found = imports(load(PLUGIN))
        self.assertEqual(set(found), self.ALLOWED_PLUGIN)
        self.assertIn("CoTaskMemAlloc", found["ole32.dll"])
        self.assertEqual(found["ole32.dll"], ["CoTaskMemAlloc"])
        self.assertIn("Velmara_GetString", found["velmara.dll"])
        self.assertIn("Velmara_GetImageSet", found["velmara.dll"])

    def test_velmara_imports(self):
        found = imports(load(VELMARA))
        self.assertEqual(set(found), self.ALLOWED_VELMARA)
        # Only to free GetName's text for hosts (Velmara_FreeName).
        self.assertEqual(found["ole32.dll"], ["CoTaskMemFree"])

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


def coff_symbols(pe):
    """{rva: [names]} of the COFF symbol table that MinGW's linker leaves in unstripped
    images (the DWARF sections' names live there too), read here without other tools."""
    table = pe.FILE_HEADER.PointerToSymbolTable
    count = pe.FILE_HEADER.NumberOfSymbols
    data = pe.__data__
    if table == 0 or table + count * 18 > len(data):
        return {}
    strings = table + count * 18
    found = {}
    index = 0
    while index < count:
        entry = table + index * 18
        raw_name, value, section, _, _, aux = struct.unpack_from("<8sIhHBB", data, entry)
        if raw_name[:4] == b"\0\0\0\0":
            offset = strings + struct.unpack_from("<I", raw_name, 4)[0]
            name = bytes(data[offset:data.find(b"\0", offset)])
        else:
            name = raw_name.rstrip(b"\0")
        if 1 <= section <= len(pe.sections):
            rva = pe.sections[section - 1].VirtualAddress + value
            found.setdefault(rva, []).append(name.decode(errors="replace"))
        index += 1 + aux
    return found


def pointer_table(pe, start_rva, end_rva=None):
    """The 64-bit pointers from start_rva up to end_rva, or up to a null one, as RVAs."""
    base = pe.OPTIONAL_HEADER.ImageBase
    found = []
    rva = start_rva
    while end_rva is None or rva < end_rva:
        value = pe.get_qword_at_rva(rva)
        if end_rva is None and value == 0:
            break
        found.append(value - base)
        rva += 8
    return found


class ModuleHygiene(unittest.TestCase):
    # What may run at load, by the names of the toolchain's functions
    # (cmake/WindowsModule.cmake says what each does).
    ENTRY_POINT = "DllMainCRTStartup"
    C_INITIALISERS = ["pre_c_init"]
    TLS_CALLBACKS = {"__dyn_tls_init", "__dyn_tls_dtor", "__dyn_tls_pthread"}
    CONSTRUCTORS = ("register_frame_ctor",                         # libgcc
                    "_GLOBAL__sub_I__ZN9__gnu_cxx9__freeresEv",      # libstdc++ eh_alloc.cc
                    "_GLOBAL__sub_I__ZSt20__throw_system_errori")    # libstdc++ system_error.cc

    def test_resource_section_is_read_only(self):
        for path in (PLUGIN, VELMARA):
            with self.subTest(module=os.path.basename(path)):
                pe = load(path)
                rsrc = [s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc"]
                self.assertEqual(len(rsrc), 1)
                self.assertEqual(hex(rsrc[0].Characteristics), hex(READ_ONLY_INITIALISED_DATA))
                directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
                    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
                self.assertTrue(rsrc[0].contains_rva(directory.VirtualAddress))
                self.assertEqual(pe.get_section_by_rva(directory.VirtualAddress + directory.Size - 1),
                                 rsrc[0], "the resource tree lies inside the read-only section")

    def test_no_section_is_both_writable_and_executable(self):
        for path in (PLUGIN, VELMARA):
            pe = load(path)
            for section in pe.sections:
                with self.subTest(module=os.path.basename(path), section=section.Name):
                    flags = section.Characteristics
                    self.assertFalse(flags & IMAGE_SCN_MEM_WRITE and flags & IMAGE_SCN_MEM_EXECUTE)

    def names_at(self, symbols, rva):
        return symbols.get(rva, [f"(no symbol at 0x{rva:x})"])

    def test_only_the_toolchains_code_runs_at_load(self):
        for path in (PLUGIN, VELMARA):
            with self.subTest(module=os.path.basename(path)):
                pe = load(path)
                tls = pe.DIRECTORY_ENTRY_TLS.struct
                callbacks = pointer_table(pe, tls.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase)
                self.assertEqual(len(callbacks), len(self.TLS_CALLBACKS))
                symbols = coff_symbols(pe)
                if not symbols:
                    self.skipTest("no COFF symbols (a stripped module): names not checked")
                by_name = {name: rva for rva, names in symbols.items() for name in names}
                self.assertIn(self.ENTRY_POINT,
                              self.names_at(symbols, pe.OPTIONAL_HEADER.AddressOfEntryPoint))
                self.assertEqual({name for rva in callbacks for name in self.names_at(symbols, rva)
                                  if name in self.TLS_CALLBACKS}, self.TLS_CALLBACKS)
                initialisers = pointer_table(pe, by_name["__xi_a"] + 8, by_name["__xi_z"])
                self.assertEqual([[n for n in self.names_at(symbols, rva) if not n.startswith(".")]
                                  for rva in initialisers], [self.C_INITIALISERS])
                self.assertEqual(pointer_table(pe, by_name["__xc_a"] + 8, by_name["__xc_z"]), [])
                # __CTOR_LIST__: -1, the constructors, 0.
                constructors = pointer_table(pe, by_name["__CTOR_LIST__"] + 8)
                self.assertGreater(len(constructors), 0)
                for rva in constructors:
                    names = self.names_at(symbols, rva)
                    self.assertTrue(any(known in name for name in names
                                        for known in self.CONSTRUCTORS),
                                    f"a global constructor not of the toolchain: {names}")


if __name__ == "__main__":
    unittest.main()
