// The renderer reads what the wave-segment code describes: sizes, rates, times, a time table,
// per-frame tables, notes and a beat grid, all derived from files from outside (analysis files,
// soundbanks, songs) and from edits. Whatever the description, a block must stay inside every
// table it is given and write only finite samples: here the input is the description, its
// values and small tables, the play parameters and the blocks' song times; the source is a
// fixed two-second sound file. A non-finite sample, a raise on the audio path or a read outside
// a table (the sanitizers) is a finding.
#include "QFFuzzSupport.h"

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/UserInterface/Application/TRPreferences.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t kSourceRate = 44100;
constexpr int32_t kSourceFrames = 2 * kSourceRate;

/** Reads the input front to back; past its end every value is 0. */
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : _data(data), _size(size) { }

    template <class T>
    T next()
    {
        T value {};
        const size_t n = std::min(sizeof(T), _size - _offset);
        std::memcpy(&value, _data + _offset, n);
        _offset += n;
        return value;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _offset = 0;
};

// A 16-bit PCM WAVE file of a harmonic tone (or two tones, one per channel), written once.
std::string writeSource(int32_t channels)
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = std::string(folder) + "/tr_render_fuzz_" + std::to_string(getpid()) + "_" + std::to_string(channels) + ".wav";
    std::vector<int16_t> samples(static_cast<size_t>(kSourceFrames) * channels);
    for (int32_t i = 0; i < kSourceFrames; i++)
        for (int32_t c = 0; c < channels; c++) {
            const double f = 196.0 * (c + 1);
            const double x = 0.3 * std::sin(2.0 * std::numbers::pi * f * i / kSourceRate) + 0.1 * std::sin(4.0 * std::numbers::pi * f * i / kSourceRate);
            samples[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(x * 32767.0));
        }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    std::string header = "RIFF" + u32(36 + dataBytes) + "WAVEfmt " + u32(16) + u16(1) + u16(static_cast<uint16_t>(channels))
        + u32(kSourceRate) + u32(kSourceRate * channels * 2) + u16(static_cast<uint16_t>(channels * 2)) + u16(16) + "data" + u32(dataBytes);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), file);
    std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file);
    std::fclose(file);
    return path;
}

struct Fixture {
    QFSoundFile* sources[2] {};
    std::string paths[2];
    TRTirandelProcessor* processors[2] {};
    QFAudioTimeManager* manager = nullptr;

    Fixture()
    {
        QFSoundFile::setFillsCacheSynchronously(true);
        for (int32_t c = 0; c < 2; c++) {
            paths[c] = writeSource(c + 1);
            sources[c] = QFRetain(QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(paths[c].c_str()))));
            // A client of its own keeps the file's cache from one input to the next.
            sources[c]->createClient();
            processors[c] = QFNew<TRTirandelProcessor>();
            processors[c]->setSampleRate(44100.0);
            processors[c]->setBufferSize(4096);
            processors[c]->setOutputChannelFormat(c + 1);
            processors[c]->run();
        }
        manager = QFNew<QFAudioTimeManager>();
        std::atexit([] {
            for (const std::string& path : fixture().paths)
                std::remove(path.c_str());
        });
    }

    static Fixture& fixture()
    {
        static Fixture* made = new Fixture;
        return *made;
    }
};

// A table of `count` values base + slope x i, then a few values from the input at indexes it names.
template <class T>
QFData* table(InputReader& in, int32_t count)
{
    const T base = in.next<T>();
    const T slope = in.next<T>();
    QFData* data = QFData::createWithLength(count * static_cast<int32_t>(sizeof(T)));
    data->lockBytes();
    auto* values = static_cast<T*>(data->bytes());
    for (int32_t i = 0; i < count; i++)
        values[i] = base + slope * static_cast<T>(i);
    const int32_t overrides = in.next<uint8_t>() % 8;
    for (int32_t k = 0; k < overrides; k++) {
        const int32_t index = in.next<uint16_t>() % count;
        values[index] = in.next<T>();
    }
    data->unlockBytes();
    return data;
}

QFData* doubles(const std::vector<double>& values)
{
    return QFData::createWithBytes(values.data(), static_cast<int32_t>(values.size() * sizeof(double)));
}

