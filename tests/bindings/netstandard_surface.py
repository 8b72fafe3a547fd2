#!/usr/bin/env python3
"""Which types an assembly uses beyond netstandard2.0, read from its metadata by monodis.

    netstandard_surface.py ASSEMBLY [FACADE]

Velmara.Net is compiled against .NET Framework 4.7.1's reference assemblies, which hold
more than netstandard2.0; mcs cannot compile against the netstandard facade alone (it
holds type forwarders only, and mcs needs the assembly that defines System.Object). So
the built assembly is read instead: every type it references (its TypeRef table, which
also names every type a member reference or a signature uses) must be one that the
netstandard 2.0.0.0 facade forwards, to the same assembly, or one of the few System.Drawing
types of the System.Drawing.Common package that the .nuspec declares. The facade is
4.7.1-api's: Mono's 4.5/Facades/netstandard.dll is netstandard 2.1 (Span, MathF,
Reflection.Emit...) and would let those through.

What this cannot see: a member of a netstandard type that .NET Framework has and
netstandard2.0 lacks. The facades forward whole types; the members of netstandard2.0 are
on no machine here.

Prints each type outside, and exits with 1 when there is one.
"""

import re
import subprocess
import sys

FACADE = "/usr/lib/mono/4.7.1-api/Facades/netstandard.dll"
NETSTANDARD_VERSION = "2.0.0.0"

# The System.Drawing.Common types Velmara.Net uses (ToDictionary only): the package the
# .nuspec declares for netstandard2.0, reached through the System.Drawing facade of .NET
# and Mono's own System.Drawing. A new one is added here after checking that package has it.
SYSTEM_DRAWING_COMMON = {
    "[System.Drawing]System.Drawing.Bitmap",
    "[System.Drawing]System.Drawing.Image",
    "[System.Drawing]System.Drawing.Imaging.BitmapData",
    "[System.Drawing]System.Drawing.Imaging.ImageLockMode",
    "[System.Drawing]System.Drawing.Imaging.PixelFormat",
}


def monodis(option, assembly):
    return subprocess.run(["monodis", option, assembly], check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True).stdout


def assembly_references(assembly):
    """{row number: assembly name} of an assembly's AssemblyRef table."""
    rows = re.findall(r"^(\d+): Version=\S*\s*\n\s*Name=(\S+)", monodis("--assemblyref", assembly), re.MULTILINE)
    return {int(row): name for row, name in rows}


def forwarded_types(facade=FACADE):
    """{"[assembly]Namespace.Type" (nested types as Outer/Inner)} that the facade forwards."""
    version = re.search(r"^Version:\s*(\S+)", monodis("--assembly", facade), re.MULTILINE)
    if not version or version.group(1) != NETSTANDARD_VERSION:
        raise ValueError(f"{facade} is netstandard {version.group(1) if version else '(no version)'}, "
                         f"not {NETSTANDARD_VERSION}")
    assemblies = assembly_references(facade)
    rows = {}  # row: (name, "assemblyref" or "exportedtype", index)
    for row, name, kind, index in re.findall(r"^(\d+): (\S+) is in (assemblyref|exportedtype) (\d+),",
                                             monodis("--exported", facade), re.MULTILINE):
        rows[int(row)] = (name, kind, int(index))

    def full(row):
        name, kind, index = rows[row]
        for _ in range(len(rows)):  # nesting is finite: never more steps than rows
            if kind == "assemblyref":
                return f"[{assemblies[index]}]{name}"
            outer, kind, index = rows[index]
            name = f"{outer}/{name}"
        raise ValueError(f"{facade}: exported type {row} nests in a loop")

    return {full(row) for row in rows}


def referenced_types(assembly):
    """The "[assembly]Namespace.Type" entries of an assembly's TypeRef table."""
    return re.findall(r"^\d+: (\[.+)$", monodis("--typeref", assembly), re.MULTILINE)


def types_outside(assembly, facade=FACADE):
    """The types assembly references that are neither netstandard2.0's nor allowed above."""
    allowed = forwarded_types(facade) | SYSTEM_DRAWING_COMMON
    return sorted(set(referenced_types(assembly)) - allowed)


def main():
    outside = types_outside(*sys.argv[1:3])
    for name in outside:
        print(f"{sys.argv[1]}: uses {name}, which netstandard2.0 does not have")
    return 1 if outside else 0


if __name__ == "__main__":
    sys.exit(main())
