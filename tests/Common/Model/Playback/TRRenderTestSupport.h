#pragma once

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include "QFAudio/QFPythonCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

/**
 * A renderer on a private time manager with segments described by hand, the way the wave-segment
 * code describes them: a linear time table that plays `sourceFrames` samples of the source over
 * `timeFactor` times their duration from `startTime`, and per-source-frame tables of a note of
 * `frequency` Hz (the source period, the formant period and the frequency all unedited) at
 * `amplitude`. Sources are sound files that sox makes (or none, for routines without rings).
 */
class TRRenderTest : public testing::Test {
protected:
    static constexpr double kRate = 44100.0;
    static constexpr int32_t kTableFrames = 200;

    struct Description {
        int32_t playMode = 2;
        double startTime = 0.0;
        int32_t sourceFrames = 44100;
        double sourceRate = kRate;
        double timeFactor = 1.0;
        double frequency = 220.0;
        float amplitude = 1.0f;
        // Ramps of the segment's window (0: none).
        double ramp = 0.0;
    };

    void SetUp() override
    {
        manager = QFNew<QFAudioTimeManager>();
        processor = QFNew<TRTirandelProcessor>();
        useOutputChannels(1);
        processor->setPlayParams(&params);
        processor->setDefaultTimeSource(manager);
    }

    void TearDown() override
    {
        processor->stop();
        processor->setPlayChainHead(nullptr);
        processor->release();
        for (TRPlaySegStruct* segment : segments) {
            segment->stop(true);
            if (QFSoundFileClient* client = segment->getSoundFileClient()) {
                segment->setSoundFileClient(nullptr);
                client->getSoundFile()->removeClient(client);
            }
            segment->release();
        }
        for (QFSoundFile* file : files)
            file->release();
        segments.clear();
        files.clear();
        QFRelease(stamp);
        manager->release();
    }

    void useOutputChannels(int32_t channels)
    {
        processor->stop();
        processor->setSampleRate(kRate);
        processor->setBufferSize(8192);
        processor->setOutputChannelFormat(channels);
        processor->run();
        outputChannels = channels;
    }

