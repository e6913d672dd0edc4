#!/usr/bin/python3
"""Scores the detection front end on a corpus that tools/detection_corpus.py wrote: per file the
raw pitch and raw chroma accuracy (voiced reference frames whose estimate lies within 50 cents,
and within 50 cents after folding octaves) of the strongest evaluated peak per 0.02 s frame,
beside `aubiopitch -p yinfft` on the same file when aubio's tool is installed.

    /usr/bin/python3 tools/detection_score.py --corpus build/corpus --dump build/plain/tools/fennic-detection-dump
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import tempfile

import numpy as np


def accuracies(times, estimate, reference_times, reference):
    """Raw pitch and raw chroma accuracy over the voiced reference frames (0 Hz: unvoiced)."""
    guess = np.interp(reference_times, times, estimate, left=0.0, right=0.0) if len(times) else np.zeros(len(reference))
    voiced = reference > 0
    if not voiced.any():
        return float("nan"), float("nan")
    with np.errstate(divide="ignore", invalid="ignore"):
        cents = 1200.0 * np.log2(guess[voiced] / reference[voiced])
    # Frames without an estimate count as misses.
    cents = np.where(guess[voiced] > 0, cents, 1.0e6)
    raw = np.mean(np.abs(cents) < 50.0)
    chroma = np.mean(np.abs(cents - 1200.0 * np.round(cents / 1200.0)) < 50.0)
    return float(raw), float(chroma)


def front_end(dump, wav):
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "signal.raw")
        subprocess.run(["sox", wav, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-c", "1", raw], check=True)
        rate = subprocess.run(["soxi", "-r", wav], check=True, capture_output=True, text=True).stdout.strip()
        result = json.loads(subprocess.run([dump, raw, rate], check=True, capture_output=True, text=True).stdout)
    frames = result["frames"]
    times = np.arange(len(frames)) * result["frameTime"]
    estimate = np.array([frame[0]["frequency"] if frame else 0.0 for frame in frames])
    return times, estimate


def aubio(wav):
    lines = subprocess.run(["aubiopitch", "-p", "yinfft", "-i", wav], check=True, capture_output=True, text=True).stdout.split("\n")
    pairs = np.array([[float(v) for v in line.split()] for line in lines if line.strip()])
    return (pairs[:, 0], pairs[:, 1]) if len(pairs) else (np.zeros(0), np.zeros(0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--dump", required=True, help="the fennic-detection-dump program")
    arguments = parser.parse_args()
    has_aubio = shutil.which("aubiopitch") is not None
    print("%-36s %8s %8s %8s %8s" % ("file", "RPA", "RCA", "aubioRPA", "aubioRCA"))
    for reference_path in sorted(glob.glob(os.path.join(arguments.corpus, "*.json"))):
        wav = reference_path[:-5] + ".wav"
        reference = json.load(open(reference_path))
        f0 = np.array(reference["f0"]["frequency"])
        reference_times = np.arange(len(f0)) * reference["f0"]["hop"]
        rpa, rca = accuracies(*front_end(arguments.dump, wav), reference_times, f0)
        row = "%-36s %8.3f %8.3f" % (os.path.basename(wav), rpa, rca)
        if has_aubio:
            row += " %8.3f %8.3f" % accuracies(*aubio(wav), reference_times, f0)
        print(row)


if __name__ == "__main__":
    main()
