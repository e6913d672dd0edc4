// The melody-definition (.trd) file of a 60-second detected wave with 300 notes: writing it, and
// opening the wave from it through the pool (decoding, reopening the sound file and verifying),
// as a chunk file and as an old plain archive read from the file or, with
// "TRFastArchiveAccessEnabled", from memory. Items are definition files; bytes are the file's.

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One minute at 44.1 kHz is 2,646,000 frames.
constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 60 * kRate;
constexpr int32_t kNotes = 300;

QFFilePath* pathAt(const std::string& posixPath)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(posixPath.c_str()));
}

// This appends the low `size` bytes of value, least significant first. For example, 0x1234 with
// size 2 gives 0x34 and then 0x12.
void putLittle(std::vector<uint8_t>& bytes, uint32_t value, int32_t size)
{
    for (int32_t i = 0; i < size; i++)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

/** A 16-bit mono WAVE file of a tone that glides between 200 and 400 Hz. */
void writeSoundFile(const std::string& path)
{
    std::vector<uint8_t> bytes = { 'R', 'I', 'F', 'F' };
    // The RIFF size is 36 header bytes after this field plus the data, which is 2,646,000 × 2 =
    // 5,292,000 bytes.
    putLittle(bytes, 36 + kFrames * 2, 4);
    bytes.insert(bytes.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    // The fmt fields are chunk size 16, PCM 1, one channel, rate, byte rate 88,200, block align 2
    // and 16 bits.
    for (auto [value, size] : { std::pair { 16, 4 }, { 1, 2 }, { 1, 2 }, { kRate, 4 }, { kRate * 2, 4 }, { 2, 2 }, { 16, 2 } })
        putLittle(bytes, static_cast<uint32_t>(value), size);
    bytes.insert(bytes.end(), { 'd', 'a', 't', 'a' });
    putLittle(bytes, kFrames * 2, 4);
    double phase = 0.0;
    for (int32_t i = 0; i < kFrames; i++) {
        // Accumulating the phase sample by sample keeps the wave continuous while the frequency
        // glides as 300 + 100 sin(i × 0.00001).
        phase += 2.0 * M_PI * (300.0 + 100.0 * std::sin(i * 0.00001)) / kRate;
        // The amplitude of 12,000 fits in int16. Casting through int16 to uint16 keeps the
        // two's-complement bits of negative samples.
        putLittle(bytes, static_cast<uint16_t>(static_cast<int16_t>(std::lround(12000.0 * std::sin(phase)))), 2);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failure to open, write or close aborts the whole run.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        std::abort();
}

// This writes value(i) into each of the getLength() / 4 floats.
void fillCurve(QFData* curve, float (*value)(int32_t frame))
{
    curve->lockBytes();
    auto* values = static_cast<float*>(curve->bytes());
    for (int32_t i = 0; i < curve->getLength() / 4; i++)
        values[i] = value(i);
    curve->unlockBytes();
}

/** The sound file in a scratch folder and its wave, detected: curves for every frame and a note
 *  of 0.18 s every 0.2 s from 0.1 s on, each a quarter note on the score. */
struct DetectedTake {
    DetectedTake()
    {
        char pattern[] = "/tmp/TRSourceWaveDefinitionBench.XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = pattern;
        soundPath = folder + "/take.wav";
        writeSoundFile(soundPath);
        // Pointing the preferences at the scratch folder keeps what the benchmarks set in it.
        QFPreferences::setFilePath(pathAt(folder + "/engine.plist"));
        // The path is retained while both the sound file and the wave are given it, and released
        // afterwards.
        QFFilePath* path = QFRetain(pathAt(soundPath));
        wave = QFNew<TRSourceWave>();
        wave->setSoundFile(QFSoundFile::createForReading(path));
        wave->setSoundFilePath(path);
        path->release();
        wave->setDetected(true);
        wave->allocateFrameCurves();
        // The period is 44,100 divided by the glide frequency, taken at sample index i × 100 in
        // writeSoundFile's formula.
        fillCurve(wave->getPeriodCurve(), [](int32_t i) { return static_cast<float>(44100.0 / (300.0 + 100.0 * std::sin(i * 100.0 * 0.00001))); });
        // Three of every 50 frames get weight −0.1, and the rest get 0.9.
        fillCurve(wave->getPitchWeightCurve(), [](int32_t i) { return i % 50 < 3 ? -0.1f : 0.9f; });
        // The peak curve holds one more float than there are frames and is marked for byte
        // swapping as float32.
        QFData* peaks = QFData::createWithLength((wave->getFrameCount() + 1) * 4);
        peaks->setByteSwapElementSize(QFSwapKindFloat32);
        wave->setPeakAmplitudeCurve(peaks);
        fillCurve(peaks, [](int32_t i) { return static_cast<float>(0.4 + 0.3 * std::cos(i * 0.1)); });
        fillCurve(wave->getLevelCurve(), [](int32_t i) { return static_cast<float>(0.3 + 0.2 * std::cos(i * 0.1)); });
        wave->makePitchCurve();
        for (int32_t i = 0; i < kNotes; i++) {
            const double start = 0.1 + 0.2 * i;
            TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f + 10.0f * (i % 12), start, start + 0.02, start + 0.18);
            wave->addNote(note);
            // Note 0 lies at 3072, and each following note lies 768 further on.
            note->setOrigScorePosition(wave->getTimeTrack(), 768 * (i + 4), true);
            note->release();
        }
    }
    ~DetectedTake()
    {
        wave->release();
        // rmdir fails and leaves the folder if any other file remains in it.
        for (const char* name : { "/take.wav.trd", "/take.wav", "/engine.plist" })
            std::remove((folder + name).c_str());
        rmdir(folder.c_str());
    }

    QFFilePath* detectionPath() { return pathAt(soundPath + ".trd"); }

    int64_t detectionFileSize()
    {
        struct stat status {};
        // A failed stat reports size 0, which makes the byte count 0.
        return stat((soundPath + ".trd").c_str(), &status) == 0 ? status.st_size : 0;
    }

    std::string folder;
    std::string soundPath;
    TRSourceWave* wave = nullptr;
};

DetectedTake& take()
{
    // The take is built on the first call, shared by every benchmark and destroyed at program
    // exit.
    static DetectedTake made;
    return made;
}

void BM_WriteDefinitionFile(benchmark::State& state)
{
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    for (auto _ : state) {
        QFAutoreleasePoolScope scope;
        if (!pool->writeDetectionFile(take().wave))
            state.SkipWithError("the definition file was not written");
    }
    state.SetItemsProcessed(state.iterations());
    // The size is read after the loop, from the file the last pass wrote.
    state.SetBytesProcessed(state.iterations() * take().detectionFileSize());
}
BENCHMARK(BM_WriteDefinitionFile)->Unit(benchmark::kMillisecond);

/** Opens the wave from the definition file as it lies and closes it again. */
void openFromDefinition(benchmark::State& state)
{
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    QFFilePath* soundPath = QFRetain(pathAt(take().soundPath));
    for (auto _ : state) {
        QFAutoreleasePoolScope scope;
        // On failure the loop stops at once instead of retrying every pass.
        TRSourceWave* wave = pool->openSourceWave(nullptr, nullptr, soundPath);
        if (!wave) {
            state.SkipWithError("the wave did not open");
            break;
        }
        // Each pass closes the wave it opened, so every iteration goes through a full open.
        pool->closeSourceWave(wave);
    }
    soundPath->release();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * take().detectionFileSize());
}

void BM_ReadDefinitionFile(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // The chunk file is written once, outside timing, replacing whatever definition file an
    // earlier benchmark left. Its result is not checked.
    TRSourceWavePool::getDefaultPool()->writeDetectionFile(take().wave);
    openFromDefinition(state);
}
BENCHMARK(BM_ReadDefinitionFile)->Unit(benchmark::kMillisecond);

/** Argument: "TRFastArchiveAccessEnabled" off (0) or on (1). */
void BM_ReadOldPlainDefinitionFile(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // The preference is set before the archive is written and read, according to the benchmark's
    // argument.
    QFPreferences::getDefaultPreferences()->setObjectForKey(QFNumber::createWithBool(state.range(0) != 0), QFSTR("TRFastArchiveAccessEnabled"));
    if (!QFAutorelease(QFNew<QFArchiver>())->writeRootObjectToFile(take().wave, take().detectionPath())) {
        state.SkipWithError("the old definition file was not written");
        return;
    }
    openFromDefinition(state);
}
BENCHMARK(BM_ReadOldPlainDefinitionFile)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
