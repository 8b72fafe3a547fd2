"""The player's window as a test sees it: a private Xvfb display, the window found by
its title, screenshots taken with xwd while it plays, and which frame one shows."""

import os
import re
import subprocess
import sys
import time

import png_pixels

OVERLAY_ROWS = 16  # the band at the top with frame number and delay


class Frames:
    """The animation's frames (RGBA of width x height) as the window should show them."""

    def __init__(self, pixels, width, height):
        self.pixels, self.width, self.height = pixels, width, height


def start_display():
    """A private Xvfb server on a free display number (chosen by Xvfb itself). -noreset: an
    X server otherwise resets when its last client leaves, and a player that connects
    during the reset is refused and finds no display."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    if not display:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + display


def expected_view(frames, index, scale, x, y):
    """(r, g, b) that the window shows at (x, y) for frame index."""
    grey = 255 if (x // 8 + y // 8) % 2 == 0 else 204
    at = ((y // scale) * frames.width + x // scale) * 4
    r, g, b, a = frames.pixels[index][at:at + 4]
    return tuple((c * a + grey * (255 - a) + 127) // 255 for c in (r, g, b))


def matching_frame(frames, shot, scale):
    """The index of the frame the screenshot shows below the overlay, or None. Sampled on
    a grid of every third pixel: enough to tell the frames apart."""
    width, height, pixels = shot
    for index in range(len(frames.pixels)):
        mismatches = 0
        for y in range(OVERLAY_ROWS, height, 3):
            for x in range(0, width, 3):
                got = pixels[(y * width + x) * 4:(y * width + x) * 4 + 3]
                want = expected_view(frames, index, scale, x, y)
                if any(abs(a - b) > 2 for a, b in zip(got, want)):
                    mismatches += 1
                    if mismatches > 10:
                        break
            if mismatches > 10:
                break
        if mismatches <= 10:
            return index
    return None


def unpainted(shot):
    """True when the window holds one colour only: mapped, not yet drawn."""
    pixels = shot[2]
    return pixels == pixels[:4] * (len(pixels) // 4)


def watch(command, environment, title, scratch, name, seconds=60):
    """Runs command (a player) and takes screenshots of its window until it ends. Returns
    (screenshots, seconds it ran, exit status, error output); kills the player when it has
    not ended in time (the status is then the signal's, negative)."""
    started = time.monotonic()
    player = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)

    def find_window():
        listed = subprocess.run(["xwininfo", "-name", title], env=environment,
                                capture_output=True, text=True, timeout=20)
        found = re.search(r"Window id: (0x[0-9a-f]+)", listed.stdout)
        return found.group(1) if found else None

    shots, attempt, failures, window = [], 0, [], None
    while player.poll() is None and time.monotonic() - started < seconds:
        window = window or find_window()
        if window is None:
            continue
        path = os.path.join(scratch, f"{name}_{attempt}.png")
        attempt += 1
        # xwd fails at once when the window has gone (or is not yet shown), where import
        # would wait; the window is then looked up again.
        dump = subprocess.run(["xwd", "-id", window, "-silent"], env=environment,
                              capture_output=True, timeout=20)
        if dump.returncode != 0 or player.poll() is not None:
            failures.append(dump.stderr.decode(errors="replace").strip())
            window = None
            time.sleep(0.02)
            continue
        converted = subprocess.run(["/usr/bin/convert", "xwd:-", "png24:" + path],
                                   input=dump.stdout, capture_output=True, timeout=20)
        if converted.returncode != 0:
            raise RuntimeError(converted.stderr.decode())
        shots.append(png_pixels.read_png(png_pixels.read_bytes(path)))
        time.sleep(0.05)
    if not shots:
        print(f"no screenshot: xwd failures {failures[:3]} of {len(failures)}", file=sys.stderr)
    try:
        _, errors = player.communicate(timeout=max(1, seconds - (time.monotonic() - started)))
    except subprocess.TimeoutExpired:
        player.kill()
        _, errors = player.communicate()
    return shots, time.monotonic() - started, player.returncode, errors.decode(errors="replace")
