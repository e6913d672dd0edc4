#!/usr/bin/python3
"""Scores the whole note detection on a corpus that tools/detection_corpus.py wrote, beside aubio
(`aubiopitch -p yinfft`, `aubioonset`, `aubionotes`, `aubiotrack`) on the same files when its tools
are installed: raw pitch accuracy, voicing recall and voicing false alarm (mir_eval.melody), the
onset F-measure (mir_eval.onset, 50 ms window), the note F-measure (mir_eval.transcription, 50 ms,
50 cents; onsets only, NF, and with offsets within 0.2 of the note, NFO), the beat F-measure
(mir_eval.beat, 70 ms) and the key's weighted score (mir_eval.key; aubio has no key), one row per
file, a mean per material and the detection's speed.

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


def note_scores(reference, notes):
    """Note F-measure on onsets alone and with offsets; 0 without notes on either side."""
    ref_intervals = np.array([[n["onset"], n["offset"]] for n in reference["notes"]], dtype=float).reshape(-1, 2)
    ref_pitches = np.array([n["f0"] for n in reference["notes"]], dtype=float)
    est = [n for n in notes if n[1] > n[0] and n[2] > 0]
    if not len(ref_pitches) or not est:
        return 0.0, 0.0
    est_intervals = np.array([[n[0], n[1]] for n in est], dtype=float)
    est_pitches = np.array([n[2] for n in est], dtype=float)
    transcription = mir_eval.transcription.precision_recall_f1_overlap
    onsets_only = transcription(ref_intervals, ref_pitches, est_intervals, est_pitches, onset_tolerance=0.05, pitch_tolerance=50.0,
                                offset_ratio=None)[2]
    with_offsets = transcription(ref_intervals, ref_pitches, est_intervals, est_pitches, onset_tolerance=0.05, pitch_tolerance=50.0,
                                 offset_ratio=0.2)[2]
    return onsets_only, with_offsets


def beat_score(reference, beats):
    return mir_eval.beat.f_measure(np.array(reference["beats"], dtype=float), np.array(sorted(beats), dtype=float),
                                   f_measure_threshold=0.07)


def key_score(reference, key):
    return mir_eval.key.weighted_score(reference["key"] + " major", key)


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


def aubio_notes_and_beats(wav):
    """aubionotes' (onset, offset, Hz) from its lines of MIDI pitch, onset and offset; aubiotrack's beats."""
    notes = []
    for line in subprocess.run(["aubionotes", "-i", wav], check=True, capture_output=True, text=True).stdout.split("\n"):
        fields = line.split()
        if len(fields) == 3:
            pitch, onset, offset = (float(v) for v in fields)
            notes.append((onset, offset, 440.0 * 2.0 ** ((pitch - 69.0) / 12.0)))
    beats = [float(line) for line in subprocess.run(["aubiotrack", "-i", wav], check=True, capture_output=True,
                                                   text=True).stdout.split() if line.strip()]
    return notes, beats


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
    with_aubio = not arguments.no_aubio and all(shutil.which(tool) for tool in ("aubiopitch", "aubioonset", "aubionotes", "aubiotrack"))
    floors = [float(v) for v in arguments.floors.split(",")] if arguments.floors else None
    # xRT: seconds of audio per CPU second
    header = "%-36s %6s %6s %6s %6s %6s %6s %6s %6s %8s" % ("file", "RPA", "VR", "VFA", "F", "NF", "NFO", "BF", "KEY", "xRT")
    if with_aubio:
        header += " %8s %8s %8s %8s %8s %8s" % ("aubioRPA", "aubioVFA", "aubioF", "aubioNF", "aubioNFO", "aubioBF")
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
        nf, nfo = note_scores(reference, result["notes"])
        bf = beat_score(reference, result["beats"])
        key = key_score(reference, result["key"])
        row = {"file": os.path.basename(wav), "material": reference["material"], "rpa": rpa, "vr": vr, "vfa": vfa, "f": f, "nf": nf,
               "nfo": nfo, "bf": bf, "key": key, "xrt": speed}
        line = "%-36s %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %8.1f" % (row["file"], rpa, vr, vfa, f, nf, nfo, bf, key, speed)
        if with_aubio:
            a_times, a_f0, a_onsets = aubio(wav)
            a_rpa, _, a_vfa = melody_scores(reference_times, reference_f0, a_times, a_f0)
            a_notes, a_beats = aubio_notes_and_beats(wav)
            a_nf, a_nfo = note_scores(reference, a_notes)
            row.update({"aubioRpa": a_rpa, "aubioVfa": a_vfa, "aubioF": onset_score(reference_onsets, a_onsets), "aubioNf": a_nf,
                        "aubioNfo": a_nfo, "aubioBf": beat_score(reference, a_beats)})
            line += " %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f" % (a_rpa, a_vfa, row["aubioF"], a_nf, a_nfo, row["aubioBf"])
        if floors and (rpa < floors[0] or vr < floors[1] or vfa > floors[2] or f < floors[3]):
            line += "  BELOW FLOOR"
            failed = True
        print(line)
        rows.append(row)
    if not rows:
        sys.exit("detection_pipeline_score: no corpus files in " + arguments.corpus)
    columns = ["nf", "nfo", "bf", "key", "xrt"] + (["aubioNf", "aubioNfo", "aubioBf"] if with_aubio else [])
    print("%-12s" % "mean" + "".join(" %8s" % c for c in columns))
    for material in sorted({row["material"] for row in rows}):
        chosen = [row for row in rows if row["material"] == material]
        print("%-12s" % material + "".join(" %8.3f" % np.mean([row[c] for row in chosen]) for c in columns))
    if arguments.json:
        json.dump(rows, open(arguments.json, "w"), indent=1)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
