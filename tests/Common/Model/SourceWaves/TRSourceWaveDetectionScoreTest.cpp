/*
 * Scores whole-file detection against a generated reference corpus using mir_eval. The test runs
 * the corpus generator from the source tree, then detects each file with a fresh TRSourceWave.
 * From that wave it copies the pitch and weight curves, the selected percussive onsets, the
 * sounding notes, a beat grid and the key into plain float vectors. Two Python scripts score these
 * vectors against the file's JSON reference, and each score is printed and checked against that
 * file's floor. Every value is copied out before closeAllWaves, so the scoring works on the
 * vectors alone.
 */
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Detection/TRSeparationCandidates.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/QFPythonCheck.h"
#include "SourceWaves/TRSourceWaveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRSourceWaveDetectionScoreTest : public TRSourceWaveFileTest { };

// The corpus generator in the source tree: this file's path is relative to the build folder,
// two levels above the test program.
std::filesystem::path detectionScoreCorpusTool()
{
    // Reading the /proc/self/exe link gives the test program's resolved path, so this lookup works
    // only where that Linux link exists.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path source = (program.parent_path().parent_path() / __FILE__).lexically_normal();
    // Five parent_path steps climb from the source file to the tree root: for
    // tests/Common/Model/SourceWaves/TRSourceWaveDetectionScoreTest.cpp they drop the file name,
    // then SourceWaves, Model, Common and tests.
    return source.parent_path().parent_path().parent_path().parent_path().parent_path() / "tools" / "detection_corpus.py";
}

std::vector<float> detectionScoreCurve(QFData* data)
{
    data->lockBytes();
    const auto* floats = static_cast<const float*>(data->bytes());
    // getLength counts bytes, so a 400-byte curve becomes 100 floats; the copy is taken between
    // lockBytes and unlockBytes, so the vector never points into the data.
    std::vector<float> values(floats, floats + data->getLength() / static_cast<int32_t>(sizeof(float)));
    data->unlockBytes();
    return values;
}

/** The sounding notes as three rows: onsets, offsets and pitches in Hz. */
std::vector<std::vector<float>> detectionScoreNotes(TRSourceWave* wave)
{
    std::vector<std::vector<float>> rows(3);
    for (int32_t i = 0; i < wave->getNotes()->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(i));
        // Silence and noise notes are dropped, so only sounding notes reach the transcription
        // score.
        if (note->isSilenceOrNoise())
            continue;
        rows[0].push_back(static_cast<float>(note->getStartInSourceWave()));
        rows[1].push_back(static_cast<float>(note->getEndInSourceWave()));
        // Cents count up from 8.1757989 Hz, the frequency of MIDI note 0: a pitch of 6900 cents
        // gives 8.1757989 × 2^5.75 ≈ 440 Hz.
        rows[2].push_back(static_cast<float>(8.1757989 * std::pow(2.0, note->getPitch() / 1200.0)));
    }
    return rows;
}

/** The beats of the wave's first definition within the file. */
std::vector<float> detectionScoreBeats(TRSourceWave* wave)
{
    // Only the first definition is used, so a later tempo change in the time track is not followed
    // by this grid.
    TRBarTimeDefinition* definition = wave->getTimeTrack()->getFirstDefinition();
    const double beat = 60.0 / definition->getTempo();
    // The definition's external time is folded back into [0, beat): at 120 BPM the beat is 0.5 s,
    // and an external time of 1.3 s gives 1.3 − floor(2.6) × 0.5 = 0.3 s.
    const double first = definition->getExternalTime() - std::floor(definition->getExternalTime() / beat) * beat;
    std::vector<float> beats;
    // Beats are added while strictly below the wave's duration, so the grid spans the whole file
    // from its first beat.
    for (double t = first; t < wave->getDuration(); t += beat)
        beats.push_back(static_cast<float>(t));
    return beats;
}

} // namespace

