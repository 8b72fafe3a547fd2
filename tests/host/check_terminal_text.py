#!/usr/bin/env python3
"""What quillora prints of a file's own texts reaches a terminal escaped: copies of the
built plug-in whose identity strings hold an SGR colour (ESC [ 31 m), an OSC window title
ended by BEL, a carriage return and backspaces, or whose section name holds ESC [ 31 m in
a file that is refused for that section. In the text forms (info, info --identity-only,
info --load, verify, the messages on stderr) no control character but the line breaks
may come through and each must show escaped; the JSON forms carry the same texts as JSON
escapes them, and Python's json module reads back the file's bytes.

With a DLL as well, the same for its PE section table (the Windows preset runs it).

usage: check_terminal_text.py QUILLORA PLUGIN_SO SCRATCH_DIR [PLUGIN_DLL]

Exit status 77 (skipped) when the native build is not there.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys

failures = []
CONTROL = re.compile(r"[\x00-\x09\x0b-\x1f\x7f]")


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120,
                          errors="surrogateescape")


def escaped(text):
    """The text as quillora shows it: controls as \\xHH."""
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def replace_value(data, key, value):
    """Replaces the identity note's value of key by one of the same length."""
    start = data.index(key.encode() + b"\0") + len(key) + 1
    end = data.index(b"\0", start)
    raw = value.encode()
    if len(raw) > end - start:
        raise ValueError(f"{key}: {value!r} is longer than the value it replaces")
    raw += b"x" * (end - start - len(raw))
    data[start:end] = raw
    return raw.decode()


# (key, hostile value): ESC, OSC ... BEL, CR and backspace.
IDENTITY_CASES = [
    ("CompanyName", "\x1b[31mRed"),
    ("LegalCopyright", "\x1b]0;owned\x07 (C) 2026"),
    ("FileDescription", "ab\rc\b\bd"),
]


def check_output(what, result, texts, status=0):
    check(result.returncode == status, f"{what}: exit status {result.returncode}: {result.stderr!r}")
    for stream, name in ((result.stdout, "stdout"), (result.stderr, "stderr")):
        check(CONTROL.search(stream) is None, f"{what}: a raw control character on {name}: {stream!r}")
    for text in texts:
        check(escaped(text) in result.stdout + result.stderr,
              f"{what}: {escaped(text)!r} not shown: {result.stdout!r} {result.stderr!r}")


def check_identity(quillora, plugin, scratch):
    data = bytearray(open(plugin, "rb").read())
    wanted = {key: replace_value(data, key, value) for key, value in IDENTITY_CASES}
    path = os.path.join(scratch, "Hostile_identity.so")
    with open(path, "wb") as out:
        out.write(data)
    texts = list(wanted.values())
    check_output("info", run(quillora, "info", path), texts)
    check_output("info --load", run(quillora, "info", "--load", path), texts)
    check_output("info --identity-only", run(quillora, "info", "--identity-only", path), texts)
    for form in (["info", "--json"], ["info", "--identity-only", "--json"]):
        result = run(quillora, *form, path)
        check(result.returncode == 0 and CONTROL.search(result.stdout) is None,
              f"{form}: {result.returncode} {result.stdout!r}")
        if result.returncode == 0:
            strings = json.loads(result.stdout)["identity"]["strings"]
            for key, value in wanted.items():
                check(strings[key] == value, f"{form}: {key} read back as {strings[key]!r}")
    verify = run(quillora, "verify", path)
    check(CONTROL.search(verify.stdout + verify.stderr) is None,
          f"verify: a raw control character: {verify.stdout!r} {verify.stderr!r}")


def elf_section_headers(data):
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = [shoff + i * shentsize for i in range(shnum)]
    names_at, = struct.unpack_from("<Q", data, headers[shstrndx] + 0x18)
    return headers, names_at


def check_elf_section_name(quillora, plugin, scratch):
    data = bytearray(open(plugin, "rb").read())
    headers, names_at = elf_section_headers(data)
    for header in headers:
        name_at = names_at + struct.unpack_from("<I", data, header)[0]
        if data[name_at:name_at + 9] == b".comment\0":
            data[name_at:name_at + 8] = b"\x1b[31mXYZ"
            struct.pack_into("<Q", data, header + 0x18, 0x7FFF0000)  # sh_offset past the end
            break
    else:
        raise ValueError(f"{plugin}: no .comment section")
    path = os.path.join(scratch, "Hostile_section.so")
    with open(path, "wb") as out:
        out.write(data)
    for form in (["info"], ["info", "--load"], ["info", "--json"], ["verify"]):
        result = run(quillora, *form, path)
        # A file that is not a plug-in this program reads: exit 2 from every command.
        check_output(f"ELF section name, {form}", result, ["\x1b[31mXYZ"], status=2)


def check_pe_section_name(quillora, dll, scratch):
    data = bytearray(open(dll, "rb").read())
    pe, = struct.unpack_from("<I", data, 0x3C)
    sections, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    last = table + (sections - 1) * 40
    data[last:last + 8] = b"\x1b[31mXYZ"
    struct.pack_into("<I", data, last + 20, 0x7FFF0000)  # PointerToRawData past the end
    path = os.path.join(scratch, "Hostile_section.dll")
    with open(path, "wb") as out:
        out.write(data)
    for form in (["info"], ["info", "--json"], ["verify"]):
        result = run(quillora, *form, path)
        check_output(f"PE section name, {form}", result, ["\x1b[31mXYZ"], status=2)


def main():
    quillora, plugin, scratch, *dll = sys.argv[1:]
    if not (os.path.isfile(quillora) and os.path.isfile(plugin)):
        print(f"skipped: {quillora} or {plugin} is not built")
        return 77
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    check_identity(quillora, plugin, scratch)
    check_elf_section_name(quillora, plugin, scratch)
    if dll:
        check_pe_section_name(quillora, dll[0], scratch)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
