"""What the SDK checks share: the output every example host must print for an animation,
worked out from its assets folder with independent tools (Python's json, ImageMagick),
and running programs in an environment that points at nothing of the build."""

import json
import os
import subprocess

PIXEL = (150, 150)
CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a stand-in on PATH


def expected_host_output(assets):
    """The lines that examples/*/host print for the plug-in made from assets."""
    with open(os.path.join(assets, "name.txt"), encoding="ascii") as file:
        name = file.read()
    with open(os.path.join(assets, "version.txt"), encoding="ascii") as file:
        version = file.read()
    with open(os.path.join(assets, "config.json"), encoding="utf-8") as file:
        config = json.load(file)
    frames = sorted(config["Frames"], key=lambda frame: frame["Frame"])
    first = frames[0]
    x, y = PIXEL
    pixel = subprocess.run(
        [CONVERT, os.path.join(assets, "frames", first["Image"]), "-crop", f"1x1+{x}+{y}",
         "-depth", "8", "rgba:-"], check=True, stdout=subprocess.PIPE).stdout
    assert len(pixel) == 4, pixel
    return "".join([
        f"name: {name}\n",
        f"version: {version}\n",
        f"description: {len(frames)} frames on {config['MaxSize_W']} x {config['MaxSize_H']}, "
        f"layer {config['Layer']}, one pass {sum(frame['Delay'] for frame in frames)} ms\n",
        f"first frame: {first['Image']} at ({first['X']}, {first['Y']}) for {first['Delay']} ms\n",
        f"pixel ({x}, {y}): {' '.join(str(value) for value in pixel)}\n",
        "live handles: 0\n",
    ])


def clean_environment(**extra):
    """The caller's environment without any library or Python search path."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("LD_LIBRARY_PATH", "LD_PRELOAD", "PYTHONPATH", "PKG_CONFIG_PATH",
                          "CMAKE_PREFIX_PATH", "MONO_PATH", "WINEPATH")}
    env.update(extra)
    return env


def run(command, env=None, cwd=None, timeout=300):
    """Runs command; returns its stdout, or fails with everything it printed."""
    result = subprocess.run(command, env=env if env is not None else clean_environment(),
                            cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(
            f"{' '.join(map(str, command))} exited with {result.returncode}\n"
            f"stdout:\n{result.stdout.decode(errors='replace')}\n"
            f"stderr:\n{result.stderr.decode(errors='replace')}")
    return result.stdout.decode(errors="replace").replace("\r\n", "\n")
