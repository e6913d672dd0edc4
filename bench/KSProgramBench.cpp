// Programs of real phrases, each a wave segment over a sound file of its own with seven detected
// notes: the state chunk written (getParameterState) and taken (setParameterState, which decodes,
// builds the play chains and prepares every phrase) with 128 mapped keys, reported as a share of
// 10 ms; and the memory a prepared program of 60 phrases keeps resident, in megabytes: the
// process's growth while the program is made current on a running instrument.

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSProgram.h"

#include <benchmark/benchmark.h>

#include "QFBenchWaveFile.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t kRate = 44100;
constexpr double kPhraseSeconds = 4.0;
constexpr int32_t kNotes = 7;
constexpr float kPeriod = 100.0f; // 441 Hz
constexpr double kChunkBudgetSeconds = 0.010;

std::string scratchFolder()
{
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

/** A mono 16-bit tone of the phrase's length; its path. */
std::string writePhraseFile(int32_t index)
{
    const std::string path = scratchFolder() + "/ks_program_bench_" + std::to_string(getpid()) + "_" + std::to_string(index) + ".wav";
    const auto frames = static_cast<int32_t>(kPhraseSeconds * kRate);
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; i++)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 441.0 * i / kRate)));
    QFBenchWriteWaveFile(path, samples, kRate);
    return path;
}

void fill(QFData* curve, float value)
{
    curve->lockBytes();
    auto* values = static_cast<float*>(curve->bytes());
    for (int32_t i = 0; i < curve->getLength() / 4; i++)
        values[i] = value;
    curve->unlockBytes();
}

/** The wave of the file, detected as analysis would leave it and open in the pool, so chunks
 *  that name its path find it. */
TRSourceWave* openDetectedWave(const std::string& posixPath)
{
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString(posixPath.c_str()));
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSoundFile(QFSoundFile::createForReading(path));
    wave->setSoundFilePath(path);
    wave->setDetected(true);
    wave->allocateFrameCurves();
    fill(wave->getPeriodCurve(), kPeriod);
    fill(wave->getPitchWeightCurve(), 1.0f);
    wave->makePitchCurve();
    for (int32_t i = 0; i < kNotes; i++) {
        const double start = 0.25 + 0.5 * i;
        TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start + 0.05, start + 0.45);
        wave->addNote(note);
        note->setOrigScorePosition(wave->getTimeTrack(), 3072 * (i + 1), true);
        note->release();
    }
    TRSourceWavePool::getDefaultPool()->addSourceWave(wave, path, nullptr);
    return wave;
}

/** One track holding one segment of every note of the wave, played over its length. */
TRArrangement* makePhrase(TRSourceWave* wave)
{
    auto* arrangement = QFAutorelease(QFNew<TRArrangement>());
    arrangement->createUndoManager();
    TRTrack* track = arrangement->appendNewTrack();
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    segment->initWithSourceWave(wave, nullptr, nullptr);
    segment->placeInMelody(track->getMelody(), nullptr, 0.25);
    arrangement->setPlayRangeTimes(0.0, kPhraseSeconds, false);
    return arrangement;
}

/** The sound files of the run, removed when it ends. */
struct PhraseFiles {
    ~PhraseFiles()
    {
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }
    std::vector<std::string> paths;
};

/** `count` new waves over files of their own, open in the pool. */
std::vector<TRSourceWave*> makePhraseWaves(int32_t count)
{
    static PhraseFiles files;
    std::vector<TRSourceWave*> waves;
    for (int32_t i = 0; i < count; i++) {
        files.paths.push_back(writePhraseFile(static_cast<int32_t>(files.paths.size())));
        waves.push_back(openDetectedWave(files.paths.back()));
    }
    return waves;
}

KSInstrument* makeRunningInstrument()
{
    KSInstrument::registerClasses();
    auto* instrument = QFNew<KSInstrument>();
    instrument->setSampleRate(kRate);
    instrument->setBufferSize(512);
    instrument->setOutputChannelFormat(QFAudioStereo);
    instrument->run();
    return instrument;
}

/** A program of phrases of the waves on keys 0 upwards, made current on the instrument. */
void mapPhrases(KSInstrument* instrument, const std::vector<TRSourceWave*>& waves)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    instrument->setProgram(program);
    float left[512] = {};
    float right[512] = {};
    float* outputs[2] = { left, right };
    // A block adopts the program, so it is the one the keys go on.
    instrument->processSamples(nullptr, outputs, 512);
    for (size_t key = 0; key < waves.size(); key++)
        program->setArrangementForKey(makePhrase(waves[key]), static_cast<int32_t>(key));
}

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void reportShare(benchmark::State& state, double start)
{
    const double iterations = static_cast<double>(state.iterations());
    state.counters["share_of_10ms"] = iterations > 0 ? (threadSeconds() - start) / iterations / kChunkBudgetSeconds : 0.0;
}

/** The running instrument with 128 phrases, made once: the pool closes waves whose last
 *  segment goes, so the chunk's waves stay in use from one run of a benchmark to the next. */
KSInstrument* instrumentWith128Phrases()
{
    static KSInstrument* const instrument = [] {
        KSInstrument* made = makeRunningInstrument();
        mapPhrases(made, makePhraseWaves(128));
        return made;
    }();
    return instrument;
}

void BM_GetChunkWith128Phrases(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    KSInstrument* instrument = instrumentWith128Phrases();
    const double start = threadSeconds();
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        benchmark::DoNotOptimize(instrument->getParameterState());
    }
    reportShare(state, start);
    state.counters["chunk_bytes"] = static_cast<double>(instrument->getParameterState()->getLength());
}
BENCHMARK(BM_GetChunkWith128Phrases)->Unit(benchmark::kMillisecond);

void BM_SetChunkWith128Phrases(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    KSInstrument* instrument = instrumentWith128Phrases();
    QFData* chunk = QFRetain(instrument->getParameterState());
    float left[512] = {};
    float right[512] = {};
    float* outputs[2] = { left, right };
    double spent = 0.0;
    for (auto _ : state) {
        QFAutoreleasePoolScope iteration;
        const double before = threadSeconds();
        instrument->setParameterState(chunk);
        spent += threadSeconds() - before;
        // Outside the measure: the block that adopts it, and the next call's release of the old one.
        state.PauseTiming();
        instrument->processSamples(nullptr, outputs, 512);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["share_of_10ms"] = iterations > 0 ? spent / iterations / kChunkBudgetSeconds : 0.0;
    chunk->release();
}
BENCHMARK(BM_SetChunkWith128Phrases)->Unit(benchmark::kMillisecond);

/** The process's resident set, bytes. */
double residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_ResidentMemoryOfAPrepared60PhraseProgram(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    // The sound files and their waves exist before: the songs that use them hold them anyway.
    const std::vector<TRSourceWave*> waves = makePhraseWaves(60);
    KSInstrument* instrument = makeRunningInstrument();
    double grown = 0.0;
    for (auto _ : state) {
        const double before = residentBytes();
        mapPhrases(instrument, waves);
        grown = residentBytes() - before;
    }
    state.counters["resident_MB"] = grown / (1024.0 * 1024.0);
    state.counters["process_resident_MB"] = residentBytes() / (1024.0 * 1024.0);
    instrument->stop();
    instrument->release();
}
BENCHMARK(BM_ResidentMemoryOfAPrepared60PhraseProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
