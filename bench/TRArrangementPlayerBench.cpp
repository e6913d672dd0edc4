// A 512-frame block of a four-track arrangement through the arrangement player (its mixer
// rendering each track's processor on the player's transport) beside the same four track
// processors rendered directly on that transport: the difference is the player's and the
// mixer's cost. Each track plays a tone through the grain routine; the counter "peak" shows
// that the blocks are not silent.

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRArrangementPlayer.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include "QFBenchWaveFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr int32_t kTracks = 4;
// 0.8 s of source, played over 1.0 s, the cycle of an arrangement without notes: the rings hold
// all of it, so the cache is not measured, and the jump back is the cycle's.
constexpr int32_t kSourceFrames = 35280;
constexpr double kDuration = 1.0;
constexpr int32_t kTableFrames = 240;
// A period of 44100 / 196 = 225 samples is used for the formant and source-period tables.
constexpr double kFundamental = 196.0;

std::string writeTone()
{
    // The file goes to /dev/shm when it is writable, otherwise to /tmp.
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = std::string(folder) + "/tr_player_bench_" + std::to_string(getpid()) + ".wav";
    std::vector<int16_t> samples(kSourceFrames);
    for (int32_t i = 0; i < kSourceFrames; i++) {
        const double phase = 2.0 * std::numbers::pi * kFundamental * i / kRate;
        double x = 0.0;
        // The harmonic amplitudes are 1/(2.5h). Their sum is about 1.087, and after the 0.4 scale
        // the peak stays below about 14250, well inside int16.
        for (int32_t h = 1; h <= 8; h++)
            x += std::sin(h * phase) / (h * 2.5);
        samples[i] = static_cast<int16_t>(std::lround(0.4 * x * 32767.0));
    }
    QFBenchWriteWaveFile(path, samples, kRate);
    return path;
}

QFData* constantFloats(float value)
{
    std::vector<float> values(kTableFrames, value);
    // 240 floats make 960 bytes.
    return QFData::createWithBytes(values.data(), static_cast<int32_t>(values.size() * sizeof(float)));
}

QFData* doubleValues(const std::vector<double>& values)
{
    return QFData::createWithBytes(values.data(), static_cast<int32_t>(values.size() * sizeof(double)));
}

/** An arrangement of four tracks, each processor playing one segment of the tone from 0 s,
 *  set on a running player. */
