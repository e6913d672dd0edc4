// The audio file player's block: 512 stereo frames out of a file that the cache holds whole,
// looped, at the processor's rate and from a 48000 Hz file at 44100 Hz (interpolated); and
// the recording ring's copy of a 512-frame stereo block, flushed into a file every 16 blocks
// (the flush is not timed).
// Items are frames.

#include "QFAudio/SoundFiles/QFAudioFilePlayer.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t kBlockFrames = 512;
constexpr int32_t kFileFrames = 4 * 44100;

// A private folder of the run with a stereo float WAVE file at each rate.
class BenchFolder {
public:
    BenchFolder()
    {
        char pattern[] = "/tmp/qf_player_bench_XXXXXX";
        _folder = mkdtemp(pattern) ? pattern : "";
        for (int32_t rate : { 44100, 48000 })
            write(rate);
    }
    ~BenchFolder()
    {
        if (!_folder.empty())
            std::filesystem::remove_all(_folder);
    }
    QFFilePath* path(const std::string& name)
    {
        return QFFilePath::createWithPosixPath(QFString::createWithCString((_folder + "/" + name).c_str()));
    }

private:
    void write(int32_t rate)
    {
        QFAutoreleasePoolScope pool;
        QFSoundFile* file = QFSoundFile::createForWriting(path(std::to_string(rate) + ".wav"), QFSoundFileFormatWAVE, 2, rate, 68);
        std::vector<float> left(kFileFrames), right(kFileFrames);
        for (int32_t f = 0; f < kFileFrames; ++f) {
            left[static_cast<size_t>(f)] = 0.4f * std::sin(0.01f * static_cast<float>(f));
            right[static_cast<size_t>(f)] = 0.4f * std::sin(0.013f * static_cast<float>(f));
        }
        float* buffers[2] = { left.data(), right.data() };
        if (file) {
            file->appendSamples(buffers, kFileFrames);
            file->close();
        }
    }

    std::string _folder;
};

BenchFolder& benchFolder()
{
    static BenchFolder folder;
    return folder;
}

void BM_PlayerBlock(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    QFSoundFile* file = QFSoundFile::createForReading(benchFolder().path(std::to_string(state.range(0)) + ".wav"));
    if (!file) {
        state.SkipWithError("no file");
        return;
    }
    QFAudioFilePlayer* player = QFAutorelease(QFNew<QFAudioFilePlayer>());
    player->setOutputChannelFormat(2);
    player->setSampleRate(44100.0);
    player->setBufferSize(kBlockFrames);
    player->setLooping(true);
    player->playSoundFile(file);
    player->run();
    player->getClient()->prefetch(0, kFileFrames, 0.0, 0.0);
    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    float* outputs[] { left.data(), right.data() };
    for (auto _ : state) {
        player->processSamples(nullptr, outputs, kBlockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
    player->stop();
}
BENCHMARK(BM_PlayerBlock)->Arg(44100)->Arg(48000);

void BM_RecordingRingBlock(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    // A new take every 1024 blocks keeps the file far below the format's size limit.
    auto openTake = [] {
        QFSoundFile* take = QFSoundFile::createForWriting(benchFolder().path("take.wav"), QFSoundFileFormatWAVE, 2, 44100.0, 68);
        if (take)
            take->openWriteBuffers(kBlockFrames, 1.0);
        return QFRetain(take);
    };
    QFSoundFile* file = openTake();
    if (!file) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<float> left(kBlockFrames, 0.25f), right(kBlockFrames, -0.25f);
    float* buffers[] { left.data(), right.data() };
    int32_t blocks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(file->bufferSamples(buffers, kBlockFrames));
        if (++blocks % 16 == 0) {
            state.PauseTiming();
            file->flushWriteBuffers();
            if (blocks % 1024 == 0) {
                file->close();
                QFRelease(file);
                file = openTake();
            }
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
    file->close();
    QFRelease(file);
}
BENCHMARK(BM_RecordingRingBlock);

} // namespace
