// Reading a minute of 24-bit stereo to float, a block of 8192 frames at a time, through our
// readers and through libsndfile's sf_readf_float on the same files.
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 60 * kRate;
constexpr int32_t kBlock = 8192;

// The two files, made once in the temporary folder and removed at exit: the AIFF file by sox,
// the WAVE file by python3-soundfile, since sox writes 24-bit WAVE with the extensible header.
const std::string& fixture(const char* extension)
{
    static std::string paths[2];
    std::string& path = paths[std::string(extension) == "wav" ? 0 : 1];
    if (path.empty()) {
        path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qf_bench_" + std::to_string(getpid()) + "." + extension;
        const std::string command = std::string(extension) == "wav"
            ? "/usr/bin/python3 -c \"import numpy as np, soundfile; t = np.arange(60 * 44100) / 44100.0; "
              "d = np.stack([0.5 * np.sin(2 * np.pi * 220 * t), 0.4 * np.sin(2 * np.pi * 331 * t)], axis=1); "
              "soundfile.write('" + path + "', d, 44100, subtype='PCM_24')\""
            : "sox -q -R -n -r 44100 -c 2 -b 24 '" + path + "' synth 60 sine 220 pinknoise vol 0.5";
        if (std::system(command.c_str()) != 0)
            path = "missing";
        std::atexit([] {
            std::remove(paths[0].c_str());
            std::remove(paths[1].c_str());
        });
    }
    return path;
}

void readWithOurReader(benchmark::State& state, const char* extension)
{
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString(fixture(extension).c_str()));
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    float* channels[2] = { left.data(), right.data() };
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        QFSoundFileReader* reader = nullptr;
        QFGuard([&] { reader = QFSoundFileReaderCreateForPath(path); }, [](QFException*) {});
        if (!reader) {
            state.SkipWithError("no reader");
            break;
        }
        for (int32_t start = 0; start < kFrames; start += kBlock)
            reader->readSamples(channels, start, std::min(kBlock, kFrames - start));
        reader->close();
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void readWithLibsndfile(benchmark::State& state, const char* extension)
{
    const std::string& path = fixture(extension);
    std::vector<float> frames(2 * kBlock);
    for (auto _ : state) {
        SF_INFO info {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) {
            state.SkipWithError("libsndfile cannot open the file");
            break;
        }
        // Deinterleaved as our readers deliver it.
        std::vector<float> left(kBlock);
        std::vector<float> right(kBlock);
        sf_count_t read = 0;
        while ((read = sf_readf_float(file, frames.data(), kBlock)) > 0) {
            for (sf_count_t f = 0; f < read; f++) {
                left[static_cast<size_t>(f)] = frames[static_cast<size_t>(2 * f)];
                right[static_cast<size_t>(f)] = frames[static_cast<size_t>(2 * f + 1)];
            }
        }
        sf_close(file);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ReadWave24(benchmark::State& state)
{
    readWithOurReader(state, "wav");
}
void BM_ReadWave24Libsndfile(benchmark::State& state)
{
    readWithLibsndfile(state, "wav");
}
void BM_ReadAiff24(benchmark::State& state)
{
    readWithOurReader(state, "aif");
}
void BM_ReadAiff24Libsndfile(benchmark::State& state)
{
    readWithLibsndfile(state, "aif");
}

} // namespace

BENCHMARK(BM_ReadWave24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWave24Libsndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAiff24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAiff24Libsndfile)->Unit(benchmark::kMillisecond);
