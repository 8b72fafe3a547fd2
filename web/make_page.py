#!/usr/bin/env python3
"""Writes the one self-contained page: page.html with its style, its script, and,
gzipped and as base64, the worker's source (emscripten's JavaScript, then worker.js),
the wasm and both template plug-ins; the page inflates them with the browser's own
DecompressionStream. The Content-Security-Policy allows only the page's
own inline script (by its SHA-256), its inline style, wasm compilation, workers made from
the page's own blobs, and data:/blob: images: nothing may be fetched or sent anywhere."""

import argparse
import base64
import gzip
import hashlib
import html
import pathlib
import sys


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True, type=pathlib.Path, help="the web/ folder")
    parser.add_argument("--module", required=True, type=pathlib.Path, help="emscripten's JavaScript")
    parser.add_argument("--wasm", required=True, type=pathlib.Path, help="the module's wasm")
    parser.add_argument("--template-so", required=True, type=pathlib.Path)
    parser.add_argument("--template-dll", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("-o", "--output", required=True, type=pathlib.Path)
    args = parser.parse_args()

    def text(name: str) -> str:
        return (args.source / name).read_text(encoding="utf-8")

    def b64(data: bytes) -> str:
        return base64.b64encode(data).decode("ascii")

    def packed(data: bytes) -> str:
        # mtime 0: the same inputs give the same page
        return b64(gzip.compress(data, compresslevel=9, mtime=0))

    worker = args.module.read_bytes() + b"\n" + (args.source / "worker.js").read_bytes()
    script = text("page.js")
    if "</script" in script.lower():
        print("make_page: page.js must not hold </script", file=sys.stderr)
        return 1
    script_hash = b64(hashlib.sha256(script.encode("utf-8")).digest())
    policy = ("default-src 'none'; "
              f"script-src 'sha256-{script_hash}' 'wasm-unsafe-eval'; "
              "worker-src blob:; style-src 'unsafe-inline'; img-src data: blob:; "
              "connect-src 'none'; form-action 'none'; base-uri 'none'")
    page = text("page.html")
    parts = {
        "@POLICY@": html.escape(policy, quote=True),
        "@VERSION@": html.escape(args.version),
        "@STYLE@": text("page.css"),
        "@WORKER@": packed(worker),
        "@WASM@": packed(args.wasm.read_bytes()),
        "@TEMPLATE_SO@": packed(args.template_so.read_bytes()),
        "@TEMPLATE_DLL@": packed(args.template_dll.read_bytes()),
        "@SCRIPT@": script,
    }
    for key, value in parts.items():
        if key not in page:
            print(f"make_page: page.html has no {key}", file=sys.stderr)
            return 1
        page = page.replace(key, value)
    partial = args.output.with_name(args.output.name + ".partial")
    partial.write_text(page, encoding="utf-8")
    partial.replace(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
