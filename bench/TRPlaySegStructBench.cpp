// Starting a play segment is what the user-interface thread does for every segment that comes
// within the look-ahead: rings sized, the cache asked and the rings filled. The source is a
// generated stereo sine of a format of the benchmark's own, so only the engine is measured.

#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate * 10;

// Any path opens as ten seconds of a stereo sine at 44.1 kHz.
class GeneratedSoundFileReader : public QFSoundFileReader {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "TRBenchGeneratedSoundFileReader", "QFSoundFileReader",
            &QFMakeBare<GeneratedSoundFileReader> };
        static QFClassSlot slot;
        return slot.describe<QFSoundFileReader>(kRecord, this);
    }
    void open(QFFilePath*) override {}
    void close() override {}
    int32_t getFileFormat() override { return 2; }
    int32_t getSampleFormat() override { return 68; }
    int32_t getChannelFormat() override { return 2; }
    double getSampleRate() override { return kRate; }
    int32_t getSampleCount() override { return kFrames; }
    QFDictionary* getChunks() override { return nullptr; }
    void readSamples(float* const* channels, int32_t start, int32_t count) override
    {
        for (int32_t c = 0; c < 2; c++) {
            if (!channels[c])
                continue;
            for (int32_t i = 0; i < count; i++) {
                const int32_t frame = start + i;
                channels[c][i] = frame >= 0 && frame < kFrames ? static_cast<float>(0.5 * std::sin(frame * (0.03 + 0.01 * c))) : 0.0f;
            }
        }
    }
};

constexpr QFSoundFileFormatClasses kGeneratedFormats[] { { 2, &QFMakeBare<GeneratedSoundFileReader>, nullptr } };

QFData* linearInverseTable(int32_t count)
{
    QFData* data = QFData::createWithLength(count * static_cast<int32_t>(sizeof(double)));
    data->retain();
    data->lockBytes();
    auto* values = static_cast<double*>(data->bytes());
    for (int32_t i = 0; i < count; i++)
        values[i] = static_cast<double>(i) / count;
    data->unlockBytes();
    return data;
}

// A 3 s stereo segment of the generated file, 2 s into it.
struct Source {
    Source()
    {
        QFSoundFileSetFormatClasses(kGeneratedFormats);
        char name[] = "/tmp/TRPlaySegStructBenchXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path = name;
        file = QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str())));
        file->retain();
        client = file->createClient();
        manager = QFNew<QFAudioTimeManager>();
        inverse = linearInverseTable(300);
    }
    ~Source()
    {
        file->removeClient(client);
        file->release();
        manager->release();
        inverse->release();
        std::remove(path.c_str());
        QFSoundFileSetFormatClasses({});
    }

    TRPlaySegStruct* makeSegment()
    {
        auto* segment = QFNew<TRPlaySegStruct>();
        segment->setTimeSource(manager);
        segment->setSoundFileClient(client);
        segment->stereo = true;
        segment->startInSource = 2 * kRate;
        segment->lengthInSource = 3 * kRate;
        segment->sourceSampleRate = kRate;
        segment->tableFrameCount = 300;
        segment->tableFrameRate = 100.0;
        segment->startTime = segment->windowStart = 0.0;
        segment->endTime = segment->windowEnd = 3.0;
        segment->setTableData(TRPlaySegTable::inverseTimeTable, inverse);
        return segment;
    }

    void dropSegment(TRPlaySegStruct* segment)
    {
        segment->stop(true);
        segment->setSoundFileClient(nullptr);
        segment->release();
    }

    std::string path;
    QFSoundFile* file = nullptr;
    QFSoundFileClient* client = nullptr;
    QFAudioTimeManager* manager = nullptr;
    QFData* inverse = nullptr;
};

} // namespace

// Start at changing song times, then stop: the cache holds the file after the first round.
static void PlaySegmentStartStereo3s(benchmark::State& state)
{
    Source source;
    TRPlaySegStruct* segment = source.makeSegment();
    double t = 0.0;
    for (auto _ : state) {
        segment->start(t);
        segment->stop(false);
        t = t < 2.5 ? t + 0.37 : 0.0;
    }
    state.SetItemsProcessed(state.iterations());
    source.dropSegment(segment);
}
BENCHMARK(PlaySegmentStartStereo3s)->Unit(benchmark::kMicrosecond);

// What an active segment holds beyond its object: the heap's growth over its first start
// (rings, spectral buffers and the cache's bookkeeping for it), read from the allocator.
static void PlaySegmentMemoryWhileActive(benchmark::State& state)
{
    Source source;
    TRPlaySegStruct* warm = source.makeSegment();
    warm->start(0.0); // the cache's blocks for the range are loaded once, outside the count
    source.dropSegment(warm);
    double bytes = 0.0;
    for (auto _ : state) {
        TRPlaySegStruct* segment = source.makeSegment();
        const size_t before = mallinfo2().uordblks;
        segment->start(0.0);
        bytes = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
        source.dropSegment(segment);
    }
    state.counters["bytes"] = bytes;
    state.counters["objectBytes"] = sizeof(TRPlaySegStruct);
}
BENCHMARK(PlaySegmentMemoryWhileActive)->Iterations(1);