    /** A sound file that sox synthesises from its arguments (after "sox -n -r RATE -c CHANNELS
     *  -b 16 FILE synth"), opened for reading. */
    QFSoundFile* soxSource(const std::string& name, const std::string& synth, int32_t channels = 1, double rate = kRate)
    {
        const std::string path = folder / name;
        const std::string command = "sox -n -r " + std::to_string(static_cast<int>(rate)) + " -c " + std::to_string(channels)
            + " -b 16 " + path + " synth " + synth + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        QFSoundFile* file = QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str())));
        EXPECT_NE(file, nullptr) << path;
        if (file)
            files.push_back(QFRetain(file));
        return file;
    }

    static QFData* floats(int32_t count, const std::function<float(int32_t)>& value)
    {
        QFData* data = QFData::createWithLength(count * static_cast<int32_t>(sizeof(float)));
        data->lockBytes();
        auto* values = static_cast<float*>(data->bytes());
        for (int32_t i = 0; i < count; i++)
            values[i] = value(i);
        data->unlockBytes();
        return data;
    }

    static QFData* doubles(const std::vector<double>& values)
    {
        return QFData::createWithBytes(values.data(), static_cast<int32_t>(values.size() * sizeof(double)));
    }

    /** One note record of six values per note start (frequency fifth, start sixth), after the
     *  count given twice, and a closing record. */
    static QFData* noteTable(const std::vector<std::pair<double, double>>& frequencyAndStart)
    {
        std::vector<double> values { frequencyAndStart.size() + 0.5, frequencyAndStart.size() + 0.5 };
        for (const auto& [frequency, start] : frequencyAndStart)
            values.insert(values.end(), { 0.0, 0.0, 0.0, 0.0, frequency, start });
        values.insert(values.end(), { 0.0, 0.0, 0.0, 0.0, 0.0, 1.0e9 });
        return doubles(values);
    }

    /** A segment of the description at the end of the chain, ready; with a file, its client. */
    TRPlaySegStruct* addSegment(const Description& d, QFSoundFile* source = nullptr)
    {
        auto* segment = QFNew<TRPlaySegStruct>();
        segments.push_back(segment);
        const double duration = d.sourceFrames / d.sourceRate * d.timeFactor;
        const auto period = static_cast<float>(d.sourceRate / d.frequency);
        segment->playMode = d.playMode;
        segment->startInSource = 0;
        segment->lengthInSource = d.sourceFrames;
        segment->sourceSampleRate = d.sourceRate;
        segment->tableFrameCount = kTableFrames;
        segment->tableFrameRate = kTableFrames / duration;
        segment->startTime = d.startTime;
        segment->endTime = d.startTime + duration;
        segment->rampInEnd = d.startTime + d.ramp;
        segment->rampOutStart = segment->endTime - d.ramp;
        std::vector<double> time(kTableFrames);
        for (int32_t i = 0; i < kTableFrames; i++)
            time[i] = static_cast<double>(i) / kTableFrames;
        segment->setTableData(TRPlaySegTable::inverseTimeTable, doubles(time));
        segment->setTableData(TRPlaySegTable::amplitudeTable, floats(kTableFrames, [&](int32_t) { return d.amplitude; }));
        segment->setTableData(TRPlaySegTable::frequencyTable, floats(kTableFrames, [&](int32_t) { return static_cast<float>(d.frequency); }));
        segment->setTableData(TRPlaySegTable::formantTable, floats(kTableFrames, [&](int32_t) { return period; }));
        segment->setTableData(TRPlaySegTable::formantBaseTable, floats(kTableFrames, [&](int32_t) { return 1.0f; }));
        segment->setTableData(TRPlaySegTable::sourcePeriodCurve, floats(kTableFrames, [&](int32_t) { return period; }));
        segment->setTableData(TRPlaySegTable::inputLevelCurve, floats(kTableFrames, [&](int32_t) { return d.amplitude; }));
        segment->setTableData(TRPlaySegTable::noteTable, noteTable({ { d.frequency, d.startTime } }));
        segment->melodyTakesGlobalOffsets = &takesOffsets;
        if (source) {
            segment->setSoundFileClient(source->createClient());
            segment->stereo = source->getChannelCount() == 2;
        }
        segment->setTimeSource(manager);
        segment->ready.store(true);
        if (segments.size() > 1)
            segments[segments.size() - 2]->next.store(segment);
        else
            processor->setPlayChainHead(segment);
        return segment;
    }

    /** The renderer prepared for the chain and every segment started at t (rings filled), as
     *  a track prepares them, then the renderer reset. */
    void startAt(double t)
    {
        processor->prepareForPlayChain();
        for (TRPlaySegStruct* segment : segments)
            segment->start(t);
        processor->reset();
    }

    /** One block at song time `start` advancing `advance` song seconds: the outputs it added to
     *  (cleared first), per channel. */
    std::vector<std::vector<float>> renderBlock(double start, double advance, int32_t frames, bool hasSongTime = true)
    {
        std::vector<std::vector<float>> channels(outputChannels, std::vector<float>(frames, 0.0f));
        std::vector<float*> outputs;
        for (std::vector<float>& channel : channels)
            outputs.push_back(channel.data());
        setBlockTime(start, advance, hasSongTime);
        processor->processSamples(nullptr, outputs.data(), frames);
        return channels;
    }

    void setBlockTime(double start, double advance, bool hasSongTime = true)
    {
        QFRelease(stamp);
        stamp = QFNew<QFAudioTimeStamp>();
        if (hasSongTime)
            stamp->setSongTime(start);
        manager->setCurrentTimeStamp(stamp);
        manager->setTimeAdvancePerBlock(advance);
    }

    /** `seconds` of output from song time `from` at `speed`, in blocks of `frames`, per channel. */
    std::vector<std::vector<float>> render(double from, double seconds, double speed = 1.0, int32_t frames = 512)
    {
        std::vector<std::vector<float>> whole(outputChannels);
        const auto blocks = static_cast<int32_t>(std::ceil(seconds * kRate / frames));
        const double advance = frames / kRate * speed;
        for (int32_t b = 0; b < blocks; b++) {
            const std::vector<std::vector<float>> block = renderBlock(from + b * advance, advance, frames);
            for (int32_t c = 0; c < outputChannels; c++)
                whole[c].insert(whole[c].end(), block[c].begin(), block[c].end());
        }
        return whole;
    }

    /** The median pitch (Hz) aubiopitch's YIN finds in the samples at 44.1 kHz; nothing when
     *  python3 or aubio-tools cannot run. */
    static std::vector<double> aubioPitch(const std::vector<float>& samples)
    {
        return pythonNumbers("import soundfile, subprocess, tempfile, os\n"
                             "handle, path = tempfile.mkstemp(suffix='.wav')\n"
                             "os.close(handle)\n"
                             "soundfile.write(path, inputs[0], 44100, subtype='FLOAT')\n"
                             "text = subprocess.run(['aubiopitch', '-i', path, '-p', 'yin', '-u', 'hertz', '-B', '4096', '-H', '512'],\n"
                             "    capture_output=True, text=True).stdout\n"
                             "os.remove(path)\n"
                             "values = [float(f[1]) for f in (l.split() for l in text.splitlines()) if len(f) == 2 and float(f[1]) > 0]\n"
                             "out = [np.median(values)] if values else []\n",
            { samples });
    }

    static double cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

    /** The samples from `from` to `to` seconds. */
    static std::vector<float> slice(const std::vector<float>& samples, double from, double to)
    {
        return { samples.begin() + static_cast<int64_t>(from * kRate), samples.begin() + static_cast<int64_t>(to * kRate) };
    }

    QFScratchFolder folder;
    QFAudioTimeManager* manager = nullptr;
    TRTirandelProcessor* processor = nullptr;
    TRArrangementPlayParams params;
    std::atomic<bool> takesOffsets { true };
    int32_t outputChannels = 1;
    std::vector<TRPlaySegStruct*> segments;
    std::vector<QFSoundFile*> files;
    QFAudioTimeStamp* stamp = nullptr;
};
