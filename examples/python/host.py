#!/usr/bin/env python3
"""A host in Python over the velmara package: prints what an animation plug-in holds, as
the C host does, for any plug-in.

    python3 host.py PLUGIN      e.g. $(pkg-config --variable=plugindir velmara)/Brindleway_16.so
"""

import sys

import velmara


def main(path):
    with velmara.Plugin(path) as plugin:
        print(f"name: {plugin.name}")
        with plugin.images() as images:
            animation = images.animation
            first = animation.frames[0]
            bitmap = images.bitmaps[first.image]
            print(f"version: {images.version}")
            print(f"description: {len(animation.frames)} frames on {animation.max_width} x "
                  f"{animation.max_height}, layer {animation.layer}, one pass {animation.total_delay} ms")
            print(f"first frame: {first.image} at ({first.x}, {first.y}) for {first.delay} ms, "
                  f"{bitmap.width} x {bitmap.height}")
            x, y = bitmap.width // 2, bitmap.height // 2
            print(f"centre pixel ({x}, {y}): {' '.join(map(str, bitmap.pixel(x, y)))}")
    left = velmara.live_handle_count()
    print(f"live handles: {left}")
    return 0 if left == 0 else 1


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: host.py PLUGIN")
    try:
        sys.exit(main(sys.argv[1]))
    except (OSError, ValueError, KeyError, velmara.VelmaraError) as error:
        sys.exit(f"host.py: {error}")
