"""python -m velmara info [--json] PLUGIN: what an animation plug-in holds.

Loads the plug-in (so it runs: only plug-ins you trust), calls GetName and GetImages and
prints the name, the version text, the animation and each frame with its bitmap. Exits
with 1 and Velmara's status and message on a failure, 2 on a usage error; a reader that
goes away early (`| head`) ends it with 1 and nothing on stderr.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from typing import Any, Dict, List, Optional

from . import Plugin, VelmaraError, __version__, library_version


def describe(path: str) -> Dict[str, Any]:
    with Plugin(path) as plugin, plugin.images() as images:
        animation = images.animation
        bitmaps = images.bitmaps
        return {
            "plugin": plugin.path,
            "name": plugin.name,
            "version": images.version,
            "animation": {"max_width": animation.max_width, "max_height": animation.max_height,
                          "layer": animation.layer, "repeat_x": animation.repeat_x,
                          "repeat_y": animation.repeat_y, "total_delay": animation.total_delay},
            "frames": [{"frame": frame.frame, "image": frame.image, "x": frame.x, "y": frame.y,
                        "delay": frame.delay} for frame in animation.frames],
            "bitmaps": [{"key": bitmap.key, "width": bitmap.width, "height": bitmap.height,
                         "png_bytes": len(bitmap.png)} for bitmap in bitmaps],
        }


def print_text(report: Dict[str, Any]) -> None:
    animation = report["animation"]
    frames = report["frames"]
    print(f"plugin: {report['plugin']}")
    print(f"name: {report['name']}")
    print(f"version: {report['version']}")
    print(f"canvas: {animation['max_width']} x {animation['max_height']}, layer {animation['layer']}, "
          f"repeat offset ({animation['repeat_x']}, {animation['repeat_y']})")
    print(f"frames: {len(frames)}, one pass {animation['total_delay']} ms")
    sizes = {bitmap["key"]: bitmap for bitmap in report["bitmaps"]}
    for frame in frames:
        bitmap = sizes[frame["image"]]
        print(f"  {frame['frame']:>4}  {frame['image']:<12} at ({frame['x']}, {frame['y']}) for "
              f"{frame['delay']} ms, {bitmap['width']} x {bitmap['height']}, PNG {bitmap['png_bytes']} bytes")


def main(arguments: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m velmara",
                                     description="Animation plug-ins read through Velmara.")
    parser.add_argument("--version", action="version", version=f"velmara {__version__}")
    commands = parser.add_subparsers(dest="command", required=True)
    info = commands.add_parser("info", help="print what a plug-in holds")
    info.add_argument("--json", action="store_true", help="print it as JSON")
    info.add_argument("plugin", help="the plug-in file (.so or .dll)")
    options = parser.parse_args(arguments)
    try:
        report = describe(options.plugin)
        report["velmara"] = library_version()
    except (OSError, ValueError, KeyError, VelmaraError) as error:
        print(f"velmara: {error}", file=sys.stderr)
        return 1
    try:
        if options.json:
            json.dump(report, sys.stdout, indent=2)
            sys.stdout.write("\n")
        else:
            print_text(report)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader has gone (`... | head`): nothing is left to say to it. Standard output
        # is pointed at nowhere, so that Python's own flush at exit fails no second time.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
