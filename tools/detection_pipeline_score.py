#!/usr/bin/python3
"""Scores the whole note detection on a corpus that tools/detection_corpus.py wrote, beside aubio
(`aubiopitch -p yinfft`, `aubioonset`) on the same files when its tools are installed: raw pitch
accuracy, voicing recall and voicing false alarm (mir_eval.melody) and the onset F-measure
(mir_eval.onset, 50 ms window), one row per file and the detection's speed.

    /usr/bin/python3 tools/detection_pipeline_score.py --corpus build/corpus --detect build/plain/tools/fennic-detect
    /usr/bin/python3 tools/detection_pipeline_score.py --corpus build/corpus --detect ... --no-aubio --json scores.json

With --floors RPA,VR,VFA,F every file must reach the raw pitch accuracy, voicing recall and onset
F-measure floors and stay at or below the false-alarm ceiling, else the exit status is 1.
"""

import argparse
import glob
import json
import os
import resource
import shutil
import subprocess
import sys
import warnings

import mir_eval
import numpy as np


def reference_of(path):
    reference = json.load(open(path))
    f0 = np.array(reference["f0"]["frequency"], dtype=float)
    times = np.arange(len(f0)) * reference["f0"]["hop"]
    return reference, times, f0, np.array(reference["onsets"], dtype=float)


def melody_scores(reference_times, reference_f0, times, f0):
    """Raw pitch accuracy, voicing recall and voicing false alarm on the reference's grid."""
    ref_voicing, ref_cents, est_voicing, est_cents = mir_eval.melody.to_cent_voicing(reference_times, reference_f0, times, f0)
    return (mir_eval.melody.raw_pitch_accuracy(ref_voicing, ref_cents, est_voicing, est_cents),
            mir_eval.melody.voicing_recall(ref_voicing, est_voicing),
            mir_eval.melody.voicing_false_alarm(ref_voicing, est_voicing))


def onset_score(reference_onsets, onsets):
    return mir_eval.onset.f_measure(reference_onsets, np.array(sorted(onsets), dtype=float), window=0.05)[0]


def child_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def ours(detect, wav):
    start = child_seconds()
    run = subprocess.run([detect, wav], check=True, capture_output=True, text=True)
    seconds = child_seconds() - start
    result = json.loads(run.stdout)
    f0 = np.array(result["f0"], dtype=float)
    times = np.arange(len(f0)) / result["frameRate"]
    return times, f0, result["onsets"], result, seconds


def aubio(wav):
    lines = subprocess.run(["aubiopitch", "-p", "yinfft", "-i", wav], check=True, capture_output=True, text=True).stdout.split("\n")
    pairs = np.array([[float(v) for v in line.split()] for line in lines if line.strip()])
    times, f0 = (pairs[:, 0], np.maximum(pairs[:, 1], 0.0)) if len(pairs) else (np.zeros(0), np.zeros(0))
    onsets = [float(line) for line in subprocess.run(["aubioonset", "-i", wav], check=True, capture_output=True,
                                                    text=True).stdout.split() if line.strip()]
    return times, f0, onsets


def main():
    # aubio's frame times are not exactly uniform; mir_eval interpolates them, as intended here.
    warnings.filterwarnings("ignore", message="Non-uniform timescale")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--detect", required=True, help="the fennic-detect program")
    parser.add_argument("--no-aubio", action="store_true")
    parser.add_argument("--floors", help="RPA,VR,VFA,F: the least raw pitch accuracy, voicing recall and onset F, the most false alarm")
    parser.add_argument("--json", help="also write the scores here")
    arguments = parser.parse_args()
    with_aubio = not arguments.no_aubio and shutil.which("aubiopitch") is not None and shutil.which("aubioonset") is not None
    floors = [float(v) for v in arguments.floors.split(",")] if arguments.floors else None
    header = "%-36s %6s %6s %6s %6s %8s" % ("file", "RPA", "VR", "VFA", "F", "xRT")  # xRT: seconds of audio per CPU second
    if with_aubio:
        header += " %8s %8s %8s" % ("aubioRPA", "aubioVFA", "aubioF")
    print(header)
    rows = []
    failed = False
    for reference_path in sorted(glob.glob(os.path.join(arguments.corpus, "*.json"))):
        wav = reference_path[:-5] + ".wav"
        if not os.path.exists(wav):
            continue
        reference, reference_times, reference_f0, reference_onsets = reference_of(reference_path)
        times, f0, onsets, result, seconds = ours(arguments.detect, wav)
        rpa, vr, vfa = melody_scores(reference_times, reference_f0, times, f0)
        f = onset_score(reference_onsets, onsets)
        speed = result["duration"] / seconds if seconds > 0 else float("inf")
        row = {"file": os.path.basename(wav), "material": reference["material"], "rpa": rpa, "vr": vr, "vfa": vfa, "f": f, "xrt": speed}
        line = "%-36s %6.3f %6.3f %6.3f %6.3f %8.1f" % (row["file"], rpa, vr, vfa, f, speed)
        if with_aubio:
            a_times, a_f0, a_onsets = aubio(wav)
            a_rpa, _, a_vfa = melody_scores(reference_times, reference_f0, a_times, a_f0)
            row.update({"aubioRpa": a_rpa, "aubioVfa": a_vfa, "aubioF": onset_score(reference_onsets, a_onsets)})
            line += " %8.3f %8.3f %8.3f" % (a_rpa, a_vfa, row["aubioF"])
        if floors and (rpa < floors[0] or vr < floors[1] or vfa > floors[2] or f < floors[3]):
            line += "  BELOW FLOOR"
            failed = True
        print(line)
        rows.append(row)
    if not rows:
        sys.exit("detection_pipeline_score: no corpus files in " + arguments.corpus)
    if arguments.json:
        json.dump(rows, open(arguments.json, "w"), indent=1)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
