"""What the SDK checks share: the output every example host must print for an animation,
worked out from its assets folder with independent tools (Python's json, ImageMagick);
a second animation of another size, packed with the installed `quillora pack`; and
running programs in an environment that points at nothing of the build."""

import glob
import json
import os
import subprocess
import sys

CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a stand-in on PATH
# Debian's Python: its venv and pip work offline, and a venv with its site packages sees
# Debian's numpy and Pillow.
DEBIAN_PYTHON = "/usr/bin/python3"
# The generator of the second animation (24 x 16, three frames, its own name, version,
# layer and offsets), which the plug-in writer's tests pack too.
SAMPLE_ANIMATION_SCRIPT = ("tests", "plugin_format", "make_sample_animation.py")


def png_size(path):
    """(width, height) of an image file, as ImageMagick reads it."""
    width, height = run([CONVERT, path, "-format", "%w %h", "info:"]).split()
    return int(width), int(height)


def png_rgba(path):
    """An image file's pixels as ImageMagick decodes them: 8-bit RGBA, rows top-down."""
    return subprocess.run([CONVERT, path, "-depth", "8", "rgba:-"], check=True,
                          stdout=subprocess.PIPE).stdout


def pack_sample_animation(source, prefix, folder):
    """Makes the second animation's assets in folder and packs them with the prefix's
    quillora into the prefix's plug-in folder, beside Velmara; returns (assets, plugin)."""
    assets = os.path.join(folder, "Quill_Sample")
    run([sys.executable, os.path.join(source, *SAMPLE_ANIMATION_SCRIPT), assets])
    plugin = os.path.join(prefix, "lib", "quillora", "plugins", "Quill_Sample.so")
    run([os.path.join(prefix, "bin", "quillora"), "pack", "--quiet", assets, "-o", plugin])
    return assets, plugin


def installed_wheel(prefix):
    """The velmara wheel that the SDK installed."""
    wheels = glob.glob(os.path.join(prefix, "share", "quillora", "python", "velmara-*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


def venv_with_wheel(folder, wheel, system_site_packages=False):
    """A fresh virtual environment of Debian's Python in folder with the wheel installed
    by pip, offline; returns its python. With system_site_packages it sees Debian's
    packages (numpy, Pillow), without it only the standard library and the wheel."""
    command = [DEBIAN_PYTHON, "-m", "venv", folder]
    if system_site_packages:
        command.insert(3, "--system-site-packages")
    run(command)
    python = os.path.join(folder, "bin", "python")
    run([python, "-m", "pip", "install", "--quiet", "--no-index", "--no-cache-dir",
         "--disable-pip-version-check", wheel])
    return python


def expected_host_output(assets):
    """The lines that examples/*/host print for the plug-in made from assets: the first
    frame's size and the pixel at its centre (width / 2, height / 2)."""
    with open(os.path.join(assets, "name.txt"), encoding="ascii") as file:
        name = file.read()
    with open(os.path.join(assets, "version.txt"), encoding="ascii") as file:
        version = file.read()
    with open(os.path.join(assets, "config.json"), encoding="utf-8") as file:
        config = json.load(file)
    frames = sorted(config["Frames"], key=lambda frame: frame["Frame"])
    first = frames[0]
    image = os.path.join(assets, "frames", first["Image"])
    width, height = png_size(image)
    x, y = width // 2, height // 2
    pixel = subprocess.run([CONVERT, image, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgba:-"],
                           check=True, stdout=subprocess.PIPE).stdout
    assert len(pixel) == 4, pixel
    return "".join([
        f"name: {name}\n",
        f"version: {version}\n",
        f"description: {len(frames)} frames on {config['MaxSize_W']} x {config['MaxSize_H']}, "
        f"layer {config['Layer']}, one pass {sum(frame['Delay'] for frame in frames)} ms\n",
        f"first frame: {first['Image']} at ({first['X']}, {first['Y']}) for {first['Delay']} ms, "
        f"{width} x {height}\n",
        f"centre pixel ({x}, {y}): {' '.join(str(value) for value in pixel)}\n",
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