void render(const uint8_t* data, size_t size)
{
    Fixture& f = Fixture::fixture();
    InputReader in(data, size);
    const auto flags = in.next<uint8_t>();
    const bool stereoSource = flags & 1;
    const bool stereoOutput = flags & 2;
    const bool bestQuality = flags & 4;
    const bool cycle = flags & 8;
    const bool melodyValues = flags & 16;
    const bool takesOffsets = flags & 32;
    const int32_t mode = in.next<int8_t>();
    const int32_t blocks = 1 + in.next<uint8_t>() % 12;
    const int32_t frames = 1 + in.next<uint16_t>() % 2048;
    const auto blockStart = in.next<double>();
    const auto advance = in.next<double>();
    const auto cycleStart = in.next<double>();
    const auto cycleEnd = in.next<double>();

    QFScopedRelease<TRPlaySegStruct> segment(QFNew<TRPlaySegStruct>());
    TRPlaySegStruct* s = segment.get();
    s->playMode = mode;
    s->limitOutput = flags & 64;
    s->correctionPending.store(flags & 128);
    s->startInSource = in.next<int32_t>();
    // The ring a start makes follows the length: at most 2^16 samples here.
    s->lengthInSource = static_cast<int32_t>(in.next<uint32_t>() % (1u << 15));
    s->sourceSampleRate = in.next<double>();
    s->tableFrameCount = 1 + in.next<uint16_t>() % 256;
    s->tableFrameRate = in.next<double>();
    s->startTime = in.next<double>();
    s->endTime = in.next<double>();
    s->rampInEnd = in.next<double>();
    s->rampOutStart = in.next<double>();
    s->timeScale = in.next<double>();
    s->positionCorrection.store(in.next<double>());
    s->periodMultiplication = in.next<int8_t>();
    s->formantPreservation = in.next<float>();
    TRArrangementPlayParams params;
    params.pitchFactor = in.next<float>();
    params.formantFactor = in.next<float>();
    params.portamentoTime = in.next<float>();
    std::atomic<float> melody[3] { in.next<float>(), in.next<float>(), in.next<float>() };
    std::atomic<bool> offsets { takesOffsets };
    if (melodyValues) {
        s->melodyPitchRatio = &melody[0];
        s->melodyFormantRatio = &melody[1];
        s->melodyTargetFrequency = &melody[2];
    }
    s->melodyTakesGlobalOffsets = &offsets;

    const int32_t frameCount = s->tableFrameCount;
    s->setTableData(TRPlaySegTable::inverseTimeTable, table<double>(in, 1 + in.next<uint16_t>() % 512));
    s->setTableData(TRPlaySegTable::amplitudeTable, table<float>(in, frameCount));
    s->setTableData(TRPlaySegTable::frequencyTable, table<float>(in, frameCount));
    s->setTableData(TRPlaySegTable::formantTable, table<float>(in, frameCount));
    s->setTableData(TRPlaySegTable::sourcePeriodCurve, table<float>(in, frameCount));
    s->setTableData(TRPlaySegTable::inputLevelCurve, table<float>(in, frameCount));
    s->setTableData(TRPlaySegTable::sourceExtraCurve, table<float>(in, 2 * frameCount));
    // Notes: a count that may claim more than the table holds, then frequency and start of each.
    const int32_t notes = in.next<uint8_t>() % 8;
    const double claimed = static_cast<double>(in.next<int8_t>()) + 0.5;
    std::vector<double> noteValues { claimed, claimed };
    for (int32_t i = 0; i <= notes; i++)
        noteValues.insert(noteValues.end(), { 0.0, 0.0, 0.0, 0.0, in.next<double>(), in.next<double>() });
    s->setTableData(TRPlaySegTable::noteTable, doubles(noteValues));
    // The beat grid of a click: its own count is the number of beats it holds.
    std::vector<double> grid { in.next<double>(), in.next<double>(), in.next<double>(), in.next<double>(), notes + 0.1,
        in.next<double>(), in.next<double>() };
    for (int32_t i = 0; i < notes; i++)
        grid.insert(grid.end(), { in.next<double>(), in.next<double>() });
    s->setClickTable(doubles(grid));

    QFSoundFile* source = f.sources[stereoSource ? 1 : 0];
    s->setSoundFileClient(source->createClient());
    s->stereo = stereoSource;
    s->setTimeSource(f.manager);
    s->ready.store(true);
    f.manager->setCycleRangeLocally(QFAudioTimeStamp::createWithSongTime(cycleStart), QFAudioTimeStamp::createWithSongTime(cycleEnd));
    f.manager->setCycleEnabledLocally(cycle ? 1 : 0);
    TRPreferences::setAlwaysUsesBestQuality(bestQuality);

    TRTirandelProcessor* processor = f.processors[stereoOutput ? 1 : 0];
    processor->setPlayParams(&params);
    processor->setPlayChainHead(s);
    processor->reset();
    s->start(blockStart);

    QFScopedRelease<QFAudioTimeStamp> stamp(QFNew<QFAudioTimeStamp>());
    f.manager->setCurrentTimeStamp(stamp.get());
    f.manager->setTimeAdvancePerBlock(advance);
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* outputs[2] { left.data(), right.data() };
    for (int32_t b = 0; b < blocks; b++) {
        stamp.get()->setSongTime(blockStart + b * advance);
        // A block after a cycle's jump back: the input may send the song time back once.
        if (b == blocks / 2 && cycle)
            stamp.get()->setSongTime(cycleStart);
        QFGuard([&] { processor->processSamples(nullptr, outputs, frames); },
            [](QFException* e) {
                std::fprintf(stderr, "raised on the audio path: %s\n", e->getReason() ? e->getReason()->getCString() : "");
                std::abort();
            });
        for (int32_t c = 0; c < (stereoOutput ? 2 : 1); c++)
            for (int32_t i = 0; i < frames; i++)
                if (!std::isfinite(outputs[c][i])) {
                    std::fprintf(stderr, "sample %d of channel %d of block %d is not finite\n", i, c, b);
                    std::abort();
                }
    }
    f.manager->setCurrentTimeStamp(nullptr);
    processor->setPlayChainHead(nullptr);
    processor->setPlayParams(nullptr);
    s->stop(true);
    QFSoundFileClient* client = s->getSoundFileClient();
    s->setSoundFileClient(nullptr);
    source->removeClient(client);
    s->setClickTable(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] { render(data, size); });
}