// The quick corpus (5-second files: clean 44.1 kHz mono 16-bit, vibrato 48 kHz stereo float,
// 20 dB SNR 44.1 kHz mono float) detected whole and scored by mir_eval: raw pitch accuracy,
// voicing recall and false alarm of the pitch and weight curves, the onset F-measure (50 ms) of
// the selection the tempo detection takes, the notes, the beats of the tempo and the key.
TEST_F(TRSourceWaveDetectionScoreTest, TheQuickCorpusScoresAboveItsFloors)
{
    const std::filesystem::path tool = detectionScoreCorpusTool();
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    const std::string corpus = folder / "corpus";
    // The generator's own output is discarded; only its exit status is checked on the next line.
    const std::string make = "/usr/bin/python3 '" + tool.string() + "' --out '" + corpus + "' --quick > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "python3 with numpy and mido, and sox, are needed";
    // One row of minimum scores per corpus file, in the order the scores are computed; falseAlarm
    // is the single upper bound.
    struct Floors {
        const char* file;
        double pitch;
        double recall;
        double falseAlarm; // at most
        double onsets;
        double notes;
        double notesWithOffsets;
        double beats;
        double key;
    };
    // A few points below the first figures: RPA and VR 0.988, 0.981, 0.994; VFA 0; F 0.952, 1.0, 0.941;
    // notes 1.0, 1.0, 0.471, with offsets 0.6, 0.111, 0.471; beats 1.0, 0.952, 1.0; key 0, 0.3, 0
    // (these melodies often leave out their tonic, and a key whose tonic is not heard is never chosen).
    const Floors floors[] = {
        { "00-clean-44100-mono-int16", 0.95, 0.95, 0.05, 0.90, 0.95, 0.55, 0.95, 0.0 },
        { "01-vibrato-48000-stereo-float", 0.95, 0.95, 0.05, 0.95, 0.95, 0.08, 0.90, 0.25 },
        { "02-snr20-44100-mono-float", 0.95, 0.95, 0.05, 0.90, 0.42, 0.42, 0.95, 0.0 },
    };
    for (const Floors& expected : floors) {
        const std::string base = corpus + "/" + expected.file;
        // A fresh wave per file, with saving after detection switched off.
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSavesAfterDetection(false);
        // detect returns the wave itself on success; the third argument, left null here, is where
        // other tests pass detection parameters.
        ASSERT_EQ(wave->detect(pathAt(base + ".wav"), nullptr, nullptr), wave) << expected.file;
        const std::vector<float> cents = detectionScoreCurve(wave->getPitchCurve());
        const std::vector<float> weights = detectionScoreCurve(wave->getPitchWeightCurve());
        std::vector<float> f0(cents.size());
        // Frames whose weight is not above 0.000001 become 0 Hz, which mir_eval reads as unvoiced;
        // voiced frames turn cents into Hz as detectionScoreNotes does.
        for (size_t i = 0; i < cents.size(); i++)
            f0[i] = weights[i] > 0.000001f ? static_cast<float>(8.1757989 * std::pow(2.0, cents[i] / 1200.0)) : 0.0f;
        // The selection carries only the duration, and the second list is passed as nullptr, so
        // the onsets come from the percussive separations alone.
        TRSeparationSelection selection;
        selection.duration = wave->getDuration();
        QFList* selected = TRDetection_selectSeparations(wave->getPercussiveSeparations(), nullptr, selection);
        std::vector<float> onsets;
        for (int32_t i = 0; i < selected->getCount(); i++)
            onsets.push_back(static_cast<float>(static_cast<TRRawNoteSeparation*>(selected->getObjectAtIndex(i))->getTime()));
        const std::vector<std::vector<float>> notes = detectionScoreNotes(wave);
        const std::vector<float> beats = detectionScoreBeats(wave);
        WBToneScale* scale = wave->getToneScale();
        // The key travels as two floats, the base note and 1 for minor, because the script
        // receives float vectors; it maps the base note modulo 12 to a name.
        const std::vector<float> key { static_cast<float>(scale->getKeyBaseNote()), scale->isMinorPattern() ? 1.0f : 0.0f };
        // Nothing below reads the wave, so the waves can be closed before Python runs.
        closeAllWaves();

        // The f0 vector and the onsets are read by the script as inputs[0] and inputs[1], and its
        // four numbers in out come back; the estimate's time axis of frame / 441 matches 441
        // frames per second.
        const std::vector<double> scores =
            pythonNumbers("import json, mir_eval\n"
                          "ref = json.load(open('" + base + ".json'))\n"
                          "rf = np.array(ref['f0']['frequency'], dtype=float)\n"
                          "rt = np.arange(len(rf)) * ref['f0']['hop']\n"
                          "ef = inputs[0].astype(float)\n"
                          "et = np.arange(len(ef)) / 441.0\n"
                          "rv, rc, ev, ec = mir_eval.melody.to_cent_voicing(rt, rf, et, ef)\n"
                          "out = [mir_eval.melody.raw_pitch_accuracy(rv, rc, ev, ec), mir_eval.melody.voicing_recall(rv, ev),\n"
                          "       mir_eval.melody.voicing_false_alarm(rv, ev),\n"
                          "       mir_eval.onset.f_measure(np.array(ref['onsets']), np.sort(inputs[1].astype(float)), window=0.05)[0]]",
                          { f0, onsets });
        // A result of any other length is reported as a missing Python module.
        ASSERT_EQ(scores.size(), 4u) << "python3 with numpy and mir_eval is needed";
        std::cout << expected.file << ": RPA " << scores[0] << "  VR " << scores[1] << "  VFA " << scores[2] << "  F " << scores[3] << "\n";
        EXPECT_GE(scores[0], expected.pitch) << expected.file;
        EXPECT_GE(scores[1], expected.recall) << expected.file;
        EXPECT_LE(scores[2], expected.falseAlarm) << expected.file;
        EXPECT_GE(scores[3], expected.onsets) << expected.file;

        // Notes (50 ms, 50 cents; onsets only and with offsets within 0.2), beats (70 ms) and key.
        const std::vector<double> results =
            pythonNumbers("import json, mir_eval\n"
                          "ref = json.load(open('" + base + ".json'))\n"
                          "ri = np.array([[n['onset'], n['offset']] for n in ref['notes']]).reshape(-1, 2)\n"
                          "rp = np.array([n['f0'] for n in ref['notes']], dtype=float)\n"
                          "ei = np.stack([inputs[0], inputs[1]], axis=1).astype(float).reshape(-1, 2)\n"
                          "ep = inputs[2].astype(float)\n"
                          "t = mir_eval.transcription.precision_recall_f1_overlap\n"
                          "names = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B']\n"
                          "key = names[int(inputs[4][0]) % 12] + (' minor' if inputs[4][1] > 0 else ' major')\n"
                          "out = [t(ri, rp, ei, ep, onset_tolerance=0.05, pitch_tolerance=50.0, offset_ratio=None)[2] if len(ep) else 0.0,\n"
                          "       t(ri, rp, ei, ep, onset_tolerance=0.05, pitch_tolerance=50.0, offset_ratio=0.2)[2] if len(ep) else 0.0,\n"
                          "       mir_eval.beat.f_measure(np.array(ref['beats']), np.sort(inputs[3].astype(float)), 0.07),\n"
                          "       mir_eval.key.weighted_score(ref['key'] + ' major', key)]",
                          { notes[0], notes[1], notes[2], beats, key });
        // Empty note estimates score 0.0 inside the script instead of reaching mir_eval; the
        // reference key is scored as major against the detected major or minor key.
        ASSERT_EQ(results.size(), 4u) << "python3 with numpy and mir_eval is needed";
        std::cout << expected.file << ": NF " << results[0] << "  NFO " << results[1] << "  BF " << results[2] << "  KEY " << results[3] << "\n";
        EXPECT_GE(results[0], expected.notes) << expected.file;
        EXPECT_GE(results[1], expected.notesWithOffsets) << expected.file;
        EXPECT_GE(results[2], expected.beats) << expected.file;
        EXPECT_GE(results[3], expected.key) << expected.file;
    }
}

} // namespace FENNIC_TEST_UNIT
