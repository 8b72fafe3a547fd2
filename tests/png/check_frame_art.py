"""Runs the frame-art generator into a fresh folder, twice, and requires both runs to give
the committed frames byte for byte: the art is reproducible from its source.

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
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
