#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Detection/TRSeparationCandidates.h"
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
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path source = (program.parent_path().parent_path() / __FILE__).lexically_normal();
    return source.parent_path().parent_path().parent_path().parent_path().parent_path() / "tools" / "detection_corpus.py";
}

std::vector<float> detectionScoreCurve(QFData* data)
{
    data->lockBytes();
    const auto* floats = static_cast<const float*>(data->bytes());
    std::vector<float> values(floats, floats + data->getLength() / static_cast<int32_t>(sizeof(float)));
    data->unlockBytes();
    return values;
}

} // namespace

// The quick corpus (5-second files: clean 44.1 kHz mono 16-bit, vibrato 48 kHz stereo float,
// 20 dB SNR 44.1 kHz mono float) detected whole and scored by mir_eval: raw pitch accuracy,
// voicing recall and false alarm of the pitch and weight curves, and the onset F-measure
// (50 ms) of the selection the tempo detection takes.
TEST_F(TRSourceWaveDetectionScoreTest, TheQuickCorpusScoresAboveItsFloors)
{
    const std::filesystem::path tool = detectionScoreCorpusTool();
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    const std::string corpus = folder / "corpus";
    const std::string make = "/usr/bin/python3 '" + tool.string() + "' --out '" + corpus + "' --quick > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "python3 with numpy and mido, and sox, are needed";
    struct Floors {
        const char* file;
        double pitch;
        double recall;
        double falseAlarm; // at most
        double onsets;
    };
    // A few points below the first figures: RPA and VR 0.988, 0.981, 0.994; VFA 0; F 0.952, 1.0, 0.941.
    const Floors floors[] = {
        { "00-clean-44100-mono-int16", 0.95, 0.95, 0.05, 0.90 },
        { "01-vibrato-48000-stereo-float", 0.95, 0.95, 0.05, 0.95 },
        { "02-snr20-44100-mono-float", 0.95, 0.95, 0.05, 0.90 },
    };
    for (const Floors& expected : floors) {
        const std::string base = corpus + "/" + expected.file;
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSavesAfterDetection(false);
        ASSERT_EQ(wave->detect(pathAt(base + ".wav"), nullptr, nullptr), wave) << expected.file;
        const std::vector<float> cents = detectionScoreCurve(wave->getPitchCurve());
        const std::vector<float> weights = detectionScoreCurve(wave->getPitchWeightCurve());
        std::vector<float> f0(cents.size());
        for (size_t i = 0; i < cents.size(); i++)
            f0[i] = weights[i] > 0.000001f ? static_cast<float>(8.1757989 * std::pow(2.0, cents[i] / 1200.0)) : 0.0f;
        TRSeparationSelection selection;
        selection.duration = wave->getDuration();
        QFList* selected = TRDetection_selectSeparations(wave->getPercussiveSeparations(), nullptr, selection);
        std::vector<float> onsets;
        for (int32_t i = 0; i < selected->getCount(); i++)
            onsets.push_back(static_cast<float>(static_cast<TRRawNoteSeparation*>(selected->getObjectAtIndex(i))->getTime()));
        closeAllWaves();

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
        ASSERT_EQ(scores.size(), 4u) << "python3 with numpy and mir_eval is needed";
        std::cout << expected.file << ": RPA " << scores[0] << "  VR " << scores[1] << "  VFA " << scores[2] << "  F " << scores[3] << "\n";
        EXPECT_GE(scores[0], expected.pitch) << expected.file;
        EXPECT_GE(scores[1], expected.recall) << expected.file;
        EXPECT_LE(scores[2], expected.falseAlarm) << expected.file;
        EXPECT_GE(scores[3], expected.onsets) << expected.file;
    }
}

} // namespace FENNIC_TEST_UNIT