class PlayerBench {
public:
    PlayerBench()
    {
        _path = writeTone();
        // The file is retained so it outlives the constructor until the destructor releases it.
        _file = QFRetain(QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(_path.c_str()))));
        _arrangement = QFNew<TRArrangement>();
        _arrangement->createUndoManager();
        std::vector<double> time(kTableFrames);
        for (int32_t i = 0; i < kTableFrames; i++)
            time[i] = static_cast<double>(i) / kTableFrames;
        const auto period = static_cast<float>(kRate / kFundamental);
        for (int32_t k = 0; k < kTracks; k++) {
            TRTrack* track = _arrangement->appendNewTrack();
            auto* segment = QFNew<TRPlaySegStruct>();
            segment->playMode = 5;
            segment->lengthInSource = kSourceFrames;
            segment->sourceSampleRate = kRate;
            segment->tableFrameCount = kTableFrames;
            // 240 entries over 1.0 s give 240 entries per second, so the tables span the whole
            // segment.
            segment->tableFrameRate = kTableFrames / kDuration;
            segment->startTime = 0.0;
            segment->endTime = kDuration;
            // The ramps are 4 ms at each end: in until 0.004 s, out from 0.996 s.
            segment->rampInEnd = 0.004;
            segment->rampOutStart = kDuration - 0.004;
            segment->setTableData(TRPlaySegTable::inverseTimeTable, doubleValues(time));
            segment->setTableData(TRPlaySegTable::amplitudeTable, constantFloats(0.25f));
            segment->setTableData(TRPlaySegTable::frequencyTable, constantFloats(static_cast<float>(kFundamental)));
            segment->setTableData(TRPlaySegTable::formantTable, constantFloats(period));
            segment->setTableData(TRPlaySegTable::sourcePeriodCurve, constantFloats(period));
            segment->setTableData(TRPlaySegTable::noteTable, doubleValues({ 1.5, 1.5, 0, 0, 0, 0, kFundamental, 0.0, 0, 0, 0, 0, 0, 1e9 }));
            // The segment keeps a pointer to the bench's atomic, so the bench must outlive every
            // segment.
            segment->melodyTakesGlobalOffsets = &_takesOffsets;
            segment->setSoundFileClient(_file->createClient());
            // This flag is set last, after every table and the sound-file client are in place.
            segment->ready.store(true);
            // Each processor's play chain holds just this one segment.
            track->getProcessor()->setPlayChainHead(segment);
            _segments.push_back(segment);
            _processors.push_back(track->getProcessor());
        }
        _player = QFNew<TRArrangementPlayer>();
        _player->setSampleRate(kRate);
        _player->setBufferSize(kBlock);
        _player->setOutputChannelFormat(QFAudioStereo);
        // The player is running before it receives the arrangement, and the segments are started
        // only after that.
        _player->run();
        _player->setArrangement(_arrangement);
        for (TRPlaySegStruct* segment : _segments)
            segment->start(0.0);
        // Two channels match the stereo output format set above.
        for (auto& channel : _buffers)
            channel.assign(kBlock, 0.0f);
    }

    ~PlayerBench()
    {
        // Teardown reverses the setup: the arrangement is detached from the player and the chains
        // are emptied before the segments are stopped and their clients removed.
        _player->setArrangement(nullptr);
        for (TRTirandelProcessor* processor : _processors)
            processor->setPlayChainHead(nullptr);
        for (TRPlaySegStruct* segment : _segments) {
            segment->stop(true);
            // The client is read before it is cleared, so it can still be removed from the file.
            QFSoundFileClient* client = segment->getSoundFileClient();
            segment->setSoundFileClient(nullptr);
            _file->removeClient(client);
            segment->release();
        }
        _player->stop();
        _player->release();
        _arrangement->release();
        _file->release();
        std::remove(_path.c_str());
    }

    /** One block through the player; the song jumps back to 0 before the segments end. */
    void playerBlock()
    {
        float* outputs[2] { _buffers[0].data(), _buffers[1].data() };
        // There is no input. The player moves its own transport, while directBlock has to advance
        // the song time by hand.
        _player->processSamples(nullptr, outputs, kBlock);
        _wrap();
        // Reading the last sample keeps the render from being optimized away.
        benchmark::DoNotOptimize(_buffers[0][kBlock - 1]);
    }

    /** The same track processors on the same transport, into outputs cleared as the mixer does. */
    void directBlock()
    {
        for (auto& channel : _buffers)
            std::fill(channel.begin(), channel.end(), 0.0f);
        float* outputs[2] { _buffers[0].data(), _buffers[1].data() };
        // All four processors write into the same two buffers in turn.
        for (TRTirandelProcessor* processor : _processors)
            processor->processSamples(nullptr, outputs, kBlock);
        QFAudioTimeStamp* stamp = _player->getPlayTimeStamp();
        // Each block advances the song time by 512 / 44100, about 0.01161 s.
        stamp->setSongTime(stamp->getSongTime() + static_cast<double>(kBlock) / kRate);
        _wrap();
        benchmark::DoNotOptimize(_buffers[0][kBlock - 1]);
    }

    float peak() const
    {
        // The peak covers only the last block rendered.
        float loudest = 0.0f;
        for (const auto& channel : _buffers)
            for (float sample : channel)
                loudest = std::max(loudest, std::fabs(sample));
        return loudest;
    }

private:
    void _wrap()
    {
        QFAudioTimeStamp* stamp = _player->getPlayTimeStamp();
        // The transport is reset when fewer than two blocks remain before 1.0 s. After 84 blocks
        // the time is 0.9752 and 0.9752 + 0.0232 is under 1, so it keeps going. After 85 blocks it
        // is 0.9868, which triggers the reset. The song time therefore never reaches the ramp-out
        // at 0.996.
        if (stamp->getSongTime() + 2.0 * kBlock / kRate > kDuration)
            stamp->setSongTime(0.0);
    }

    std::string _path;
    QFSoundFile* _file = nullptr;
    TRArrangement* _arrangement = nullptr;
    TRArrangementPlayer* _player = nullptr;
    // This atomic is read by the segments through their pointer.
    std::atomic<bool> _takesOffsets { true };
    std::vector<TRPlaySegStruct*> _segments;
    std::vector<TRTirandelProcessor*> _processors;
    std::array<std::vector<float>, 2> _buffers;
};

void throughThePlayer(benchmark::State& state)
{
    // Each benchmark builds its own bench: a new file, arrangement and running player.
    PlayerBench bench;
    for (auto _ : state)
        bench.playerBlock();
    state.counters["peak"] = bench.peak();
}

void renderedDirectly(benchmark::State& state)
{
    PlayerBench bench;
    for (auto _ : state)
        bench.directBlock();
    state.counters["peak"] = bench.peak();
}

} // namespace

// Both names share the TRArrangementPlayer prefix so the two results are listed together.
BENCHMARK(throughThePlayer)->Name("TRArrangementPlayer/fourTracksThroughThePlayer");
BENCHMARK(renderedDirectly)->Name("TRArrangementPlayer/fourTracksRenderedDirectly");
