"""Runs the frame-art generator into a fresh folder, twice, and requires both runs to give
the committed frames byte for byte: the art is reproducible from its source. A run into
the folder it wrote is refused without --force and replaces it whole with it.

usage: check_frame_art.py GENERATOR FRAMES_DIR
"""

import pathlib
import subprocess
import sys
import tempfile


def main():
    generator, committed = sys.argv[1], pathlib.Path(sys.argv[2])
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for run in ("first", "second"):
            out = pathlib.Path(scratch) / run
            result = subprocess.run([generator, str(out)], capture_output=True, text=True)
            if result.returncode != 0:
                print(f"{run} run failed:\n{result.stdout}{result.stderr}")
                return 1
            for n in range(1, 15):
                name = f"{n}.png"
                if (out / name).read_bytes() != (committed / name).read_bytes():
                    problems.append(f"{run} run: {name} differs from the committed frame")
            extra = sorted(p.name for p in out.iterdir() if p.name not in {f"{n}.png" for n in range(1, 15)})
            if extra:
                problems.append(f"{run} run wrote unexpected files: {extra}")
        out = pathlib.Path(scratch) / "first"
        (out / "stale.png").write_bytes(b"left from an earlier run")
        again = subprocess.run([generator, str(out)], capture_output=True, text=True)
        if again.returncode != 1 or "--force" not in again.stderr or not (out / "stale.png").exists():
            problems.append(f"a run into an existing folder was not refused: {again.returncode} {again.stderr!r}")
        forced = subprocess.run([generator, "--force", str(out)], capture_output=True, text=True)
        names = sorted(p.name for p in out.iterdir())
        if forced.returncode != 0 or names != sorted(f"{n}.png" for n in range(1, 15)):
            problems.append(f"--force did not replace the folder whole: {forced.returncode} {names}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
