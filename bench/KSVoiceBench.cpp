// The instrument's voices at work: 32 keys struck as one chord in one block, held, and struck
// again every 64 blocks, each key's phrase a looping second of a voice-like tone 3 semitones up
// at a play tempo of 1.25, through the spectral routine 4 and the grain routine 5, at 256-frame
// blocks of 44.1 kHz. Reported per block as shares of the block period (5.8 ms): the median,
// the 99th percentile and the slowest block (the chord's), and the CPU per second of output per
// voice ("cpu_per_voice_output_s").

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSProgram.h"

#include <benchmark/benchmark.h>

#include "QFBenchWaveFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Each of the 32 keys runs from 36 to 67 and is struck every 64 blocks. The source lasts one
// second, and its tables of 200 entries are read at 200 per second, so each table also spans one
// second.
constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 256;
constexpr int32_t kVoices = 32;
constexpr int32_t kFirstKey = 36;
constexpr int32_t kRestrike = 64;
constexpr int32_t kSourceFrames = 44100;
constexpr int32_t kTableFrames = 200;
// At 44,100 Hz this fundamental has a period of 44100 / 196 = 225 frames, the value the formant
// and period tables hold.
constexpr double kFundamental = 196.0;
// One block lasts 256 / 44100 ≈ 5.805 ms, and every reported share is divided by it.
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;

// Measures CPU time of the calling thread only, so time spent descheduled is not counted, and
// neither is work done on other threads.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::string writeVoiceSource()
{
    // Writable shared memory is preferred so the wave file stays off the disk; the process id
    // keeps concurrent runs from sharing a path.
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = std::string(folder) + "/ks_voice_bench_" + std::to_string(getpid()) + ".wav";
    std::vector<int16_t> samples(kSourceFrames);
    for (int32_t i = 0; i < kSourceFrames; i++) {
        const double t = static_cast<double>(i) / kRate;
        // A 5 Hz vibrato of 0.3 radians on the phase swings the instantaneous frequency by 0.3 × 5
        // = 1.5 Hz around 196 Hz.
        const double phase = 2.0 * std::numbers::pi * kFundamental * t + 0.3 * std::sin(2.0 * std::numbers::pi * 5.0 * t);
        double x = 0.0;
        // Eight harmonics at 1 / (2.5 h) sum to at most 2.718 / 2.5 ≈ 1.087, so after the 0.4 gain
        // a sample reaches about 14,250 and stays within 16 bits.
        for (int32_t h = 1; h <= 8; h++)
            x += std::sin(h * phase) / (h * 2.5);
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(0.4 * x * 32767.0));
    }
    QFBenchWriteWaveFile(path, samples, kRate);
    return path;
}

QFData* constantFloats(float value)
{
    std::vector<float> values(kTableFrames, value);
    return QFData::createWithBytes(values.data(), static_cast<int32_t>(values.size() * sizeof(float)));
}

