#!/usr/bin/env python3
"""A host in Python: prints what an animation plug-in holds, as the C host does.

    python3 host.py PLUGIN      e.g. $(pkg-config --variable=plugindir velmara)/Brindleway_16.so
"""

import sys

from quillora_plugin import Plugin, VelmaraError, live_handle_count

PIXEL = (150, 150)


def main(path):
    with Plugin(path) as plugin:
        description = plugin.description
        first = plugin.frames[0]
        print(f"name: {plugin.name}")
        print(f"version: {plugin.version}")
        print(f"description: {description.frame_count} frames on {description.width} x "
              f"{description.height}, layer {description.layer}, one pass {description.total_delay} ms")
        print(f"first frame: {first.image} at ({first.x}, {first.y}) for {first.delay} ms")
        print(f"pixel ({PIXEL[0]}, {PIXEL[1]}): {' '.join(map(str, first.pixel(*PIXEL)))}")
    left = live_handle_count()
    print(f"live handles: {left}")
    return 0 if left == 0 else 1


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: host.py PLUGIN")
    try:
        sys.exit(main(sys.argv[1]))
    except (OSError, VelmaraError) as error:
        sys.exit(f"host.py: {error}")
