// Runs the note detection on a sound file and writes what it found as JSON, for scoring against
// a corpus's references: per analysis frame the pitch in Hz (0 where the pitch weight marks no
// pitch), the onsets as the tempo detection selects them, the main and mean pitch, the material
// decisions and statistics, the notes (onset and offset in seconds, pitch in Hz; silence and
// noise notes left out), the tempo with its first beat and the beats within the file, and the key.
// No definition file is written.
//
//     fennic-detect take.wav > take-detection.json

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Detection/TRSeparationCandidates.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int fail(const char* message)
{
    std::fprintf(stderr, "fennic-detect: %s\n", message);
    return 1;
}

/** The key of the wave's scale as "Eb major" or "C minor". */
std::string keyName(WBToneScale* scale)
{
    static const char* const kNames[] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    const int32_t base = ((scale->getKeyBaseNote() % 12) + 12) % 12;
    return std::string(kNames[base]) + (scale->isMinorPattern() ? " minor" : " major");
}

std::vector<float> floatsOf(QFData* data)
{
    if (!data)
        return {};
    data->lockBytes();
    const auto* values = static_cast<const float*>(data->bytes());
    std::vector<float> copy(values, values + data->getLength() / static_cast<int32_t>(sizeof(float)));
    data->unlockBytes();
    return copy;
}

// The wave holds its main pitch as mean pitch from the pitch search until the weighted mean
// replaces it at the end: it is read when the pitch search reports 0.3.
class MainPitchRecorder : public QFObject {
public:
    void handleNotification(QFNotification* notification) override
    {
        auto* progress = static_cast<QFNumber*>(notification->getUserInfo()->getObjectForKey(QFSTR("progress")));
        if (wave && progress && progress->getFloatValue() == 0.3f)
            mainPitch = wave->getMeanPitchFrequency();
    }
    TRSourceWave* wave = nullptr;
    float mainPitch = 0.0f;
};

} // namespace

int main(int argc, char** argv)
{
    QFAutoreleasePoolScope pool;
    QFThread::getCurrentThread()->setMainThread(true);
    if (argc != 2)
        return fail("usage: fennic-detect <sound file>");
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString(argv[1]));
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSavesAfterDetection(false);
    auto* recorder = QFAutorelease(QFNew<MainPitchRecorder>());
    recorder->wave = wave;
    QFNotificationCenter::getDefaultCenter()->addObserver(recorder, QFSTR("QFCodingProgressNotification"), wave);
    if (!wave->detect(path, nullptr, nullptr))
        return fail("the detection failed (see the log)");
    QFNotificationCenter::getDefaultCenter()->removeObserver(recorder, nullptr, nullptr);

    const std::vector<float> pitches = floatsOf(wave->getPitchCurve());
    const std::vector<float> weights = floatsOf(wave->getPitchWeightCurve());
    std::printf("{\"sampleRate\": %.1f, \"duration\": %.6f, \"frameRate\": %.1f,\n \"f0\": [", wave->getSampleRate(), wave->getDuration(),
                wave->getFrameRate());
    for (size_t i = 0; i < pitches.size(); i++) {
        const bool voiced = i < weights.size() && weights[i] > 0.000001f && std::isfinite(pitches[i]);
        const double hertz = voiced ? 8.1757989 * std::pow(2.0, pitches[i] / 1200.0) : 0.0;
        std::printf("%s%.3f", i ? ", " : "", hertz);
    }
    TRSeparationSelection selection;
    selection.duration = wave->getDuration();
    QFList* onsets = TRDetection_selectSeparations(wave->getPercussiveSeparations(), nullptr, selection);
    std::printf("],\n \"onsets\": [");
    for (int32_t i = 0; i < onsets->getCount(); i++)
        std::printf("%s%.5f", i ? ", " : "", static_cast<TRRawNoteSeparation*>(onsets->getObjectAtIndex(i))->getTime());
    const float* statistics = wave->getAnalysisStatistics();
    std::printf("],\n \"mainPitch\": %.3f, \"meanPitch\": %.3f, \"isPercussive\": %s, \"isPolyphonic\": %s,\n", recorder->mainPitch,
                wave->getMeanPitchFrequency(), wave->isPercussive() ? "true" : "false", wave->isPolyphonic() ? "true" : "false");
    std::printf(" \"noteSeparationMode\": %d, \"phaseCoherence\": %.5f, \"separationStrengthLimit\": %.5f, \"meanPeakLevel\": %.6f,\n",
                wave->getDetectSoundfileParameters()->getNoteSeparationMode(), wave->getPhaseCoherence(),
                wave->getSeparationStrengthLimit(), wave->getMeanPeakLevel());
    std::printf(" \"statistics\": {\"attackSharpness\": %.5f, \"rhythmicRegularity\": %.5f, \"meanPitchStrength\": %.5f, "
                "\"pitchJitter\": %.5f, \"pitchSpread\": %.3f, \"noteLengthRatio\": %.5f, \"separationStrength\": %.5f, "
                "\"separatedShare\": %.5f}",
                statistics[0], statistics[1], statistics[2], statistics[3], statistics[4], statistics[5], statistics[6], statistics[7]);
    // The detection's own results: notes, tempo and beats, key.
    std::printf(",\n \"notes\": [");
    bool first = true;
    for (int32_t i = 0; i < wave->getNotes()->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(i));
        if (note->isSilenceOrNoise())
            continue;
        const double hertz = 8.1757989 * std::pow(2.0, note->getPitch() / 1200.0);
        std::printf("%s[%.5f, %.5f, %.3f]", first ? "" : ", ", note->getStartInSourceWave(), note->getEndInSourceWave(),
                    std::isfinite(hertz) ? hertz : 0.0);
        first = false;
    }
    TRBarTimeDefinition* definition = wave->getTimeTrack()->getFirstDefinition();
    const double tempo = definition->getTempo();
    const double beat = 60.0 / tempo;
    double firstBeat = definition->getExternalTime();
    if (beat > 0.0 && std::isfinite(beat))
        firstBeat -= std::floor(firstBeat / beat) * beat;
    std::printf("],\n \"tempo\": %.4f, \"firstBeat\": %.5f, \"beats\": [", tempo, firstBeat);
    for (int32_t k = 0; beat > 0.0 && std::isfinite(beat) && firstBeat + k * beat < wave->getDuration(); k++)
        std::printf("%s%.5f", k ? ", " : "", firstBeat + k * beat);
    std::printf("],\n \"key\": \"%s\"}\n", keyName(wave->getToneScale()).c_str());
    return 0;
}
