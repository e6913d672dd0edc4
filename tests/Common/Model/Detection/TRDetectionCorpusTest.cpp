/*
 * Scores pitch-matrix peaks on a generated audio corpus against reference f0. The test locates a
 * Python generator script from the running executable. A Python snippet run through pythonNumbers
 * generates the corpus once into a per-process temporary folder, converts each file to mono 32-bit
 * float with sox, and returns the rate, the counts, the samples and f0 as one flat list. Each file
 * then passes through the level curve, the mean peak level and the peak search. Its voiced frames
 * are scored by the cents between the first peak's frequency and the reference.
 */
#include "Common/Model/Detection/TRDetectionCurves.h"
#include "Common/Model/Detection/TRPitchMatrix.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "QFAudio/QFPythonCheck.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// The corpus generator in the source tree: this file's path is relative to the build folder,
// two levels above the test program.
std::filesystem::path corpusTool()
{
    // Reading /proc/self/exe makes this lookup Linux-specific.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path source = (program.parent_path().parent_path() / __FILE__).lexically_normal();
    // Five parent_path calls climb from the test file through Detection, Model, Common and tests
    // to the source root.
    return source.parent_path().parent_path().parent_path().parent_path().parent_path() / "tools" / "detection_corpus.py";
}

// right counts frames within 50 cents of the reference, octaveErrors counts those within 50 cents
// of a full octave either way, and voiced counts every frame scored.
struct Score {
    int32_t voiced = 0;
    int32_t right = 0;
    int32_t octaveErrors = 0;
};

} // namespace

// The quick corpus (three 5-second files: clean 44.1 kHz mono 16-bit, vibrato 48 kHz stereo
// float, 20 dB SNR 44.1 kHz mono float): the strongest evaluated peak of voiced frames against
// the reference f0.
TEST(TRDetectionCorpus, StrongestPeaksFollowTheReferencePitch)
{
    const std::filesystem::path tool = corpusTool();
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    const std::vector<std::string> files = { "00-clean-44100-mono-int16", "01-vibrato-48000-stereo-float", "02-snr20-44100-mono-float" };
    // The first figures were 100 per cent on all three.
    const std::vector<double> floors = { 0.95, 0.95, 0.95 };
    // The process id keeps concurrent runs from sharing a folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("fennic-corpus-" + std::to_string(::getpid()));
    for (size_t index = 0; index < files.size(); index++) {
        // The generator runs only while the requested wav is missing, so later files reuse an
        // earlier run's output. sox mixes down to one channel (-c 1), which is how the stereo file
        // becomes mono. The output is laid out as rate, sample count and f0 count, then the
        // samples, then f0.
        const std::string lines = "import subprocess, json, tempfile, os\n"
                                  "folder = '" + folder.string() + "'\n"
                                  "if not os.path.exists(folder + '/" + files[index] + ".wav'):\n"
                                  "    subprocess.run(['/usr/bin/python3', '" + tool.string() + "', '--out', folder, '--quick'], check=True, stdout=subprocess.DEVNULL)\n"
                                  "base = folder + '/" + files[index] + "'\n"
                                  "raw = base + '.raw'\n"
                                  "subprocess.run(['sox', base + '.wav', '-t', 'raw', '-e', 'floating-point', '-b', '32', '-L', '-c', '1', raw], check=True)\n"
                                  "x = np.fromfile(raw, dtype='<f4'); os.unlink(raw)\n"
                                  "ref = json.load(open(base + '.json'))\n"
                                  "f0 = np.array(ref['f0']['frequency'])\n"
                                  "out = np.concatenate([[ref['sampleRate'], len(x), len(f0)], x, f0])";
        const std::vector<double> numbers = pythonNumbers(lines, {});
        // Fewer than four numbers means the Python side produced nothing usable.
        ASSERT_GT(numbers.size(), 3u) << "python3 with numpy, mido and sox are needed";
        const double rate = numbers[0];
        const auto count = static_cast<size_t>(numbers[1]);
        const auto f0Count = static_cast<size_t>(numbers[2]);
        // The first three numbers give the layout, so the total must be 3 plus both counts.
        ASSERT_EQ(numbers.size(), 3 + count + f0Count);
        const std::vector<float> samples(numbers.begin() + 3, numbers.begin() + 3 + static_cast<std::ptrdiff_t>(count));
        const std::vector<double> f0(numbers.begin() + 3 + static_cast<std::ptrdiff_t>(count), numbers.end());

        const double seconds = static_cast<double>(count) / rate;
        // The level curve has 441 frames per second; the extra entry covers the fraction left
        // over.
        std::vector<float> level(static_cast<size_t>(seconds * 441.0) + 1);
        TRDetection_computeLevelCurve(nullptr, samples, level, 10.0f, rate, 441.0);
        const float meanPeak = std::max(TRDetection_findMeanPeakLevel(level, nullptr, 441.0), 0.001f);
        TRPitchMatrixPeakSettings settings;
        // The level threshold is 2% of the mean peak level, which is floored at 0.001 so that a
        // silent file does not give a threshold of zero.
        settings.levelThreshold = meanPeak * 0.02f;
        // Frames are 0.02 s apart, so a 5-second file gives 250 frames.
        settings.frameCount = static_cast<int32_t>(seconds / 0.02);
        settings.sampleRate = rate;
        QFList* frames = QFAutorelease(QFNew<QFList>());
        std::vector<float> work(3096);
        TRDetection_buildPitchMatrixPeaks(samples, level, frames, settings, work);

        Score score;
        for (int32_t frame = 0; frame < settings.frameCount; frame++) {
            // Frames well inside a voiced stretch: the f0 grid is voiced 30 ms either side.
            const auto at = static_cast<size_t>(frame * 2);
            if (at < 3 || at + 3 >= f0.size() || !(f0[at - 3] > 0.0 && f0[at] > 0.0 && f0[at + 3] > 0.0))
                continue;
            score.voiced++;
            auto* peaks = static_cast<QFList*>(frames->getObjectAtIndex(frame));
            if (peaks->getCount() == 0)
                continue;
            // The first peak in a frame's list is taken as its strongest.
            const double found = TRDetection_frequencyForPitchColumn(static_cast<TRPitchMatrixPeak*>(peaks->getObjectAtIndex(0))->getColumn());
            // For example, 220 Hz found against a 110 Hz reference gives 1200 cents, which counts
            // as an octave error.
            const double cents = 1200.0 * std::log2(found / f0[at]);
            if (std::fabs(cents) < 50.0)
                score.right++;
            else if (std::fabs(std::fabs(cents) - 1200.0) < 50.0)
                score.octaveErrors++;
        }
        // More than 50 voiced frames are required so that the accuracy does not rest on a handful.
        ASSERT_GT(score.voiced, 50) << files[index];
        const double accuracy = static_cast<double>(score.right) / score.voiced;
        std::cout << files[index] << ": " << score.right << " of " << score.voiced << " voiced frames within 50 cents, "
                  << score.octaveErrors << " octave errors\n";
        EXPECT_GE(accuracy, floors[index]) << files[index];
    }
    std::filesystem::remove_all(folder);
}

} // namespace FENNIC_TEST_UNIT
