#!/usr/bin/env python3
"""The Windows plug-in read from its bytes by the native (Linux) quillora: info shows the
same animation as the .so's, verify passes, and each damaged copy (built here with
pefile, its checksum set again unless the checksum is the damage) fails on its own row.

    check_inspect_windows.py NATIVE_QUILLORA PLUGIN_DLL NATIVE_PLUGIN_SO SCRATCH_DIR SYMBOLS_DLL

SYMBOLS_DLL is a plug-in DLL linked with its COFF symbol table, around the same area (the
build writes PLUGIN_DLL from a stripped template, so it has none).

Exit status 77 (skipped) when the native build is not there.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

import pefile

NATIVE_QUILLORA, PLUGIN_DLL, NATIVE_PLUGIN, SCRATCH, SYMBOLS_DLL = sys.argv[1:6]
del sys.argv[1:6]


def quillora(*args):
    return subprocess.run([NATIVE_QUILLORA, *args], capture_output=True, text=True, timeout=120)


def verify(path):
    result = quillora("verify", "--json", path)
    return result.returncode, json.loads(result.stdout)


def set_checksum(path):
    pe = pefile.PE(path)
    offset = pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
    checksum = pe.generate_checksum()
    pe.close()
    with open(path, "r+b") as file:
        file.seek(offset)
        file.write(struct.pack("<I", checksum))


class NativeQuilloraOnTheDll(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        os.makedirs(SCRATCH)

    def damaged_copy(self, label, damage, keep_checksum=True):
        folder = os.path.join(SCRATCH, label)
        os.makedirs(folder)
        path = os.path.join(folder, os.path.basename(PLUGIN_DLL))
        shutil.copyfile(PLUGIN_DLL, path)
        pe = pefile.PE(path)
        offset, replacement = damage(pe)
        pe.close()
        with open(path, "r+b") as file:
            file.seek(offset)
            file.write(replacement)
        if keep_checksum:
            set_checksum(path)
        return path

    def assert_fails_only(self, path, rule):
        code, document = verify(path)
        self.assertEqual(code, 1, document)
        failed = [row["id"] for row in document["rules"] if row["status"] == "fail"]
        self.assertEqual(failed, [rule], document)

    def test_info_shows_the_same_animation_as_the_so(self):
        dll, so = quillora("info", "--json", PLUGIN_DLL), quillora("info", "--json", NATIVE_PLUGIN)
        self.assertEqual(dll.returncode, 0, dll.stderr)
        self.assertEqual(so.returncode, 0, so.stderr)
        dll, so = json.loads(dll.stdout), json.loads(so.stdout)
        for document in (dll, so):
            del document["plugin"], document["identity"]
        self.assertEqual(dll, so)
        self.assertEqual(len(dll["frames"]), 14)

    def test_loading_a_dll_on_linux_is_refused_with_a_message(self):
        result = quillora("info", "--load", PLUGIN_DLL)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is a PE file", result.stderr)

    def test_verify_passes_on_the_built_dll(self):
        code, document = verify(PLUGIN_DLL)
        self.assertEqual(code, 0, document)
        self.assertEqual({row["status"] for row in document["rules"]}, {"pass"}, document)
        signature = document["rules"][-1]
        self.assertEqual((signature["id"], signature["detail"]), ("signature", "no signature"))

    def test_a_stale_checksum_fails_on_its_row(self):
        def damage(pe):
            offset = pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
            return offset, struct.pack("<I", pe.OPTIONAL_HEADER.CheckSum ^ 0x10)
        self.assert_fails_only(self.damaged_copy("checksum", damage, keep_checksum=False),
                               "pe_checksum")

    def test_another_machine_fails_on_the_module_kind_row(self):
        def damage(pe):
            return pe.FILE_HEADER.get_field_absolute_offset("Machine"), struct.pack("<H", 0xAA64)
        self.assert_fails_only(self.damaged_copy("machine", damage), "module_kind")

    def test_a_renamed_export_fails_on_its_row(self):
        def damage(pe):
            directory = pe.DIRECTORY_ENTRY_EXPORT.struct
            for index in range(directory.NumberOfNames):
                name_rva = pe.get_dword_at_rva(directory.AddressOfNames + 4 * index)
                if pe.get_string_at_rva(name_rva) == b"GetName":
                    return pe.get_offset_from_rva(name_rva), b"GetNamf"
            raise AssertionError("no export named GetName")
        self.assert_fails_only(self.damaged_copy("export", damage), "exports")

    def test_a_patched_export_directory_name_fails_on_the_exports_row(self):
        # The name the DLL states for itself, one letter changed: the file and its
        # identity still say Brindleway_16.dll. The checksum is set again.
        def damage(pe):
            name_rva = pe.DIRECTORY_ENTRY_EXPORT.struct.Name
            self.assertEqual(pe.get_string_at_rva(name_rva), os.path.basename(PLUGIN_DLL).encode())
            return pe.get_offset_from_rva(name_rva), b"X"
        path = self.damaged_copy("export-name", damage)
        self.assert_fails_only(path, "exports")
        _, document = verify(path)
        row = next(row for row in document["rules"] if row["id"] == "exports")
        self.assertIn("export directory Name", row["where"])
        self.assertIn('names the module "X', row["detail"])

    def test_info_verify_and_unpack_judge_damaged_files_alike(self):
        # The files that unpack once judged otherwise than info and verify: all three
        # read through the one reader now. Refused: info and unpack exit 1, verify 2 (it
        # cannot read the file); accepted: all three read it.
        with open(SYMBOLS_DLL, "rb") as file:
            with_symbols = file.read()
        pe = pefile.PE(data=with_symbols)
        symbols_at = pe.FILE_HEADER.PointerToSymbolTable
        self.assertNotEqual(symbols_at, 0, "the linked DLL keeps its COFF symbol table")
        count_at = pe.FILE_HEADER.get_field_absolute_offset("NumberOfSymbols")
        pe.close()
        with open(PLUGIN_DLL, "rb") as file:
            good = file.read()
        pe = pefile.PE(data=good)
        export_at = pe.OPTIONAL_HEADER.DATA_DIRECTORY[0].get_field_absolute_offset("VirtualAddress")
        rsrc = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc")
        rsrc_size_at = rsrc.get_field_absolute_offset("Misc_VirtualSize")
        pe.close()

        def patched(offset, value, data=good):
            return data[:offset] + value + data[offset + len(value):]

        cases = [
            ("cut inside the COFF tables", with_symbols[:symbols_at + 1000],
             "the COFF symbol table"),
            ("a bad symbol table", patched(count_at, struct.pack("<I", 0x0FFFFFFF), with_symbols),
             "the COFF symbol table"),
            ("the export directory outside every section",
             patched(export_at, struct.pack("<I", 0x7FFF0000)), "export directory"),
            ("a .rsrc VirtualSize of 0", patched(rsrc_size_at, struct.pack("<I", 0)), None),
        ]
        for label, data, refusal in cases:
            with self.subTest(label):
                folder = os.path.join(SCRATCH, "alike-" + label.replace(" ", "-"))
                os.makedirs(folder)
                path = os.path.join(folder, os.path.basename(PLUGIN_DLL))
                with open(path, "wb") as file:
                    file.write(data)
                if len(data) == len(good):
                    set_checksum(path)
                info = quillora("info", path)
                checked = quillora("verify", path)
                unpack = quillora("unpack", path, "-o", os.path.join(folder, "assets"))
                if refusal is None:
                    self.assertEqual(info.returncode, 0, info.stderr)
                    self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                    self.assertEqual(unpack.returncode, 0, unpack.stderr)
                    self.assertEqual(sorted(os.listdir(os.path.join(folder, "assets"))),
                                     ["config.json", "frames", "identity.json", "name.txt",
                                      "version.txt"])
                else:
                    # A file that is no plug-in this program reads: exit 2 from every command.
                    self.assertEqual((info.returncode, checked.returncode, unpack.returncode),
                                     (2, 2, 2), (info.stderr, checked.stderr, unpack.stderr))
                    for result in (info, checked, unpack):
                        self.assertIn(refusal, result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(folder, "assets")))

    def test_a_changed_ordinal_fails_on_its_row(self):
        def damage(pe):
            directory = pe.DIRECTORY_ENTRY_EXPORT.struct
            return directory.get_field_absolute_offset("Base"), struct.pack("<I", 5)
        self.assert_fails_only(self.damaged_copy("ordinal", damage), "exports")

    def test_a_version_block_version_fails_on_the_identity_row(self):
        def damage(pe):
            fixed = pe.VS_FIXEDFILEINFO[0]
            return fixed.get_field_absolute_offset("FileVersionLS"), struct.pack("<I", 0x00040009)
        self.assert_fails_only(self.damaged_copy("version", damage), "identity")

    def test_a_version_block_for_another_os_fails_on_the_identity_row(self):
        def damage(pe):
            fixed = pe.VS_FIXEDFILEINFO[0]
            return fixed.get_field_absolute_offset("FileOS"), struct.pack("<I", 0x40004)
        self.assert_fails_only(self.damaged_copy("file-os", damage), "identity")

    def test_a_renamed_area_resource_fails_on_its_row(self):
        def damage(pe):
            for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
                for named in entry.directory.entries:
                    if named.name is not None and str(named.name) == "QUILLORA_RESOURCE_AREA":
                        return pe.get_offset_from_rva(named.name.get_rva()) + 2, "X".encode("utf-16-le")
            raise AssertionError("no QUILLORA_RESOURCE_AREA")
        path = self.damaged_copy("area-name", damage)
        code, document = verify(path)
        self.assertEqual(code, 1, document)
        statuses = {row["id"]: row["status"] for row in document["rules"]}
        self.assertEqual(statuses["resource_area"], "fail", document)
        self.assertNotIn("fail", [s for rule, s in statuses.items() if rule != "resource_area"],
                         document)


if __name__ == "__main__":
    if not os.path.exists(NATIVE_QUILLORA):
        print(f"skipped: no native quillora at {NATIVE_QUILLORA}")
        sys.exit(77)
    unittest.main()
