// Dumps what the detection front end finds in a mono signal as JSON, for scoring against the
// corpus's references: per 0.02 s frame the evaluated pitch-matrix peaks, the main pitch range
// and the note regions with their best pitch.
//
//     sox take.wav -t raw -e floating-point -b 32 -L -c 1 take.raw
//     fennic-detection-dump take.raw 44100 > take-front-end.json

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRBestPitchSearch.h"
#include "Common/Model/Detection/TRDetectionCurves.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRMainPitchRange.h"
#include "Common/Model/Detection/TRPitchMatrix.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Threads/QFThread.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// The level curve gets this many points per second of signal, so it is computed on a finer grid
// than the 0.02 s pitch frames used further down.
constexpr double kFrameRate = 441.0;

int fail(const char* message)
{
    std::fprintf(stderr, "fennic-detection-dump: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QFAutoreleasePoolScope pool;
    QFThread::getCurrentThread()->setMainThread(true);
    if (argc != 3)
        return fail("usage: fennic-detection-dump <mono float32 little-endian raw file> <sample rate>");
    // strtod yields 0 for text that is not a number, and the negated range test also rejects NaN,
    // so both fail here.
    const double rate = std::strtod(argv[2], nullptr);
    if (!(rate >= 8000.0 && rate <= 384000.0))
        return fail("the sample rate must lie between 8000 and 384000");
    // Opening at the end makes tellg below return the file's size in bytes.
    std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
    if (!file)
        return fail("cannot open the raw file");
    const auto bytes = static_cast<size_t>(file.tellg());
    // Rejects an empty file, a trailing partial float, and a sample count too large for the 32-bit
    // counts used further down.
    if (bytes < sizeof(float) || bytes % sizeof(float) != 0 || bytes / sizeof(float) > static_cast<size_t>(INT32_MAX))
        return fail("the raw file must hold a whole number of 32-bit floats, at least one");
    std::vector<float> samples(bytes / sizeof(float));
    // ios::ate left the position at the end, so the file must be rewound before reading.
    file.seekg(0);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(bytes));
    // NaN and infinite samples are set to 0 before any level or pitch step uses them.
    for (float& sample : samples)
        if (!std::isfinite(sample))
            sample = 0.0f;

    const double seconds = static_cast<double>(samples.size()) / rate;
    // Truncating and adding one point covers a partial last frame: 1.5 s gives 661 + 1 = 662
    // points.
    std::vector<float> level(static_cast<size_t>(seconds * kFrameRate) + 1);
    TRDetection_computeLevelCurve(nullptr, samples, level, 10.0f, rate, kFrameRate);
    std::vector<float> smoothed = level;
    // The smoothing factor is exp(-2.5/60), about 0.959. The smoothed copy is used only to find
    // the mean peak level; the raw level curve is what the pitch steps receive.
    TRSmoothCurve(static_cast<int32_t>(smoothed.size()), smoothed.data(), static_cast<float>(std::exp(-2.5 / 60.0)), TRCurveEdgeZero, 0.0f,
                  0.0f, true);
    // The 0.001 floor keeps the thresholds derived from it (2 % and 4 %) above zero for a silent
    // file.
    const float meanPeak = std::max(TRDetection_findMeanPeakLevel(smoothed, nullptr, kFrameRate), 0.001f);

    TRPitchMatrixPeakSettings settings;
    settings.levelThreshold = meanPeak * 0.02f;
    // Counts only whole 0.02 s frames: 1.5 s gives 75 frames.
    settings.frameCount = static_cast<int32_t>(seconds / 0.02);
    settings.sampleRate = rate;
    QFList* frames = QFAutorelease(QFNew<QFList>());
    // The same work buffer is reused by the peak building and by the insertion near the main
    // pitch.
    std::vector<float> work(3096);
    TRDetection_buildPitchMatrixPeaks(samples, level, frames, settings, work);
    std::printf("{\"sampleRate\": %.1f, \"frameTime\": 0.02, \"frames\": [", rate);
    for (int32_t f = 0; f < frames->getCount(); f++) {
        auto* peaks = static_cast<QFList*>(frames->getObjectAtIndex(f));
        std::printf("%s\n  [", f ? "," : "");
        // At most TRPitchMatrixEvaluatedPeaks peaks are written per frame, even when a frame holds
        // more.
        for (int32_t i = 0; i < std::min(peaks->getCount(), TRPitchMatrixEvaluatedPeaks); i++) {
            auto* peak = static_cast<TRPitchMatrixPeak*>(peaks->getObjectAtIndex(i));
            std::printf("%s{\"column\": %d, \"frequency\": %.3f, \"value\": %.5f, \"quality\": %.5f}", i ? ", " : "", peak->getColumn(),
                        TRDetection_frequencyForPitchColumn(peak->getColumn()), peak->getValue(), peak->getQuality());
        }
        std::printf("]");
    }

    // The frames are printed before this point, so the weighting and insertion calls that follow
    // do not show in the dumped frames. They do affect the regions.
    const TRMainPitchRange range = TRDetection_findMainPitchRange(frames, settings.frameCount, 0.25);
    TRDetection_weightPeaksByMainPitch(frames, settings.frameCount, range.mainPitch, 1.05, 0.1, 200.0, range.upperPeak,
                                       range.lowerHalfHeightBound);
    TRDetection_insertPeaksNearMainPitch(frames, settings.frameCount, range.mainPitch, range.narrowUpperBound, range.narrowLowerBound,
                                         samples, 172.0, 2.0, 6.0, work, rate);
    QFList* regions = QFAutorelease(QFNew<QFList>());
    QFList* bounded = QFAutorelease(QFNew<QFList>());
    // The region threshold is twice the peak threshold: 4 % against 2 % of the mean peak level.
    TRDetection_findPitchRegions(regions, frames, bounded, settings.frameCount, range.mainPitch, range.upperBound, meanPeak * 0.04f,
                                 samples, {}, rate, kFrameRate);
    // The leading "]" closes the frames array opened at the first printf.
    std::printf("],\n \"mainPitch\": %.3f, \"lowerBound\": %.3f, \"upperBound\": %.3f, \"narrowLowerBound\": %.3f, "
                "\"narrowUpperBound\": %.3f,\n \"regions\": [",
                range.mainPitch, range.lowerBound, range.upperBound, range.narrowLowerBound, range.narrowUpperBound);
    for (int32_t i = 0; i < regions->getCount(); i++) {
        auto* region = static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(i));
        std::printf("%s\n  {\"start\": %.4f, \"end\": %.4f, \"pitch\": %.3f, \"bestPitchTime\": %.4f}", i ? "," : "", region->getStart(),
                    region->getEnd(), region->getPitch(), region->getBestPitchTime());
    }
    // Closes the regions array and the top-level object.
    std::printf("]}\n");
    return 0;
}
