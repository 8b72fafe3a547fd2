#!/usr/bin/env python3
"""Assembles the Velmara.Net NuGet package: a zip holding the .nuspec, the assembly and its
XML documentation under lib/netstandard2.0/ and Velmara's native libraries under
runtimes/<rid>/native/.

    make_nupkg.py OUTPUT VERSION ASSEMBLY LINUX_LIBRARY [WINDOWS_DLL]

ASSEMBLY's documentation is the .xml beside it (mcs -doc:), which must be there.

LINUX_LIBRARY goes in as runtimes/linux-x64/native/libVelmara.so.1, WINDOWS_DLL (when
given and present) as runtimes/win-x64/native/Velmara.dll; without it the package holds
the Linux library only, which is said on stdout whenever the package is written. The zip's entries carry a fixed time, so
the same inputs give the same bytes.
"""

import os
import sys
import zipfile

ID = "Velmara.Net"
FIXED_TIME = (2026, 1, 1, 0, 0, 0)
# ToDictionary() needs System.Drawing, which .NET has only as this package. From 4.7.2 on
# it has the fix for CVE-2021-24112; before 6.0 it runs on Linux and macOS with
# libgdiplus (6.0 only behind a switch, 7.0 and later on Windows alone). The lowest
# version is what NuGet resolves unless the host asks for a newer one.
SYSTEM_DRAWING_COMMON = "4.7.3"

NUSPEC = """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>{id}</id>
    <version>{version}</version>
    <authors>Quillora</authors>
    <description>Animation plug-ins and Velmara's image sets for hosts in C#: SafeHandles,
IDisposable, VelmaraException with Velmara's status code, and ToDictionary() for hosts
written against the runtime's string-keyed dictionary (System.Drawing).</description>
    <tags>velmara quillora animation plugin</tags>
    <dependencies>
      <group targetFramework=".NETStandard2.0">
        <dependency id="System.Drawing.Common" version="{drawing}" exclude="Build,Analyzers" />
      </group>
    </dependencies>
  </metadata>
</package>
"""

CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="xml" ContentType="application/octet" />
  <Default Extension="1" ContentType="application/octet" />
</Types>
"""

RELATIONSHIPS = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/{id}.nuspec" Id="R1" />
</Relationships>
"""


def add(archive, name, data):
    entry = zipfile.ZipInfo(name, FIXED_TIME)
    entry.compress_type = zipfile.ZIP_DEFLATED
    entry.external_attr = 0o644 << 16
    archive.writestr(entry, data)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def main():
    output, version, assembly, linux = sys.argv[1:5]
    windows = sys.argv[5] if len(sys.argv) > 5 else ""
    entries = [
        ("[Content_Types].xml", CONTENT_TYPES.encode()),
        ("_rels/.rels", RELATIONSHIPS.format(id=ID).encode()),
        (f"{ID}.nuspec", NUSPEC.format(id=ID, version=version, drawing=SYSTEM_DRAWING_COMMON).encode()),
        ("lib/netstandard2.0/Velmara.Net.dll", read(assembly)),
        ("lib/netstandard2.0/Velmara.Net.xml", read(os.path.splitext(assembly)[0] + ".xml")),
        ("runtimes/linux-x64/native/libVelmara.so.1", read(linux)),
    ]
    with_windows = bool(windows) and os.path.isfile(windows)
    if with_windows:
        entries.append(("runtimes/win-x64/native/Velmara.dll", read(windows)))
    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in entries:
            add(archive, name, data)
    if os.path.exists(output) and read(output) == read(partial):
        os.remove(partial)  # unchanged: keep the old file and its time
    else:
        os.replace(partial, output)
        if not with_windows:  # said when the package is written, not on every build
            print(f"make_nupkg: no Windows Velmara.dll at {windows or '(none given)'}: "
                  f"{os.path.basename(output)} holds the Linux library only")


if __name__ == "__main__":
    main()
