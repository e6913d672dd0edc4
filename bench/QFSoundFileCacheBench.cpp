// The sound-file cache: the audio thread's copy of one block of 512 frames out of the cache
// (a channel of a 16-bit stereo WAVE file, across block boundaries as playback goes); a fill
// that loads half the file (8 blocks of 16384 frames) into slots the cache already has, as
// playback moves on (the direct reads under the reading lock and the conversion to float);
// and a fill of the whole file (16 blocks) into a new cache, its slots' memory included.
// Items are frames.

#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileCache.h"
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
constexpr int32_t kFileFrames = 16 * QFSoundFileCache::kFramesPerBlock;

// A stereo 16-bit WAVE file of a slow chord, written once per run into a private folder.
class BenchFile {
public:
    BenchFile()
    {
        char pattern[] = "/tmp/qf_cache_bench_XXXXXX";
        _folder = mkdtemp(pattern) ? pattern : "";
        _path = _folder + "/chord.wav";
        QFAutoreleasePoolScope pool;
        QFSoundFile* file = QFSoundFile::createForWriting(path(), QFSoundFileFormatWAVE, 2, 44100.0, 64);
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
    ~BenchFile()
    {
        if (!_folder.empty())
            std::filesystem::remove_all(_folder);
    }
    QFFilePath* path() { return QFFilePath::createWithPosixPath(QFString::createWithCString(_path.c_str())); }

private:
    std::string _folder;
    std::string _path;
};

BenchFile& benchFile()
{
    static BenchFile file;
    return file;
}

void BM_CacheReadBlock(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    QFSoundFile* file = QFSoundFile::createForReading(benchFile().path());
    if (!file) {
        state.SkipWithError("no file");
        return;
    }
    QFSoundFileClient* client = file->createClient();
    client->prefetch(0, kFileFrames, 0.0, 0.0);
    QFSoundFileCache* cache = file->getCache();
    std::vector<float> buffer(kBlockFrames);
    int32_t start = 0;
    for (auto _ : state) {
        bool read = cache->read(buffer.data(), 1, start, kBlockFrames);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(buffer.data());
        start += kBlockFrames + 7; // not aligned to the cache's blocks
        if (start + kBlockFrames > kFileFrames)
            start = 0;
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
    file->removeClient(client);
}
BENCHMARK(BM_CacheReadBlock);

void BM_CacheFillIntoItsSlots(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    QFSoundFile* file = QFSoundFile::createForReading(benchFile().path());
    if (!file) {
        state.SkipWithError("no file");
        return;
    }
    constexpr int32_t kHalf = kFileFrames / 2;
    QFSoundFileCache* cache = QFAutorelease(QFNew<QFSoundFileCache>());
    cache->setSoundFile(file);
    QFFileCacheRequester* requester = cache->addRequester();
    int32_t half = 0;
    for (int32_t warmUp = 0; warmUp < 2; ++warmUp) {
        requester->setBlocks(half * 8, half * 8 + 7);
        cache->fillNow();
        half = 1 - half;
    }
    for (auto _ : state) {
        requester->setBlocks(half * 8, half * 8 + 7);
        cache->fillNow();
        half = 1 - half;
    }
    state.SetItemsProcessed(state.iterations() * kHalf);
    state.counters["slots"] = cache->getAllocatedSlots();
}
BENCHMARK(BM_CacheFillIntoItsSlots)->Unit(benchmark::kMillisecond);

void BM_CacheFillWholeFile(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    QFSoundFile* file = QFSoundFile::createForReading(benchFile().path());
    if (!file) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QFSoundFileCache* cache = QFNew<QFSoundFileCache>();
        cache->setSoundFile(file);
        QFFileCacheRequester* requester = cache->addRequester();
        cache->request(requester, 0, 0, kFileFrames);
        state.ResumeTiming();
        cache->fillNow();
        state.PauseTiming();
        cache->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFileFrames);
}
BENCHMARK(BM_CacheFillWholeFile)->Unit(benchmark::kMillisecond);

} // namespace
