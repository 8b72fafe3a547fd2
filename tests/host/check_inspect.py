#!/usr/bin/env python3
"""Reading plug-in files from their bytes, as a user runs quillora: info from the bytes
and through the loader agree; every truncated prefix is a message, never a signal; a
plug-in whose code leaves a trace when it runs is read and verified without running it;
quillora verify passes on the built plug-in and fails on the row of each damaged file;
and the program's conventions (exit statuses, --version, unknown commands, --help).

usage: check_inspect.py QUILLORA PLUGIN TRACE_PLUGIN ASSETS_DIR SCRATCH_DIR
"""

import json
import re
import os
import shutil
import struct
import subprocess
import sys

RULES = ["module_kind", "exports", "resource_area", "name_resource", "container", "records", "description",
         "frames", "identity", "pe_checksum", "signature"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args, env=None):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, env=env)


def elf_sections(data):
    """{name: (offset, size)} from the section header table."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3C)
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    names_at, names_size = headers[shstrndx][4], headers[shstrndx][5]
    names = data[names_at:names_at + names_size]
    sections = {}
    for header in headers:
        name = names[header[0]:names.index(b"\0", header[0])].decode()
        sections[name] = (header[4], header[5])
    return sections


def replaced_in_section(data, section, old, new):
    """data with old replaced by new (same length) inside the named section only."""
    assert len(old) == len(new)
    offset, size = elf_sections(data)[section]
    body = data[offset:offset + size]
    assert body.count(old) == 1, f"{old!r} occurs {body.count(old)} times in {section}"
    return data[:offset] + body.replace(old, new) + data[offset + size:]


def verify_rows(quillora, path):
    result = run(quillora, "verify", "--json", path)
    try:
        document = json.loads(result.stdout)
    except json.JSONDecodeError:
        return result, None
    return result, document


def check_verify_passes(quillora, plugin):
    result, document = verify_rows(quillora, plugin)
    check(result.returncode == 0, f"verify {plugin}: exit {result.returncode}: {result.stdout}")
    if document is None:
        failures.append(f"verify --json {plugin}: not JSON: {result.stdout!r}")
        return
    check(list(document) == ["plugin", "result", "rules"], f"verify keys: {list(document)}")
    check(document["result"] == "pass", f"verify result: {document['result']}")
    check([row["id"] for row in document["rules"]] == RULES,
          f"verify rule ids: {[row['id'] for row in document['rules']]}")
    # The machine number is named as the field it is, never a bare "(62)".
    kind = document["rules"][0]
    check(kind["detail"] in ("an ELF64 shared object for x86-64 (e_machine 62)",
                             "a PE32+ DLL for AMD64 (machine 0x8664)"), f"module_kind detail: {kind}")
    for row in document["rules"]:
        check(list(row) == ["id", "title", "status", "where", "detail"], f"row keys: {list(row)}")
        expected = "n/a" if row["id"] in ("pe_checksum", "signature") else "pass"
        check(row["status"] == expected, f"verify {row['id']}: {row}")
    text = run(quillora, "verify", plugin)
    check(text.returncode == 0 and "\x1b[" not in text.stdout, "verify text: colour in a pipe")
    for rule in RULES:
        check(f"  {rule} " in text.stdout, f"verify text: no row for {rule}")


def check_damaged(quillora, plugin, scratch):
    """One damaged file per file-level rule; each fails on its own row only."""
    data = open(plugin, "rb").read()
    name = os.path.basename(plugin)
    cases = {
        "module_kind": data[:0x12] + struct.pack("<H", 183) + data[0x14:],  # AArch64
        "exports": replaced_in_section(data, ".dynstr", b"GetName\0", b"GetNamf\0"),
        "identity": replaced_in_section(data, ".note.quillora.identity",
                                        b"FileVersion\0" + b"1.0.4.0\0",
                                        b"FileVersion\0" + b"1.0.4.9\0"),
    }
    for rule, damaged in cases.items():
        folder = os.path.join(scratch, rule)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as file:
            file.write(damaged)
        expect_only(quillora, path, rule)
    # The same bytes under another file name: the identity names the file.
    renamed = os.path.join(scratch, "Renamed.so")
    shutil.copyfile(plugin, renamed)
    expect_only(quillora, renamed, "identity")


def expect_only(quillora, path, rule):
    result, document = verify_rows(quillora, path)
    check(result.returncode == 1, f"{path}: verify exit {result.returncode}")
    if document is None:
        failures.append(f"{path}: verify --json gave no JSON: {result.stdout!r} {result.stderr!r}")
        return
    failed = [row["id"] for row in document["rules"] if row["status"] == "fail"]
    check(failed == [rule], f"{path}: failing rows {failed}, expected only {rule}")
    check(document["result"] == "fail", f"{path}: result {document['result']}")


def check_same_both_ways(quillora, plugin, env):
    from_bytes = run(quillora, "info", "--json", plugin, env=env)
    loaded = run(quillora, "info", "--json", "--load", plugin, env=env)
    check(from_bytes.returncode == 0, f"info {plugin}: {from_bytes.stderr}")
    check(loaded.returncode == 0, f"info --load {plugin}: {loaded.stderr}")
    check(from_bytes.stdout == loaded.stdout,
          f"info from the bytes and through the loader differ for {plugin}")
    check(run(quillora, "info", plugin).stdout == run(quillora, "info", "--load", plugin).stdout,
          f"info text from the bytes and through the loader differ for {plugin}")


def check_no_trace(quillora, trace_plugin, scratch):
    trace = os.path.join(scratch, "trace")
    env = dict(os.environ, QUILLORA_TRACE_FILE=trace)
    if os.path.exists(trace):
        os.remove(trace)
    commands = [["info", trace_plugin], ["info", "--json", trace_plugin],
                ["info", "--identity-only", trace_plugin], ["verify", trace_plugin],
                ["verify", "--json", trace_plugin]]
    if run(quillora, "export", "--help").returncode == 0:
        commands.append(["export", trace_plugin, "-o", os.path.join(scratch, "frames"),
                         "--format", "png"])
    for command in commands:
        result = run(quillora, *command, env=env)
        check(result.returncode == 0, f"{command}: exit {result.returncode}: {result.stderr}")
        check(not os.path.exists(trace), f"{command} ran the plug-in's code")
    # The fixture does leave its trace once it is loaded.
    check_same_both_ways(quillora, trace_plugin, env)
    check(os.path.exists(trace), "info --load left no trace: the fixture does not work")


def check_prefixes(quillora, plugin, scratch):
    """Every 4 KiB prefix: info (both ways) exits 1 and verify 1 or 2, with a message."""
    data = open(plugin, "rb").read()
    path = os.path.join(scratch, os.path.basename(plugin))
    for size in range(0, len(data), 4096):
        with open(path, "wb") as file:
            file.write(data[:size])
        for command, codes in ((["info"], {1, 2}), (["info", "--load"], {1, 2}),
                               (["verify"], {1, 2})):
            result = run(quillora, *command, path)
            where = f"{' '.join(command)} on the first {size} bytes"
            check(result.returncode in codes,
                  f"{where}: exit {result.returncode} (a negative one is a signal)")
            check(result.stderr.startswith("quillora: ") or result.returncode == 1,
                  f"{where}: no message: {result.stderr!r}")
            if command[0] == "info":
                check(result.stderr.startswith("quillora: ") and result.stdout == "",
                      f"{where}: {result.stdout!r} {result.stderr!r}")


def check_conventions(quillora, plugin, assets, scratch):
    version = run(quillora, "--version")
    check(version.returncode == 0 and version.stdout.startswith("quillora ")
          and "\nVelmara " in version.stdout and "(ABI " in version.stdout,
          f"--version: {version.stdout!r}")
    unknown = run(quillora, "frobnicate", plugin)
    check(unknown.returncode == 2 and 'unknown command "frobnicate"' in unknown.stderr
          and "info" in unknown.stderr and "verify" in unknown.stderr,
          f"unknown command: {unknown.returncode} {unknown.stderr!r}")
    check(run(quillora).returncode == 2, "no command: not exit 2")
    check(run(quillora, "info").returncode == 2, "info without a file: not exit 2")
    check(run(quillora, "info", plugin, "--frobnicate").returncode == 2, "unknown option: not 2")
    top = run(quillora, "--help")
    check(top.returncode == 0 and "convert" not in top.stdout and "Exit status" in top.stdout,
          f"--help: {top.stdout!r}")
    for command in ("info", "verify", "pack", "unpack"):
        helped = run(quillora, command, "--help")
        check(helped.returncode == 0 and re.search(f"Examples?:\n  quillora {command} ", helped.stdout),
              f"{command} --help has no example: {helped.stdout!r}")
    # One table of exit statuses, shown by --help; the same status and words for the same
    # mistake whatever the command.
    check(all(row in top.stdout for row in ("  0  done", "  1  the input was read and refused", "  2  nothing was done")),
          f"--help has no exit status table: {top.stdout!r}")
    # The man page carries the same table, row for row.
    table = top.stdout[top.stdout.index("Exit status (every command):"):].split("\n\n")[0]
    rows = re.findall(r"^  (\d)  (.*(?:\n     .*)*)", table, re.MULTILINE)
    with open(os.path.join(assets, "..", "..", "docs", "quillora.1")) as page:
        manual = " ".join(page.read().split())
    check(len(rows) == 3 and all(f".B {code} {' '.join(text.split())}" in manual for code, text in rows),
          f"the man page's exit status table differs from --help's: {rows!r}")
    missing = plugin + ".missing"
    for args in (["info", missing], ["info", "--identity-only", missing], ["verify", missing],
                 ["unpack", missing, "-o", missing + ".out"], ["export", missing, "-o", missing + ".png"],
                 ["pack", missing, "-o", missing + ".so"], ["play", missing]):
        result = run(quillora, *args)
        check(result.returncode == 2 and f"{missing}: missing (no such file" in result.stderr,
              f"{args}: exit {result.returncode}, {result.stderr!r}")
    for args in (["pack", assets, "-o", os.path.join(scratch, "x.txt")],
                 ["export", plugin, "-o", os.path.join(scratch, "out.bmp")]):
        result = run(quillora, *args)
        check(result.returncode == 2, f"{args}: a wrong output name, exit {result.returncode}")
    result = run(quillora, "verify", "--json", missing)
    document = json.loads(result.stdout) if result.stdout.strip() else {}
    check(result.returncode == 2 and document.get("result") == "unreadable" and missing in document.get("error", ""),
          f"verify --json of a missing file: {result.stdout!r}")
    check(run(quillora, "verify", plugin + ".missing").returncode == 2, "verify missing: not 2")


def main():
    quillora, plugin, trace_plugin, assets, scratch = sys.argv[1:]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    # The plug-ins the project makes: by the build, and by quillora pack from the template.
    packed = os.path.join(scratch, "packed", os.path.basename(plugin))
    os.makedirs(os.path.dirname(packed))
    result = run(quillora, "pack", assets, "-o", packed, "--quiet")
    check(result.returncode == 0, f"pack: {result.stderr}")
    for built in (plugin, trace_plugin, packed):
        check_same_both_ways(quillora, built, None)
        check_verify_passes(quillora, built)
    check_damaged(quillora, plugin, scratch)
    check_no_trace(quillora, trace_plugin, scratch)
    check_prefixes(quillora, plugin, scratch)
    check_conventions(quillora, plugin, assets, scratch)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} problem{'s' if len(failures) != 1 else ''}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
