// CPU per second of output of the track renderer's routines 2 to 6 (linear and cubic
// kernel, mono and stereo, 3 semitones up where the routine shifts pitch, time stretched by
// 1.25), beside librubberband's real-time engine on the same material in the same blocks
// (the counter "cpu_per_output_s": CPU seconds per second of output), and the walk of a
// 200-segment chain of which one segment plays.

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

#include <benchmark/benchmark.h>

#include "QFBenchWaveFile.h"
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr double kFundamental = 196.0;
constexpr double kTimeFactor = 1.25;
const double kPitchFactor = std::pow(2.0, 3.0 / 12.0);
// 1.2 s of source: the rings hold all of it, so the cache is not measured.
constexpr int32_t kSourceFrames = 52920;
constexpr int32_t kTableFrames = 240;

// A voice-like tone: a 196 Hz fundamental with falling harmonics and a slow vibrato; the
// second channel a fifth above.
float toneSample(int32_t i, int32_t channel)
{
    const double t = static_cast<double>(i) / kRate;
    const double f = kFundamental * (channel ? 1.5 : 1.0);
    const double phase = 2.0 * std::numbers::pi * f * t + 0.3 * std::sin(2.0 * std::numbers::pi * 5.0 * t);
    double x = 0.0;
    for (int32_t h = 1; h <= 8; h++)
        x += std::sin(h * phase) / (h * 2.5);
    return static_cast<float>(0.4 * x);
}

std::string writeSource(int32_t channels)
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = std::string(folder) + "/tr_render_bench_" + std::to_string(getpid()) + "_" + std::to_string(channels) + ".wav";
    std::vector<int16_t> samples(static_cast<size_t>(kSourceFrames) * channels);
    for (int32_t i = 0; i < kSourceFrames; i++)
        for (int32_t c = 0; c < channels; c++)
            samples[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(toneSample(i, c) * 32767.0f));
    QFBenchWriteWaveFile(path, samples, kRate, channels);
    return path;
}

QFData* floats(int32_t count, float value)
{
    QFData* data = QFData::createWithLength(count * static_cast<int32_t>(sizeof(float)));
    data->lockBytes();
    auto* values = static_cast<float*>(data->bytes());
    for (int32_t i = 0; i < count; i++)
        values[i] = value;
    data->unlockBytes();
    return data;
}

QFData* doubles(const std::vector<double>& values)
{
    return QFData::createWithBytes(values.data(), static_cast<int32_t>(values.size() * sizeof(double)));
}

/** A renderer on a private manager over a chain of `count` segments of the tone, each
 *  `duration` song seconds long one after the other; all started, so all hold rings. */
