#!/usr/bin/env python3
"""`quillora info --load` against plug-ins whose code misbehaves: copies of the built
plug-in with one bit flipped in the DT_INIT value of .dynamic (the loader then jumps
outside the file) or with a few instructions written where the loader or a host calls
in (its init function, GetName, GetImages). Whatever the code does, quillora itself must
end with exit status 1 and a message that says what happened, never with a signal or
after the time limit. Each file's structure is sound, so `info` without --load (which
runs nothing) still reads it.

usage: check_load_isolation.py QUILLORA PLUGIN SCRATCH_DIR
"""

import os
import shutil
import struct
import subprocess
import sys

DT_INIT = 12
PT_LOAD, PT_DYNAMIC = 1, 2

# x86-64 code written over a function's first bytes.
LOOP = b"\xeb\xfe"                                    # jmp $
ILLEGAL = b"\x0f\x0b"                                 # ud2
EXIT_127 = (b"\xbf\x7f\x00\x00\x00"                   # mov edi, 127
            b"\xb8\xe7\x00\x00\x00\x0f\x05")          # mov eax, exit_group; syscall
ABORT = (b"\xb8\x27\x00\x00\x00\x0f\x05"              # mov eax, getpid; syscall
         b"\x89\xc7\xbe\x06\x00\x00\x00"              # mov edi, eax; mov esi, SIGABRT
         b"\xb8\x3e\x00\x00\x00\x0f\x05" + LOOP)      # mov eax, kill; syscall; jmp $
EXIT_0 = (b"\xbf\x00\x00\x00\x00"                     # mov edi, 0
          b"\xb8\xe7\x00\x00\x00\x0f\x05")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


class Elf:
    def __init__(self, data):
        self.data = bytearray(data)
        if self.data[:4] != b"\x7fELF" or self.data[4] != 2:
            raise ValueError("not a 64-bit ELF file")
        phoff, = struct.unpack_from("<Q", self.data, 32)
        phentsize, phnum = struct.unpack_from("<HH", self.data, 54)
        self.segments = [struct.unpack_from("<IIQQQQQQ", self.data, phoff + i * phentsize)
                         for i in range(phnum)]

    def offset_of(self, address):
        for kind, _, offset, vaddr, _, filesz, _, _ in self.segments:
            if kind == PT_LOAD and vaddr <= address < vaddr + filesz:
                return offset + address - vaddr
        raise ValueError(f"address {address:#x} is in no loaded segment")

    def dynamic_entry(self, tag):
        """The file offset of the value of the first .dynamic entry with that tag."""
        for kind, _, offset, _, _, filesz, _, _ in self.segments:
            if kind == PT_DYNAMIC:
                for at in range(offset, offset + filesz, 16):
                    found, = struct.unpack_from("<q", self.data, at)
                    if found == tag:
                        return at + 8
        raise ValueError(f"no dynamic entry {tag}")

    def init_function(self):
        value, = struct.unpack_from("<Q", self.data, self.dynamic_entry(DT_INIT))
        return self.offset_of(value)


def export_offset(elf, plugin, name):
    """The file offset of an exported function, as readelf reads the symbol table."""
    listing = subprocess.run(["readelf", "--dyn-syms", "-W", plugin], capture_output=True,
                             text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[7] == name and fields[3] == "FUNC":
            return elf.offset_of(int(fields[1], 16))
    raise ValueError(f"{plugin}: no exported function {name}")


def flip_init_bit(elf, _plugin):
    # Bit 47: past the end of every process's user address space, so that the call faults
    # wherever the plug-in is loaded. (Bit 24, 16 MiB past the file's end, sometimes landed
    # in another library's code and died of SIGILL instead.)
    elf.data[elf.dynamic_entry(DT_INIT) + 5] ^= 0x80


def overwrite(where, code):
    def change(elf, plugin):
        at = elf.init_function() if where == "init" else export_offset(elf, plugin, where)
        elf.data[at:at + len(code)] = code
    return change


# (fixture, change, --time-limit, what the message must say)
CASES = [
    ("init_bit_flipped", flip_init_bit, None,
     "the plug-in crashed while loading (SIGSEGV)"),
    ("init_loops", overwrite("init", LOOP), "1",
     "the plug-in did not finish loading within 1 s (stopped)"),
    ("init_exits", overwrite("init", EXIT_127), None,
     "the plug-in ended the process while loading (exit status 127)"),
    ("init_exits_0", overwrite("init", EXIT_0), None,
     "the plug-in ended the process while loading (exit status 0)"),
    ("init_aborts", overwrite("init", ABORT), None,
     "the plug-in crashed while loading (SIGABRT)"),
    ("get_name_illegal", overwrite("GetName", ILLEGAL), None,
     "the plug-in crashed in GetName (SIGILL)"),
    # Long enough for the load and GetName to finish first on a loaded machine and under
    # the sanitizers.
    ("get_images_loops", overwrite("GetImages", LOOP), "3",
     "the plug-in did not finish GetImages within 3 s (stopped)"),
]


def main():
    quillora, plugin, scratch = sys.argv[1:]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    original = open(plugin, "rb").read()
    for name, change, limit, expected in CASES:
        elf = Elf(original)
        change(elf, plugin)
        # The helper has Velmara loaded already; the plug-in's own run path is not needed.
        path = os.path.join(scratch, f"Hostile_{name}.so")
        with open(path, "wb") as out:
            out.write(elf.data)
        try:
            for form in ([], ["--json"]):
                command = [quillora, "info", "--load", path, *form]
                if limit is not None:
                    command += ["--time-limit", limit]
                result = subprocess.run(command, capture_output=True, text=True, timeout=60)
                what = f"{name} {form}"
                check(result.returncode == 1,
                      f"{what}: exit status {result.returncode}, stderr {result.stderr!r}")
                check(result.stderr == f'quillora: plug-in "{path}": {expected}\n',
                      f"{what}: stderr {result.stderr!r}")
                check(result.stdout == "", f"{what}: stdout {result.stdout!r}")
            # Nothing of it runs without --load.
            result = subprocess.run([quillora, "info", path], capture_output=True, text=True,
                                    timeout=60)
            check(result.returncode == 0, f"{name} without --load: {result.stderr!r}")
        finally:
            os.remove(path)

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} problems in {len(CASES)} cases")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