/** The instrument with 32 mapped keys whose phrases play segments described by hand. */
class VoiceBench {
public:
    explicit VoiceBench(int32_t mode)
    {
        QFAutoreleasePoolScope pool;
        _path = writeVoiceSource();
        _file = QFRetain(QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(_path.c_str()))));
        _instrument = QFNew<KSInstrument>();
        _instrument->createVoices();
        _instrument->setSampleRate(kRate);
        _instrument->setBufferSize(kFrames);
        _instrument->setOutputChannelFormat(QFAudioStereo);
        _instrument->run();
        // The inverse time table is a straight ramp from 0 to 199 / 200 = 0.995, one step per
        // table frame.
        std::vector<double> time(kTableFrames);
        for (int32_t i = 0; i < kTableFrames; i++)
            time[i] = static_cast<double>(i) / kTableFrames;
        const auto period = static_cast<float>(kRate / kFundamental);
        QFList* on = QFAutorelease(QFNew<QFList>());
        QFList* off = QFAutorelease(QFNew<QFList>());
        for (int32_t v = 0; v < kVoices; v++) {
            const int32_t key = kFirstKey + v;
            auto* arrangement = QFAutorelease(QFNew<TRArrangement>());
            arrangement->createUndoManager();
            arrangement->appendNewTrack();
            arrangement->setPlayRangeTimes(0.0, 1.0, false);
            arrangement->setLoopState(true);
            // 2^(3/12) ≈ 1.189 raises the pitch three semitones.
            arrangement->getPlayParams()->pitchFactor.store(static_cast<float>(std::pow(2.0, 3.0 / 12.0)));
            _instrument->getProgram()->setArrangementForKey(arrangement, key);
            KSKeyMapping* mapping = _instrument->getProgram()->getKeyMapping(key);
            mapping->setTempoRatio(1.25);

            // Segments are owned by _segments and released in the destructor, only after the play
            // chains that point to them are cleared.
            auto* segment = QFNew<TRPlaySegStruct>();
            _segments.push_back(segment);
            segment->playMode = mode;
            segment->lengthInSource = kSourceFrames;
            segment->sourceSampleRate = kRate;
            segment->tableFrameCount = kTableFrames;
            segment->tableFrameRate = kTableFrames;
            segment->startTime = 0.0;
            segment->endTime = 1.0;
            segment->rampInEnd = 0.004;
            segment->rampOutStart = 0.996;
            segment->setTableData(TRPlaySegTable::inverseTimeTable,
                QFData::createWithBytes(time.data(), static_cast<int32_t>(time.size() * sizeof(double))));
            segment->setTableData(TRPlaySegTable::amplitudeTable, constantFloats(1.0f));
            segment->setTableData(TRPlaySegTable::frequencyTable, constantFloats(static_cast<float>(kFundamental)));
            segment->setTableData(TRPlaySegTable::formantTable, constantFloats(period));
            segment->setTableData(TRPlaySegTable::sourcePeriodCurve, constantFloats(period));
            const std::vector<double> notes { 1.5, 1.5, 0, 0, 0, 0, kFundamental, 0.0, 0, 0, 0, 0, 0, 1.0e9 };
            segment->setTableData(TRPlaySegTable::noteTable,
                QFData::createWithBytes(notes.data(), static_cast<int32_t>(notes.size() * sizeof(double))));
            // Every segment points at the member _takesOffsets, so no segment may outlive this
            // object.
            segment->melodyTakesGlobalOffsets = &_takesOffsets;
            // Each segment reads the shared file through a client of its own, which the destructor
            // detaches and removes.
            segment->setSoundFileClient(_file->createClient());
            segment->setTimeSource(mapping->getTimeManager());
            segment->ready.store(true);
            segment->start(0.0);
            // The track is retained so it stays valid after the pool drains, and it is released in
            // the destructor.
            TRTrack* track = QFRetain(static_cast<TRTrack*>(arrangement->getTracks()->getObjectAtIndex(0)));
            _tracks.push_back(track);
            track->getProcessor()->setPlayChainHead(segment);
            // The spectral routine's transforms and shared work are made for the chain it walks.
            track->getProcessor()->prepareForPlayChain();
            // Every note-on and note-off sits at frame 0, so all 32 keys change in the same block.
            on->addObject(QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, key, 100), 0));
            off->addObject(QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOff(0, key, 0), 0));
        }
        _on = QFRetain(on);
        _off = QFRetain(off);
        _none = QFNew<QFList>();
        // _outputs points into these two buffers, so _channels must not be resized afterwards.
        _channels.assign(2, std::vector<float>(kFrames));
        _outputs[0] = _channels[0].data();
        _outputs[1] = _channels[1].data();
    }
    ~VoiceBench()
    {
        // Rendering stops first. Then each segment stops and drops its file client, and the chains
        // are unlinked. Only after that are the instrument, tracks, segments, lists and file
        // released and the wave file deleted.
        _instrument->stop();
        for (TRPlaySegStruct* segment : _segments) {
            segment->stop(true);
            QFSoundFileClient* client = segment->getSoundFileClient();
            segment->setSoundFileClient(nullptr);
            _file->removeClient(client);
        }
        for (TRTrack* track : _tracks)
            track->getProcessor()->setPlayChainHead(nullptr);
        _instrument->release();
        for (TRTrack* track : _tracks)
            track->release();
        for (TRPlaySegStruct* segment : _segments)
            segment->release();
        _on->release();
        _off->release();
        _none->release();
        _file->release();
        std::remove(_path.c_str());
    }

    /** Block `index` of the pattern: the chord at 0, its release just before the next strike. */
    void block(int64_t index)
    {
        // Place 0 carries the chord and place 63 the note-offs: index 0 strikes, 63 releases and
        // 64 strikes again, with 62 event-free blocks in between.
        const int64_t place = index % kRestrike;
        _instrument->setBlockEvents(place == 0 ? _on : place == kRestrike - 1 ? _off : _none);
        _instrument->processSamples(nullptr, _outputs, kFrames);
        benchmark::DoNotOptimize(_channels[0][kFrames - 1]);
    }
    // Returns the largest absolute sample of the last block rendered, across both channels.
    float peak() const
    {
        float loudest = 0.0f;
        for (const auto& channel : _channels)
            for (float sample : channel)
                loudest = std::max(loudest, std::fabs(sample));
        return loudest;
    }

