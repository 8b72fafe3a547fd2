#!/usr/bin/env python3
"""The page's decode against the native one, in the same run: the built-in animation's
payload decoded in headless Chromium (window.quillora.decodeTimes: Velmara_GetImageSet in
the wasm, as GetImages does it) and by the native quillora_bench's GetImages, in rounds
that take turns, so that a slow spell of the machine falls on both. Prints the medians,
their ratio, and the page's size raw and gzipped.

Usage: web/bench_page.py [--build build/web] [--rounds 5] [--runs 40]"""

import argparse
import base64
import gzip
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "tests"))
from browser import Browser  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/web", type=pathlib.Path)
    parser.add_argument("--rounds", default=5, type=int)
    parser.add_argument("--runs", default=40, type=int, help="decodes in the page per round")
    args = parser.parse_args()
    build = args.build.resolve()
    page = build / "quillora.html"
    bench = build / "native-tools" / "bench" / "quillora_bench"
    plugin = (build / "native-tools" / "plugins" / "Brindleway_16.so").read_bytes()

    native, web = [], []
    with Browser(timeout=300) as browser:
        browser.open(page.as_uri())
        browser.evaluate("quillora.ready")
        encoded = base64.b64encode(plugin).decode()
        browser.evaluate(f"window.plugin = Uint8Array.from(atob('{encoded}'), c => c.charCodeAt(0)); 0")
        browser.evaluate("quillora.decodeTimes(plugin, 5)")  # warm: the wasm compiled, memory grown
        for _ in range(args.rounds):
            with tempfile.TemporaryDirectory() as scratch:
                out = pathlib.Path(scratch) / "bench.json"
                subprocess.run([str(bench), "--benchmark_filter=^GetImages$", "--benchmark_min_time=0.5",
                                f"--benchmark_out={out}", "--benchmark_out_format=json"],
                               check=True, capture_output=True, text=True)
                runs = json.loads(out.read_text())["benchmarks"]
            run = next(run for run in runs if run["name"] == "GetImages")
            native.append(run["real_time"] / {"ns": 1e6, "us": 1e3, "ms": 1}[run["time_unit"]])
            times = browser.evaluate(f"quillora.decodeTimes(plugin, {args.runs})")["runs_ms"]
            web.append(statistics.median(times))
    native_ms = statistics.median(native)
    web_ms = statistics.median(web)
    raw = page.read_bytes()
    print(f"native GetImages     {native_ms:8.2f} ms  (median of {args.rounds} rounds)")
    print(f"page decode (wasm)   {web_ms:8.2f} ms  (median of {args.rounds} rounds of {args.runs})")
    print(f"page / native        {web_ms / native_ms:8.2f} x  (goal: at most 2 x)")
    print(f"page size            {len(raw):,} bytes raw, {len(gzip.compress(raw, 9)):,} gzipped (goal: at most 2 MB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
