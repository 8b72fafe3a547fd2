#!/usr/bin/env python3
"""`quillora.exe info --load` under Wine against DLLs whose code misbehaves: copies of
the built plug-in with a few instructions written where the loader or a host calls in
(the entry point, GetName, GetImages). quillora.exe must end with exit status 1 and a
message that says what happened, never hang past its limit or crash itself.

    check_load_isolation_windows.py WINE64 QUILLORA_EXE PLUGIN_DLL SCRATCH_DIR
"""

import os
import shutil
import struct
import subprocess
import sys

# x86-64 code written over a function's first bytes.
LOOP = b"\xeb\xfe"                                     # jmp $
ILLEGAL = b"\x0f\x0b"                                  # ud2
WRITE_TO_NULL = b"\xc6\x04\x25\x00\x00\x00\x00\x00"    # mov byte [0], 0

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


class Pe:
    def __init__(self, data):
        self.data = bytearray(data)
        pe, = struct.unpack_from("<I", self.data, 0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, = struct.unpack_from("<H", self.data, pe + 6)
        optional_size, = struct.unpack_from("<H", self.data, pe + 20)
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x20B:
            raise ValueError("not PE32+")
        self.entry, = struct.unpack_from("<I", self.data, optional + 16)
        self.export_rva, _ = struct.unpack_from("<II", self.data, optional + 112)
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8sIIII", self.data, table + i * 40)
                         for i in range(sections)]

    def offset_of(self, rva):
        for _, virtual_size, address, raw_size, raw_offset in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise ValueError(f"RVA {rva:#x} is in no section")

    def export(self, name):
        at = self.offset_of(self.export_rva)
        count, functions, name_table, ordinals = struct.unpack_from("<IIII", self.data, at + 24)
        for i in range(count):
            name_rva, = struct.unpack_from("<I", self.data, self.offset_of(name_table) + 4 * i)
            start = self.offset_of(name_rva)
            if bytes(self.data[start:self.data.index(0, start)]).decode() == name:
                ordinal, = struct.unpack_from("<H", self.data, self.offset_of(ordinals) + 2 * i)
                rva, = struct.unpack_from("<I", self.data, self.offset_of(functions) + 4 * ordinal)
                return rva
        raise ValueError(f"no export {name}")


def overwrite(where, code):
    def change(pe):
        rva = pe.entry if where == "entry" else pe.export(where)
        at = pe.offset_of(rva)
        pe.data[at:at + len(code)] = code
    return change


# (fixture, change, --time-limit, what the message must say). Wine's process start takes
# a second or two of the limit, and more on a loaded machine.
CASES = [
    # Wine's loader catches what the start-up code raises and fails the load.
    ("entry_illegal", overwrite("entry", ILLEGAL), None,
     "cannot load plug-in \"{path}\": the DLL's start-up code failed"
     " (illegal instruction, 0xC000001D)"),
    ("entry_loops", overwrite("entry", LOOP), "15",
     "plug-in \"{path}\": the plug-in did not finish loading within 15 s (stopped)"),
    ("get_name_illegal", overwrite("GetName", ILLEGAL), None,
     "plug-in \"{path}\": the plug-in crashed in GetName (illegal instruction, 0xC000001D)"),
    ("get_images_writes_to_null", overwrite("GetImages", WRITE_TO_NULL), None,
     "plug-in \"{path}\": the plug-in crashed in GetImages (access violation, 0xC0000005)"),
    ("get_images_loops", overwrite("GetImages", LOOP), "15",
     "plug-in \"{path}\": the plug-in did not finish GetImages within 15 s (stopped)"),
]


def main():
    wine, quillora, plugin, scratch = sys.argv[1:]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    original = open(plugin, "rb").read()
    for name, change, limit, expected in CASES:
        pe = Pe(original)
        change(pe)
        path = os.path.join(scratch, f"Hostile_{name}.dll")
        with open(path, "wb") as out:
            out.write(pe.data)
        windows_path = "Z:" + path.replace("/", "\\")
        command = [wine, quillora, "info", "--load", windows_path]
        if limit is not None:
            command += ["--time-limit", limit]
        result = subprocess.run(command, capture_output=True, timeout=120)
        stderr = result.stderr.decode(errors="replace").replace("\r\n", "\n")
        check(result.returncode == 1, f"{name}: exit status {result.returncode}, {stderr!r}")
        check(stderr.endswith("quillora: " + expected.format(path=windows_path) + "\n"),
              f"{name}: stderr {stderr!r}")
        check(result.stdout == b"", f"{name}: stdout {result.stdout!r}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} problems in {len(CASES)} cases")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
