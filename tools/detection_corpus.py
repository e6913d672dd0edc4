#!/usr/bin/python3
"""Writes the note-detection corpus: seeded melodies as Standard MIDI Files (python3-mido),
synthesized with numpy as harmonic tones of exact f0 and turned by sox into the wanted rate,
channel count and sample format, each WAV with a reference JSON of what it holds.

    /usr/bin/python3 tools/detection_corpus.py --out build/corpus            # full corpus
    /usr/bin/python3 tools/detection_corpus.py --out build/corpus --quick    # a few 5 s files

Materials: clean, snr20, snr10 (white noise at that signal-to-noise ratio), vibrato (+-50 cents
at 5.5 Hz), legato (glides of 40 ms between notes), percussive (struck, decaying notes) and
polyphonic (a second voice a third or fifth below; the reference follows the upper voice).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import mido
import numpy as np

SYNTH_RATE = 44100
MAJOR = [0, 2, 4, 5, 7, 9, 11]
KEYS = ["C", "D", "Eb", "F", "G", "A", "Bb"]
KEY_PITCH = {"C": 60, "D": 62, "Eb": 63, "F": 65, "G": 67, "A": 57, "Bb": 58}
MATERIALS = ["clean", "snr20", "snr10", "vibrato", "legato", "percussive", "polyphonic"]


def midi_to_hz(pitch):
    return 440.0 * 2.0 ** ((pitch - 69) / 12.0)


def make_melody(rng, seconds, legato):
    """Notes (onset s, offset s, midi pitch) on a beat grid, with tempo, first beat and key."""
    key = KEYS[rng.integers(len(KEYS))]
    tempo = float(rng.integers(80, 141))
    beat = 60.0 / tempo
    first_beat = float(rng.uniform(0.1, 0.5))
    notes = []
    t = first_beat
    degree = int(rng.integers(0, 7))
    while True:
        length = beat * float(rng.choice([0.5, 1.0, 1.0, 2.0]))
        if t + length > seconds - 0.2:
            break
        degree = int(np.clip(degree + rng.integers(-2, 3), -3, 10))
        pitch = KEY_PITCH[key] + 12 * (degree // 7) + MAJOR[degree % 7]
        sounding = length if legato else length * float(rng.uniform(0.6, 0.9))
        notes.append((t, t + sounding, pitch))
        t += length
    beats = list(np.arange(first_beat, seconds, beat))
    return notes, tempo, first_beat, key, beats


def write_midi(path, notes, tempo, key):
    song = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    song.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo), time=0))
    track.append(mido.MetaMessage("key_signature", key=key, time=0))
    events = []
    for onset, offset, pitch in notes:
        events.append((onset, mido.Message("note_on", note=pitch, velocity=90)))
        events.append((offset, mido.Message("note_off", note=pitch, velocity=0)))
    events.sort(key=lambda event: event[0])
    now = 0.0
    for time, message in events:
        ticks = int(round(mido.second2tick(time - now, 480, mido.bpm2tempo(tempo))))
        track.append(message.copy(time=ticks))
        now += mido.tick2second(ticks, 480, mido.bpm2tempo(tempo))
    song.save(path)


def f0_curve(notes, count, material):
    """Per-sample f0 (0 where silent) of the upper voice."""
    f0 = np.zeros(count)
    t = np.arange(count) / SYNTH_RATE
    for index, (onset, offset, pitch) in enumerate(notes):
        inside = (t >= onset) & (t < offset)
        f0[inside] = midi_to_hz(pitch)
        if material == "vibrato":
            f0[inside] *= 2.0 ** (0.5 / 12.0 * np.sin(2 * np.pi * 5.5 * (t[inside] - onset)))
        if material == "legato" and index > 0 and abs(notes[index - 1][1] - onset) < 1e-9:
            glide = inside & (t < onset + 0.04)
            start = midi_to_hz(notes[index - 1][2])
            fraction = (t[glide] - onset) / 0.04
            f0[glide] = start * (midi_to_hz(pitch) / start) ** fraction
    return f0


def tone(f0, notes, count, material, rng):
    """Harmonic partials following f0, with short fades or a struck decay."""
    t = np.arange(count) / SYNTH_RATE
    phase = 2 * np.pi * np.cumsum(f0) / SYNTH_RATE
    partials = sum(0.3 / h * np.sin(h * phase) for h in range(1, 6))
    envelope = np.zeros(count)
    for onset, offset, _ in notes:
        inside = (t >= onset) & (t < offset)
        if material == "percussive":
            envelope[inside] = np.exp(-(t[inside] - onset) / 0.25)
        else:
            envelope[inside] = np.minimum(1.0, np.minimum((t[inside] - onset) / 0.01, (offset - t[inside]) / 0.01))
    return partials * envelope


def render(material, seconds, rng):
    notes, tempo, first_beat, key, beats = make_melody(rng, seconds, material == "legato")
    count = int(seconds * SYNTH_RATE)
    f0 = f0_curve(notes, count, material)
    signal = tone(f0, notes, count, material, rng)
    if material == "polyphonic":
        lower = [(onset, offset, pitch - int(rng.choice([3, 4, 7]))) for onset, offset, pitch in notes]
        signal = 0.6 * signal + 0.4 * tone(f0_curve(lower, count, "clean"), lower, count, "clean", rng)
    if material.startswith("snr"):
        snr = float(material[3:])
        noise = rng.standard_normal(count)
        power = np.mean(signal[signal != 0] ** 2)
        signal = signal + noise * np.sqrt(power / 10.0 ** (snr / 10.0))
    signal *= 0.8 / max(1e-9, np.max(np.abs(signal)))
    return signal.astype(np.float32), f0, notes, tempo, first_beat, key, beats


def write_wav(path, signal, rate, channels, floating):
    """The synthesized float samples through sox into the wanted rate, channels and format."""
    with tempfile.NamedTemporaryFile(suffix=".raw", delete=False) as raw:
        raw.write(signal.astype("<f4").tobytes())
    encoding = ["-e", "floating-point", "-b", "32"] if floating else ["-e", "signed-integer", "-b", "16"]
    command = ["sox", "-t", "raw", "-r", str(SYNTH_RATE), "-e", "floating-point", "-b", "32", "-c", "1", "-L", raw.name]
    command += encoding + ["-c", str(channels), path, "rate", "-v", str(rate)]
    if channels == 2:
        command += ["remix", "1", "1"]
    try:
        subprocess.run(command, check=True)
    finally:
        os.unlink(raw.name)


def reference(f0, notes, tempo, first_beat, key, beats, material, rate, channels, floating):
    hop = SYNTH_RATE // 100
    grid = f0[::hop]
    return {
        "material": material,
        "sampleRate": rate,
        "channels": channels,
        "format": "float" if floating else "int16",
        "tempo": tempo,
        "firstBeat": first_beat,
        "key": key,
        "beats": [round(b, 6) for b in beats],
        "onsets": [round(n[0], 6) for n in notes],
        "notes": [{"onset": round(a, 6), "offset": round(b, 6), "pitch": p, "f0": round(midi_to_hz(p), 4)} for a, b, p in notes],
        "f0": {"hop": 0.01, "frequency": [round(float(v), 4) for v in grid], "voiced": [bool(v > 0) for v in grid]},
    }


def cases(quick):
    if quick:
        return [("clean", 44100, 1, False), ("vibrato", 48000, 2, True), ("snr20", 44100, 1, True)]
    formats = [(44100, 1, False), (44100, 2, True), (48000, 1, True), (48000, 2, False)]
    return [(material,) + form for material in MATERIALS for form in formats]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--quick", action="store_true", help="a few 5-second files, as CI makes them")
    parser.add_argument("--seconds", type=float, default=None)
    arguments = parser.parse_args()
    seconds = arguments.seconds or (5.0 if arguments.quick else 20.0)
    if not seconds > 1.0:
        sys.exit("detection_corpus: --seconds must exceed 1")
    os.makedirs(arguments.out, exist_ok=True)
    for index, (material, rate, channels, floating) in enumerate(cases(arguments.quick)):
        rng = np.random.default_rng([arguments.seed, index])
        signal, f0, notes, tempo, first_beat, key, beats = render(material, seconds, rng)
        name = "%02d-%s-%d-%s-%s" % (index, material, rate, "stereo" if channels == 2 else "mono", "float" if floating else "int16")
        base = os.path.join(arguments.out, name)
        write_midi(base + ".mid", notes, tempo, key)
        write_wav(base + ".wav", signal, rate, channels, floating)
        with open(base + ".json", "w") as file:
            json.dump(reference(f0, notes, tempo, first_beat, key, beats, material, rate, channels, floating), file)
        print(base + ".wav")


if __name__ == "__main__":
    main()