private:
    std::string _path;
    QFSoundFile* _file = nullptr;
    KSInstrument* _instrument = nullptr;
    std::vector<TRPlaySegStruct*> _segments;
    std::vector<TRTrack*> _tracks;
    QFList* _on = nullptr;
    QFList* _off = nullptr;
    QFList* _none = nullptr;
    std::vector<std::vector<float>> _channels;
    float* _outputs[2] {};
    std::atomic<bool> _takesOffsets { true };
};

void thirtyTwoVoices(benchmark::State& state, int32_t mode)
{
    // The bench is built before the loop, so writing the source and preparing 32 chains fall
    // outside every measurement.
    VoiceBench bench(mode);
    std::vector<double> times;
    // Iterations(64 * 40) fixes the run at 2,560 blocks, so reserving max_iterations keeps the
    // vector from reallocating inside the loop.
    times.reserve(static_cast<size_t>(state.max_iterations));
    int64_t index = 0;
    float loudest = 0.0f;
    for (auto _ : state) {
        // Only block() is timed; the peak scan below runs in the loop but outside the per-block
        // times.
        const double before = threadSeconds();
        bench.block(index++);
        times.push_back(threadSeconds() - before);
        loudest = std::max(loudest, bench.peak());
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    auto share = [&](double fraction) {
        // The index is floor(fraction × n) clamped to n − 1. With 2,560 blocks the median is
        // sorted[1280] and the 99th percentile is sorted[2534], since 0.99 × 2560 = 2534.4.
        const auto at = static_cast<size_t>(std::min(fraction * static_cast<double>(sorted.size()), static_cast<double>(sorted.size() - 1)));
        return sorted.empty() ? 0.0 : sorted[at] / kBlockSeconds;
    };
    double total = 0.0;
    for (double t : times)
        total += t;
    state.counters["p50_share"] = share(0.5);
    state.counters["p99_share"] = share(0.99);
    state.counters["max_share"] = sorted.empty() ? 0.0 : sorted.back() / kBlockSeconds;
    // This is total CPU / 32 / (n × block). For example, if 2,560 blocks (≈ 14.86 s of output)
    // took 3 s of CPU, each voice costs 3 / 32 / 14.86 ≈ 0.0063 s per second of output.
    state.counters["cpu_per_voice_output_s"] = times.empty() ? 0.0 : total / kVoices / (static_cast<double>(times.size()) * kBlockSeconds);
    state.counters["peak"] = loudest;
    // A silent run measures nothing.
    if (!(loudest > 0.0f))
        state.SkipWithError("the voices rendered silence");
}

// Registration runs during static initialization. 64 × 40 = 2,560 blocks makes 40 strike cycles,
// and the last argument becomes each segment's playMode, 4 or 5.
const bool registered = [] {
    benchmark::RegisterBenchmark("KSVoice/32voicesChord256/routine4", thirtyTwoVoices, 4)->Iterations(64 * 40)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("KSVoice/32voicesChord256/routine5", thirtyTwoVoices, 5)->Iterations(64 * 40)->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
