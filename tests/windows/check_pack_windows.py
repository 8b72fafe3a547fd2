#!/usr/bin/env python3
"""`quillora pack` and `quillora unpack` for Windows plug-ins, against the DLLs the build
links, read with pefile (an independent PE reader) and loaded under Wine.

    check_pack_windows.py WINE64 QUILLORA_EXE NATIVE_QUILLORA TEMPLATE_DLL PLUGIN_DIR \
        ANIMATION_DIR...

For each assets folder, PLUGIN_DIR holds the DLL that add_animation_plugin built from it
beside Velmara.dll. Checked:
  - the native quillora (with the DLL template given) and quillora.exe under Wine (with
    the template installed beside it) write the same bytes, with no compiler on PATH;
  - the packed DLL's resources (the area, the version block) equal the built one's byte
    for byte, and its version block, exports (the export directory's Name too), imports
    and sections field by field; its header checksum is right;
  - nothing of the template's name is left in it, and verify's exports and identity
    rows pass it;
  - it loads under Wine and quillora.exe info --json says what it says of the built one;
  - the native quillora alone, with an empty PATH and no template given, writes a DLL
    from the template its own build cross-built (the Linux build's quillora_template.dll),
    with the built DLL's resources and identity, which loads under Wine as the built one;
  - unpack (quillora.exe) then pack gives the same file again;
  - with signing settings, the DLL is signed with a timestamp, verifies, keeps its
    resources, and no setting's value is printed.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pefile

from signing_authorities import make_signing_authorities

# IMAGE_FILE_LINE_NUMS_STRIPPED, IMAGE_FILE_LOCAL_SYMS_STRIPPED, IMAGE_FILE_DEBUG_STRIPPED
STRIPPED_BITS = 0x0004 | 0x0008 | 0x0200

WINE, QUILLORA_EXE, NATIVE_QUILLORA, TEMPLATE, PLUGIN_DIR, *ANIMATIONS = sys.argv[1:]
del sys.argv[1:]


def run(*args, env=None):
    result = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env)
    if result.returncode != 0:
        raise AssertionError(f"{args} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def without_compilers():
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLORA_")}
    env["PATH"] = tempfile.mkdtemp(prefix="empty-path-")
    return env


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    with open(path, "rb") as file:
        return file.read()


def described(path):
    """Everything a host or the loader reads of a plug-in DLL, as plain values."""
    pe = pefile.PE(path)
    strings = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            strings += [(table.LangID, list(table.entries.items())) for table in info.StringTable]
        elif info.Key == b"VarFileInfo":
            strings += [("Translation", [var.entry for var in info.Var])]
    fixed = pe.VS_FIXEDFILEINFO[0]
    resources = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                key = (kind.id, str(name.name) if name.name else name.id, language.id)
                resources[key] = pe.get_data(data.OffsetToData, data.Size)
    result = {
        "machine": pe.FILE_HEADER.Machine,
        # The template is linked stripped; a debug build's DLL is not, which is all that
        # these bits of the file header say.
        "characteristics": pe.FILE_HEADER.Characteristics & ~STRIPPED_BITS,
        "dll_characteristics": pe.OPTIONAL_HEADER.DllCharacteristics,
        "fixed": [fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
                  fixed.ProductVersionLS, fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS,
                  fixed.FileType, fixed.FileSubtype],
        "strings": strings,
        "resources": resources,
        "exports": [(e.ordinal, e.name) for e in pe.DIRECTORY_ENTRY_EXPORT.symbols],
        "export_name": pe.get_string_at_rva(pe.DIRECTORY_ENTRY_EXPORT.struct.Name),
        "imports": [(i.dll, [x.name for x in i.imports]) for i in pe.DIRECTORY_ENTRY_IMPORT],
        "sections": [(s.Name.rstrip(b"\0"), s.Characteristics) for s in pe.sections
                     if not s.Name.startswith(b"/") and not s.Name.startswith(b".debug")],
        "checksum_ok": pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(),
        "signature_size": pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size,
    }
    pe.close()
    return result


class PackWindows(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="check-pack-windows-")
        cls.cases = []
        for assets in ANIMATIONS:
            name = read(os.path.join(assets, "name.txt")).decode()
            packed = os.path.join(cls.temp, f"{name}.dll")
            run(NATIVE_QUILLORA, "pack", "--quiet", assets, "-o", packed, "--template", TEMPLATE,
                env=without_compilers())
            cls.cases.append((assets, name, packed, os.path.join(PLUGIN_DIR, f"{name}.dll")))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp)

    def wine_quillora(self, *args):
        return run(WINE, QUILLORA_EXE, *args)

    def test_quillora_exe_writes_the_same_bytes(self):
        for assets, name, packed, _ in self.cases:
            ours = os.path.join(self.temp, "wine", f"{name}.dll")
            os.makedirs(os.path.dirname(ours), exist_ok=True)
            self.wine_quillora("pack", "--quiet", wine_path(assets), "-o", wine_path(ours))
            self.assertEqual(read(ours), read(packed), name)

    def test_resources_and_identity_equal_the_built_dll(self):
        for _, name, packed, built in self.cases:
            ours, theirs = described(packed), described(built)
            self.assertTrue(ours["checksum_ok"], name)
            self.assertEqual(sorted(ours["resources"]), [(10, "QUILLORA_RESOURCE_AREA", 0), (16, 1, 0)])
            for key in ours:
                self.assertEqual(ours[key], theirs[key], f"{name}: {key}")

    def test_nothing_of_the_templates_name_remains(self):
        # Every field that names the module names the packed one: the export directory's
        # Name and the version block; the template's name is nowhere in the bytes.
        template_name = os.path.splitext(os.path.basename(TEMPLATE))[0].encode()
        self.assertIn(template_name, read(TEMPLATE))
        for _, name, packed, _ in self.cases:
            self.assertNotIn(template_name, read(packed), name)
            self.assertEqual(described(packed)["export_name"], f"{name}.dll".encode(), name)
            checked = subprocess.run([NATIVE_QUILLORA, "verify", "--json", packed],
                                     capture_output=True, text=True)
            rows = {row["id"]: row for row in json.loads(checked.stdout)["rules"]}
            self.assertEqual(rows["exports"]["status"], "pass", rows["exports"])
            self.assertEqual(rows["identity"]["status"], "pass", rows["identity"])

    def test_packed_dll_loads_and_answers_as_the_built_one(self):
        folder = os.path.join(self.temp, "plugins")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(PLUGIN_DIR, "Velmara.dll"), folder)
        for _, name, packed, built in self.cases:
            copy = shutil.copy(packed, folder)
            ours = json.loads(self.wine_quillora("info", "--json", wine_path(copy)))
            theirs = json.loads(self.wine_quillora("info", "--json", wine_path(built)))
            ours.pop("plugin")
            theirs.pop("plugin")
            self.assertEqual(ours, theirs, name)

    def test_native_quillora_writes_dlls_from_its_own_template(self):
        folder = os.path.join(self.temp, "own-template")
        os.makedirs(folder)
        shutil.copy(os.path.join(PLUGIN_DIR, "Velmara.dll"), folder)
        env = {"PATH": ""}
        for assets, name, _, built in self.cases:
            ours = os.path.join(folder, f"{name}.dll")
            result = subprocess.run([NATIVE_QUILLORA, "pack", "--quiet", assets, "-o", ours],
                                    capture_output=True, text=True, env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            mine, theirs = described(ours), described(built)
            self.assertTrue(mine["checksum_ok"], name)
            # A release template beside a debug build's DLL: the same resources, identity
            # and exports; the code may differ.
            for key in ("machine", "fixed", "strings", "resources", "exports"):
                self.assertEqual(mine[key], theirs[key], f"{name}: {key}")
            loaded = json.loads(self.wine_quillora("info", "--json", wine_path(ours)))
            expected = json.loads(self.wine_quillora("info", "--json", wine_path(built)))
            loaded.pop("plugin")
            expected.pop("plugin")
            self.assertEqual(loaded, expected, name)

    def test_unpack_then_pack_gives_the_same_dll(self):
        for _, name, packed, built in self.cases:
            for label, source in (("packed", packed), ("built", built)):
                assets = os.path.join(self.temp, f"unpacked-{label}-{name}")
                self.wine_quillora("unpack", wine_path(source), "-o", wine_path(assets))
                repacked = os.path.join(assets + "-repacked", f"{name}.dll")
                os.makedirs(os.path.dirname(repacked))
                run(NATIVE_QUILLORA, "pack", "--quiet", assets, "-o", repacked, "--template", TEMPLATE)
                self.assertEqual(read(repacked), read(packed), f"{name} from the {label} DLL")

    def test_signing_settings_sign_the_dll(self):
        folder = os.path.join(self.temp, "signing")
        os.makedirs(folder)
        settings = make_signing_authorities(folder)
        assets, name, packed, _ = self.cases[-1]
        signed = os.path.join(self.temp, "signed", f"{name}.dll")
        os.makedirs(os.path.dirname(signed))  # pack makes no folder on the way
        env = without_compilers()
        env["PATH"] += os.pathsep + os.path.dirname(shutil.which("osslsigncode"))
        env.update(settings)
        result = subprocess.run([NATIVE_QUILLORA, "pack", assets, "-o", signed, "--template", TEMPLATE],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("signed", result.stdout)
        for value in settings.values():
            self.assertNotIn(value, result.stdout)
        verified = subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(folder, "code-ca.pem"),
                                   "-TSA-CAfile", os.path.join(folder, "time-ca.pem"), "-in", signed],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
        ours, unsigned = described(signed), described(packed)
        self.assertTrue(ours["checksum_ok"])
        self.assertGreater(ours["signature_size"], 0)
        self.assertEqual(ours["resources"], unsigned["resources"])
        self.assertEqual(ours["strings"], unsigned["strings"])
        self.assertEqual(sorted(os.listdir(os.path.dirname(signed))), [f"{name}.dll"])

        # A key that does not exist: no output file, and the message names no setting.
        env["QUILLORA_SIGNING_KEY"] = os.path.join(folder, "no-such-secret.key")
        failed = os.path.join(self.temp, "failed", f"{name}.dll")
        os.makedirs(os.path.dirname(failed))
        result = subprocess.run([NATIVE_QUILLORA, "pack", assets, "-o", failed, "--template", TEMPLATE],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("signing failed", result.stdout)
        self.assertNotIn(folder, result.stdout)
        self.assertEqual(os.listdir(os.path.dirname(failed)), [])

        # Signing asked for by half (a certificate, no key): an error, never an unsigned file.
        del env["QUILLORA_SIGNING_KEY"]
        result = subprocess.run([NATIVE_QUILLORA, "pack", assets, "-o", failed, "--template", TEMPLATE],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("signing was asked for (QUILLORA_SIGNING_CERTIFICATE is set) but QUILLORA_SIGNING_KEY "
                      "is not", result.stdout)
        self.assertEqual(os.listdir(os.path.dirname(failed)), [])


if __name__ == "__main__":
    unittest.main()
