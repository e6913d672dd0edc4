#!/usr/bin/python3
"""Compares a drawn picture with its golden picture.

Both pictures are read as RGBA and premultiplied, so the colour of a transparent pixel does
not count. A pixel differs when any channel differs by more than the tolerance. The pictures
match when they have the same size and at most the allowed number of pixels differ. Prints
one line of figures; on a mismatch writes the difference picture (the golden picture dimmed,
differing pixels in red, brighter the larger the difference) and exits with status 1.

    compare_images.py ACTUAL GOLDEN --tolerance 2 --max-differing 10 --diff DIFF
"""

import argparse
import sys

import numpy as np
from PIL import Image


def premultiplied(path):
    rgba = np.asarray(Image.open(path).convert("RGBA"), dtype=np.int32)
    alpha = rgba[..., 3:4]
    return np.concatenate([(rgba[..., :3] * alpha + 127) // 255, alpha], axis=2)


def write_difference(path, golden, delta, differing):
    grey = golden[..., :3].mean(axis=2) * 0.3 + 40
    picture = np.stack([grey, grey, grey], axis=2)
    strength = np.clip(128 + delta * 4, 128, 255)
    picture[differing] = np.stack([strength[differing], np.zeros(differing.sum()), np.zeros(differing.sum())], axis=1)
    Image.fromarray(picture.astype(np.uint8), "RGB").save(path)


def main():
    parser = argparse.ArgumentParser(description="Compares a picture with its golden picture.")
    parser.add_argument("actual")
    parser.add_argument("golden")
    parser.add_argument("--tolerance", type=int, default=2, help="largest difference per channel that still matches")
    parser.add_argument("--max-differing", type=int, default=0, help="number of pixels allowed to differ")
    parser.add_argument("--diff", help="where the difference picture goes on a mismatch")
    options = parser.parse_args()

    actual = premultiplied(options.actual)
    golden = premultiplied(options.golden)
    if actual.shape != golden.shape:
        print(f"size {actual.shape[1]} x {actual.shape[0]} differs from the golden {golden.shape[1]} x {golden.shape[0]}")
        return 1
    delta = np.abs(actual - golden).max(axis=2)
    differing = delta > options.tolerance
    count = int(differing.sum())
    print(f"{count} of {delta.size} pixels differ by more than {options.tolerance} "
          f"(allowed {options.max_differing}; largest difference {int(delta.max())})")
    if count <= options.max_differing:
        return 0
    if options.diff:
        write_difference(options.diff, golden, delta, differing)
    return 1


if __name__ == "__main__":
    sys.exit(main())