class RenderBench {
public:
    RenderBench(int32_t mode, int32_t channels, int32_t count = 1, double duration = kSourceFrames * kTimeFactor / kRate)
        : _channels(channels), _duration(duration)
    {
        _path = writeSource(channels);
        _file = QFRetain(QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(_path.c_str()))));
        _manager = QFNew<QFAudioTimeManager>();
        _processor = QFNew<TRTirandelProcessor>();
        _processor->setSampleRate(kRate);
        _processor->setBufferSize(kBlock);
        _processor->setOutputChannelFormat(channels);
        _processor->run();
        _params.pitchFactor = static_cast<float>(kPitchFactor);
        _processor->setPlayParams(&_params);
        const auto sourceFrames = static_cast<int32_t>(std::min<double>(kSourceFrames, duration / kTimeFactor * kRate));
        std::vector<double> time(kTableFrames);
        for (int32_t i = 0; i < kTableFrames; i++)
            time[i] = static_cast<double>(i) / kTableFrames;
        const auto period = static_cast<float>(kRate / kFundamental);
        TRPlaySegStruct* previous = nullptr;
        for (int32_t k = 0; k < count; k++) {
            auto* segment = QFNew<TRPlaySegStruct>();
            _segments.push_back(segment);
            segment->playMode = mode;
            segment->lengthInSource = sourceFrames;
            segment->sourceSampleRate = kRate;
            segment->tableFrameCount = kTableFrames;
            segment->tableFrameRate = kTableFrames / duration;
            segment->startTime = k * duration;
            segment->endTime = segment->startTime + duration;
            segment->rampInEnd = segment->startTime + 0.004;
            segment->rampOutStart = segment->endTime - 0.004;
            segment->setTableData(TRPlaySegTable::inverseTimeTable, doubles(time));
            segment->setTableData(TRPlaySegTable::amplitudeTable, floats(kTableFrames, 1.0f));
            segment->setTableData(TRPlaySegTable::frequencyTable, floats(kTableFrames, static_cast<float>(kFundamental)));
            segment->setTableData(TRPlaySegTable::formantTable, floats(kTableFrames, period));
            segment->setTableData(TRPlaySegTable::sourcePeriodCurve, floats(kTableFrames, period));
            segment->setTableData(TRPlaySegTable::noteTable, doubles({ 1.5, 1.5, 0, 0, 0, 0, kFundamental, segment->startTime, 0, 0, 0, 0, 0, 1e9 }));
            segment->melodyTakesGlobalOffsets = &_takesOffsets;
            segment->setSoundFileClient(_file->createClient());
            segment->stereo = channels == 2;
            segment->setTimeSource(_manager);
            segment->ready.store(true);
            if (previous)
                previous->next.store(segment);
            else
                _processor->setPlayChainHead(segment);
            previous = segment;
        }
        // A jump back to the start of the first segment is a cycle's: it places the segments afresh.
        _manager->setCycleRangeLocally(QFAudioTimeStamp::createWithSongTime(0.0), QFAudioTimeStamp::createWithSongTime(count * duration));
        _manager->setCycleEnabledLocally(1);
        _processor->reset();
        // As a track prepares its chain: the renderer first, then the segments.
        _processor->prepareForPlayChain();
        for (TRPlaySegStruct* segment : _segments)
            segment->start(segment->startTime);
        _stamp = QFNew<QFAudioTimeStamp>();
        _manager->setCurrentTimeStamp(_stamp);
        _manager->setTimeAdvancePerBlock(static_cast<double>(kBlock) / kRate);
        _buffers.assign(static_cast<size_t>(channels), std::vector<float>(kBlock));
        for (auto& buffer : _buffers)
            _outputs.push_back(buffer.data());
    }

    ~RenderBench()
    {
        _manager->setCurrentTimeStamp(nullptr);
        _processor->setPlayChainHead(nullptr);
        for (TRPlaySegStruct* segment : _segments) {
            segment->stop(true);
            QFSoundFileClient* client = segment->getSoundFileClient();
            segment->setSoundFileClient(nullptr);
            _file->removeClient(client);
            segment->release();
        }
        _processor->stop();
        _processor->release();
        _stamp->release();
        _manager->release();
        _file->release();
        std::remove(_path.c_str());
    }

    /** One block at song time t, into cleared outputs as a caller hands them over. */
    void block(double t)
    {
        for (auto& buffer : _buffers)
            std::fill(buffer.begin(), buffer.end(), 0.0f);
        _stamp->setSongTime(t);
        _processor->processSamples(nullptr, _outputs.data(), kBlock);
        benchmark::DoNotOptimize(_buffers[0][kBlock - 1]);
    }

    /** The loudest sample of the last block, so a silent renderer shows. */
    float peak() const
    {
        float loudest = 0.0f;
        for (const auto& buffer : _buffers)
            for (float sample : buffer)
                loudest = std::max(loudest, std::fabs(sample));
        return loudest;
    }

    double duration() const { return _duration; }

private:
    int32_t _channels;
    double _duration;
    std::string _path;
    QFSoundFile* _file = nullptr;
    QFAudioTimeManager* _manager = nullptr;
    TRTirandelProcessor* _processor = nullptr;
    QFAudioTimeStamp* _stamp = nullptr;
    TRArrangementPlayParams _params;
    std::atomic<bool> _takesOffsets { true };
    std::vector<TRPlaySegStruct*> _segments;
    std::vector<std::vector<float>> _buffers;
    std::vector<float*> _outputs;
};

