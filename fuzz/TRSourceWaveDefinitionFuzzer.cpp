// Melody-definition (.trd) files arrive from outside: every soundbank phrase is opened from one,
// and a user's folders hold files of every version. The bytes become the definition beside a
// fixed sound file, which the pool (never asking, as in the plug-in) reads, flags and opens;
// an opened wave is then measured, snapped and sampled, written back and read once more, and
// leaves the pool again. The sound file is 1.5 s of a 441 Hz sine, 16-bit mono at 44100 Hz,
// the one the seeds were written for.
#include "QFFuzzSupport.h"

#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kFrames = 66150;
constexpr int32_t kRate = 44100;

void putLittle(std::vector<uint8_t>& bytes, uint32_t value, int32_t size)
{
    for (int32_t i = 0; i < size; i++)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

/** The WAVE file of the sine, byte for byte what the seeds' sound file held. */
std::vector<uint8_t> sineWave()
{
    std::vector<uint8_t> bytes = { 'R', 'I', 'F', 'F' };
    putLittle(bytes, 36 + kFrames * 2, 4);
    bytes.insert(bytes.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    putLittle(bytes, 16, 4);
    putLittle(bytes, 1, 2);
    putLittle(bytes, 1, 2);
    putLittle(bytes, kRate, 4);
    putLittle(bytes, kRate * 2, 4);
    putLittle(bytes, 2, 2);
    putLittle(bytes, 16, 2);
    bytes.insert(bytes.end(), { 'd', 'a', 't', 'a' });
    putLittle(bytes, kFrames * 2, 4);
    for (int32_t i = 0; i < kFrames; i++) {
        const auto sample = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 441.0 * i / kRate)));
        putLittle(bytes, static_cast<uint16_t>(sample), 2);
    }
    return bytes;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

struct Scene {
    std::string folder;
    std::string soundPath;
    std::string definitionPath;
};

/** A private folder with the sound file, made once (kept for the process, so the removal at
 *  exit still finds it). */
const Scene& scene()
{
    static const Scene* made = [] {
        auto* s = new Scene;
        char pattern[] = "/tmp/TRSourceWaveDefinitionFuzzer.XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        s->folder = pattern;
        s->soundPath = s->folder + "/take.wav";
        s->definitionPath = s->soundPath + ".trd";
        const std::vector<uint8_t> wave = sineWave();
        if (!writeFile(s->soundPath, wave.data(), wave.size()))
            std::abort();
        QFFuzzRun([] { TRSourceWavePool::getDefaultPool()->setInteractive(false); });
        std::atexit([] {
            for (const std::string* path : { &scene().definitionPath, &scene().soundPath })
                std::remove(path->c_str());
            rmdir(scene().folder.c_str());
        });
        return s;
    }();
    return *made;
}

void closeAllWaves()
{
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    while (pool->getOpenWaves()->getCount() > 0)
        pool->closeSourceWave(static_cast<TRSourceWave*>(pool->getOpenWaves()->getLastObject()));
}

/** What the melody manager, the renderer and the editors ask of an opened wave. */
void useWave(TRSourceWave* wave, QFFilePath* soundPath)
{
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    wave->getPeriodMarks();
    wave->getFirstNoteFrequency();
    TRSourceWaveMidiTracks tracks;
    wave->getMidiEventLists(&tracks);
    double originTime = 0.0;
    pool->createMidiFileData(soundPath, &originTime);
    for (double t : { 0.0, 0.00005, 0.3, 0.749, 1.49, 1.5, 7.0, -1.0 }) {
        wave->snapTimeToZeroCrossing(t);
        float left = 0.0f;
        float right = 0.0f;
        wave->getSampleAtTime(t, &left, &right);
    }
    if (wave->needsFullScaleCheck())
        wave->checkFullScale();
    if (pool->writeDetectionFile(wave)) {
        QFFuzzCyclesMayStay cyclesMayStay;
        pool->closeSourceWave(wave);
        pool->readDetectionFile(pool->getDetectionFilePath(soundPath), soundPath);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Scene& s = scene();
    if (!writeFile(s.definitionPath, data, size))
        return 0;
    QFFuzzRun([&] {
        QFFilePath* soundPath = QFFilePath::createWithPosixPath(QFString::createWithCString(s.soundPath.c_str()));
        TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
        bool detected = false;
        bool needsChecking = false;
        TRSourceWave* wave = nullptr;
        {
            QFFuzzCyclesMayStay cyclesMayStay;
            pool->readDetectionInfo(soundPath, &detected, &needsChecking);
            wave = pool->openSourceWave(nullptr, nullptr, soundPath);
        }
        if (wave)
            useWave(wave, soundPath);
    });
    QFFuzzRun([] { closeAllWaves(); });
    return 0;
}
