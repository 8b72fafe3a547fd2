#!/usr/bin/env python3
"""Signing the Windows modules with scripts/sign, checked with osslsigncode and pefile.

    check_signing.py SIGN_SCRIPT [--quillora NATIVE_QUILLORA] MODULE...

Makes a throwaway certificate authority, a code-signing certificate and a timestamp
authority with openssl in a temporary folder, signs copies of the built modules through
osslsigncode's built-in timestamp authority, and verifies them against that authority. With --quillora, the native quillora's verify checks the signed modules too.
"""

import json
import os
import shutil
import struct
import sys
import tempfile
import unittest

import pefile

from signing_authorities import make_signing_authorities, run

SIGN = sys.argv[1]
MODULES = sys.argv[2:]
QUILLORA = None
if MODULES[:1] == ["--quillora"]:
    QUILLORA, MODULES = MODULES[1], MODULES[2:]
del sys.argv[1:]

IMAGE_DIRECTORY_ENTRY_SECURITY = 4


def security_directory(path):
    pe = pefile.PE(path)
    entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[IMAGE_DIRECTORY_ENTRY_SECURITY]
    return pe, entry.VirtualAddress, entry.Size


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillora-signing-")
        cls.settings = make_signing_authorities(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def fresh_copies(self, label):
        target = os.path.join(self.folder, label)
        os.makedirs(target)
        copies = []
        for module in MODULES:
            copy = os.path.join(target, os.path.basename(module))
            shutil.copyfile(module, copy)
            copies.append(copy)
        return copies

    def environment(self, settings):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLORA_")}
        env.update(settings)
        return env

    def sign(self, files, settings, *extra):
        return run([sys.executable, SIGN, *extra, *files], env=self.environment(settings))

    def verify(self, path, ca="code-ca.pem"):
        return run(["osslsigncode", "verify", "-CAfile", os.path.join(self.folder, ca),
                    "-TSA-CAfile", os.path.join(self.folder, "time-ca.pem"), "-in", path])

    def test_signed_modules_verify_with_timestamp_and_checksum(self):
        files = self.fresh_copies("signed")
        result = self.sign(files, self.settings)
        self.assertEqual(result.returncode, 0, result.stdout)
        for path in files:
            with self.subTest(module=os.path.basename(path)):
                verified = self.verify(path)
                self.assertEqual(verified.returncode, 0, verified.stdout)
                self.assertIn("Signature verification: ok", verified.stdout)
                self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)
                self.assertRegex(verified.stdout, r"Message digest algorithm\s*:\s*SHA256")
                countersignature = verified.stdout.partition("Countersignatures:")[2]
                self.assertIn("Timestamp time:", countersignature)
                self.assertIn("Hash Algorithm: sha256", countersignature)
                self.assertIn("Quillora Test Timestamp Authority", verified.stdout)
                pe, offset, size = security_directory(path)
                self.assertGreater(size, 0)
                self.assertEqual(offset + size, os.path.getsize(path))
                self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())

    def test_signature_does_not_verify_against_another_authority(self):
        files = self.fresh_copies("other")
        self.assertEqual(self.sign(files[:1], self.settings).returncode, 0)
        verified = self.verify(files[0], ca="other-ca.pem")
        self.assertNotEqual(verified.returncode, 0, verified.stdout)

    def test_a_changed_byte_breaks_the_signature(self):
        files = self.fresh_copies("tampered")
        self.assertEqual(self.sign(files[:1], self.settings).returncode, 0)
        pe = pefile.PE(files[0])
        text = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".text")
        offset = text.PointerToRawData + 16
        pe.close()
        with open(files[0], "r+b") as file:
            file.seek(offset)
            byte = file.read(1)
            file.seek(offset)
            file.write(bytes([byte[0] ^ 0xFF]))
        verified = self.verify(files[0])
        self.assertNotEqual(verified.returncode, 0, verified.stdout)

    def quillora_verify(self, path):
        result = run([QUILLORA, "verify", "--json", "--ca-file",
                      os.path.join(self.folder, "code-ca.pem"), "--tsa-ca-file",
                      os.path.join(self.folder, "time-ca.pem"), path])
        return result.returncode, json.loads(result.stdout.partition("\nquillora:")[0])

    def test_quillora_verify_passes_signed_and_fails_tampered_on_the_signature(self):
        if QUILLORA is None or not os.path.exists(QUILLORA):
            self.skipTest("no native quillora")
        files = self.fresh_copies("quillora-verify")
        plugin = next(path for path in files if not path.endswith("Velmara.dll"))
        self.assertEqual(self.sign([plugin], self.settings).returncode, 0)
        code, document = self.quillora_verify(plugin)
        self.assertEqual(code, 0, document)
        signature = {row["id"]: row for row in document["rules"]}["signature"]
        self.assertEqual(signature["status"], "pass", signature)
        self.assertIn("timestamped", signature["detail"])
        # One byte of code changed, the checksum set again: only the signature breaks.
        pe = pefile.PE(plugin)
        text = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".text")
        offset = text.PointerToRawData + 16
        with open(plugin, "rb") as file:
            data = bytearray(file.read())
        data[offset] ^= 0xFF
        pe.close()
        pe = pefile.PE(data=bytes(data))
        struct.pack_into("<I", data, pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum"),
                         pe.generate_checksum())
        with open(plugin, "wb") as file:
            file.write(data)
        code, document = self.quillora_verify(plugin)
        self.assertEqual(code, 1, document)
        failed = [row["id"] for row in document["rules"] if row["status"] == "fail"]
        self.assertEqual(failed, ["signature"], document)

    def test_settings_file_signs_like_the_environment(self):
        files = self.fresh_copies("settings-file")
        settings_file = os.path.join(self.folder, "signing_settings")
        with open(settings_file, "w") as file:
            file.write("# the build writes this\n")
            for name, value in self.settings.items():
                file.write(f"{name}={value}\n")
        result = self.sign(files[:1], {}, "--settings", settings_file)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.verify(files[0]).returncode, 0)

    def test_without_settings_modules_stay_unsigned_and_it_says_so_once(self):
        files = self.fresh_copies("unsigned")
        for path in files:  # a nonzero stale checksum, which the script must correct
            pe = pefile.PE(path)
            offset = pe.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
            pe.close()
            with open(path, "r+b") as file:
                file.seek(offset)
                file.write(struct.pack("<I", 0x12345678))
        result = self.sign(files, {})
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.count("unsigned"), 1, result.stdout)
        for path in files:
            pe, _, size = security_directory(path)
            self.assertEqual(size, 0)
            self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())

    def test_setting_values_are_never_printed(self):
        files = self.fresh_copies("secret")
        settings = dict(self.settings)
        settings["QUILLORA_SIGNING_KEY"] = os.path.join(self.folder, "no-such-secret-key.pem")
        result = self.sign(files[:1], settings)
        self.assertNotEqual(result.returncode, 0)
        for value in settings.values():
            self.assertNotIn(value, result.stdout)
        self.assertNotIn(self.folder, result.stdout)
        # The module is left as it was: unsigned.
        self.assertEqual(security_directory(files[0])[2], 0)

    def test_a_certificate_without_a_timestamp_source_is_refused(self):
        files = self.fresh_copies("no-timestamp")
        settings = {k: v for k, v in self.settings.items() if not k.startswith("QUILLORA_TSA")}
        result = self.sign(files[:1], settings)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("timestamp", result.stdout)
        self.assertEqual(security_directory(files[0])[2], 0)


if __name__ == "__main__":
    unittest.main()