void outputSeconds(benchmark::State& state, double frames)
{
    state.counters["cpu_per_output_s"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

void renderRoutine(benchmark::State& state, int32_t mode, bool cubic, int32_t channels)
{
    TRPreferences::setAlwaysUsesBestQuality(cubic);
    RenderBench bench(mode, channels);
    const double advance = static_cast<double>(kBlock) / kRate;
    double t = 0.0;
    double frames = 0.0;
    for (auto _ : state) {
        bench.block(t);
        frames += kBlock;
        t += advance;
        // The segment ends; the song jumps back to its start, where it is placed afresh.
        if (t + advance > bench.duration())
            t = 0.0;
    }
    outputSeconds(state, frames);
    state.counters["peak"] = bench.peak();
    TRPreferences::setAlwaysUsesBestQuality(false);
}

void renderChain(benchmark::State& state)
{
    // 200 segments of 0.1 s, one after the other; the blocks play inside the 101st.
    RenderBench bench(5, 1, 200, 0.1);
    const double advance = static_cast<double>(kBlock) / kRate;
    const double from = 100 * 0.1;
    double t = from;
    double frames = 0.0;
    for (auto _ : state) {
        bench.block(t);
        frames += kBlock;
        t += advance;
        if (t + advance > from + 0.1)
            t = from;
    }
    outputSeconds(state, frames);
    state.counters["peak"] = bench.peak();
}

// librubberband in its real-time mode on the same tone: each block feeds the input that 512
// frames of output take at a time ratio of 1.25 and retrieves what is ready.
void stretchWithRubberBand(benchmark::State& state, int32_t channels, bool finer)
{
    std::vector<std::vector<float>> source(static_cast<size_t>(channels), std::vector<float>(kSourceFrames));
    for (int32_t c = 0; c < channels; c++)
        for (int32_t i = 0; i < kSourceFrames; i++)
            source[c][i] = toneSample(i, c);
    RubberBand::RubberBandStretcher::Options options = RubberBand::RubberBandStretcher::OptionProcessRealTime;
    if (finer)
        options |= RubberBand::RubberBandStretcher::OptionEngineFiner;
    RubberBand::RubberBandStretcher stretcher(kRate, static_cast<size_t>(channels), options, kTimeFactor, kPitchFactor);
    stretcher.setMaxProcessSize(kBlock);
    std::vector<std::vector<float>> output(static_cast<size_t>(channels), std::vector<float>(4 * kBlock));
    std::vector<const float*> in(static_cast<size_t>(channels));
    std::vector<float*> out(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; c++)
        out[c] = output[c].data();
    const auto inputPerBlock = static_cast<int32_t>(std::lround(kBlock / kTimeFactor));
    int32_t position = 0;
    double frames = 0.0;
    for (auto _ : state) {
        if (position + inputPerBlock > kSourceFrames)
            position = 0;
        for (int32_t c = 0; c < channels; c++)
            in[c] = source[c].data() + position;
        stretcher.process(in.data(), static_cast<size_t>(inputPerBlock), false);
        position += inputPerBlock;
        while (stretcher.available() > 0) {
            const size_t got = stretcher.retrieve(out.data(), std::min<size_t>(static_cast<size_t>(stretcher.available()), output[0].size()));
            frames += static_cast<double>(got);
        }
        benchmark::DoNotOptimize(output[0][0]);
    }
    outputSeconds(state, frames);
}

const bool registered = [] {
    for (int32_t mode : { 2, 3, 4, 5, 6 })
        for (int32_t channels : { 1, 2 })
            for (bool cubic : { false, true }) {
                const std::string name = "TRTirandelProcessor/routine" + std::to_string(mode) + (channels == 2 ? "/stereo" : "/mono")
                    + (cubic ? "/cubic" : "/linear");
                benchmark::RegisterBenchmark(name.c_str(), renderRoutine, mode, cubic, channels);
            }
    for (int32_t channels : { 1, 2 }) {
        const std::string suffix = channels == 2 ? "/stereo" : "/mono";
        benchmark::RegisterBenchmark(("RubberBandRealTime/faster" + suffix).c_str(), stretchWithRubberBand, channels, false);
        benchmark::RegisterBenchmark(("RubberBandRealTime/finer" + suffix).c_str(), stretchWithRubberBand, channels, true);
    }
    benchmark::RegisterBenchmark("TRTirandelProcessor/chainOf200OneSounding", renderChain);
    return true;
}();

} // namespace
