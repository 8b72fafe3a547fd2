#!/usr/bin/env python3
"""Builds the velmara wheel offline, through setuptools' own build backend (no pip, no
network, no isolated environment: Debian's python3-setuptools and python3-wheel).

    build_wheel.py SOURCE_DIR STAGE_DIR OUTPUT_DIR VERSION

Copies the package from SOURCE_DIR into a fresh STAGE_DIR, writes velmara/_version.py
there with VERSION (Velmara's release version), and builds the wheel into OUTPUT_DIR,
replacing any older one. Prints the wheel's path.
"""

import contextlib
import glob
import io
import os
import shutil
import sys


def main():
    source, stage, output, version = sys.argv[1:5]
    shutil.rmtree(stage, ignore_errors=True)
    shutil.copytree(source, stage, ignore=shutil.ignore_patterns("__pycache__", "*.pyc", "build_wheel.py"))
    with open(os.path.join(stage, "velmara", "_version.py"), "w", encoding="utf-8") as file:
        file.write(f'__version__ = "{version}"  # Velmara\'s release version, written by the build\n')
    os.makedirs(output, exist_ok=True)
    for old in glob.glob(os.path.join(output, "velmara-*.whl")):
        os.remove(old)
    os.chdir(stage)
    from setuptools import build_meta
    log = io.StringIO()
    try:
        with contextlib.redirect_stdout(log), contextlib.redirect_stderr(log):
            name = build_meta.build_wheel(os.path.abspath(output))
    except BaseException:
        sys.stderr.write(log.getvalue())
        raise
    print(os.path.join(output, name))


if __name__ == "__main__":
    main()
