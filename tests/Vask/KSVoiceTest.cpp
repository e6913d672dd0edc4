/*
 * Tests KSVoice through a KSInstrument at 44.1 kHz whose keys play one-track phrases. Each track's
 * renderer plays a hand-built TRPlaySegStruct over a tone that sox writes into a scratch folder.
 * The fixture's play and record helpers push events and blocks through the instrument, and the
 * tests read the voice's factors, gains, song time and output channels. Tests with several cases
 * call TearDown and then SetUp for each case to get a fresh instrument. TearDown clears its
 * vectors, so the final TearDown from gtest never releases anything twice. Two numpy-free helpers
 * and one numpy helper measure pitch and the end of the sound; the last two tests count
 * allocations on the audio thread, one of them while another thread replaces mappings.
 */
#include "Vask/KSVoice.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "Vask/KSAuxVoice.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSParameterMapping.h"
#include "Vask/KSProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "KSTestSupport.h"
#include "QFAudio/QFAllocationCounter.h"
#include "QFAudio/QFPythonCheck.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

/**
 * An instrument at 44.1 kHz whose keys play phrases of one track; each track's renderer plays a
 * segment described by hand over a sox tone (one second of source at `sourceFrames`), on the
 * key mapping's own time manager, as the wave-segment code would describe it.
 */
class KSVoiceTest : public testing::Test {
protected:
    // Both the instrument's rate and every sox tone use this rate, so one frame of output is one
    // frame of source.
    static constexpr double kRate = 44100.0;
    // With tableFrameRate set to 200 per second, 200 table entries span exactly the one second
    // between startTime and endTime.
    static constexpr int32_t kTableFrames = 200;

    // start() runs the instrument stereo at 512 frames; tests that need another format or block
    // size call start() again.
    void SetUp() override
    {
        instrument = QFNew<KSInstrument>();
        instrument->createVoices();
        // Bus formats hold up to 16 channels, which is why start() allocates 16 buffers.
        start(QFAudioStereo, 512);
    }
    void TearDown() override
    {
        // Voices and the instrument stop before segments and files are taken apart, so no render
        // touches them while they go.
        instrument->getAuditionVoice()->stopPlaying();
        instrument->stop();
        for (TRPlaySegStruct* segment : segments) {
            segment->stop(true);
            // Each sound-file client is detached from its segment and removed from its file before
            // the files are released further down.
            if (QFSoundFileClient* client = segment->getSoundFileClient()) {
                segment->setSoundFileClient(nullptr);
                client->getSoundFile()->removeClient(client);
            }
        }
        // The renderers do not hold their chains: they forget the segments before either goes.
        for (TRTrack* track : tracks)
            track->getProcessor()->setPlayChainHead(nullptr);
        // The tracks were retained by attachTone, so they outlive the instrument's program until
        // released here.
        instrument->release();
        for (TRTrack* track : tracks)
            track->release();
        for (TRPlaySegStruct* segment : segments)
            segment->release();
        for (QFSoundFile* file : files)
            file->release();
        // Emptying the vectors makes a second TearDown in a row release nothing.
        segments.clear();
        tracks.clear();
        files.clear();
    }

    void start(QFAudioChannelFormat format, int32_t frames)
    {
        // The instrument is stopped before rate, buffer size and format change, and run again once
        // they are set.
        instrument->stop();
        instrument->setSampleRate(kRate);
        instrument->setBufferSize(frames);
        instrument->setOutputChannelFormat(format);
        instrument->run();
        // Each buffer holds at least 8192 frames, so any block size the tests use fits. assign
        // reallocates, so the pointers in outputs are taken again right after.
        channels.assign(16, std::vector<float>(static_cast<size_t>(std::max(frames, 8192)), 0.0f));
        for (size_t c = 0; c < 16; c++)
            outputs[c] = channels[c].data();
    }

    QFSoundFile* soxTone(const std::string& synth)
    {
        // Naming the file by the count of files so far gives every tone of a test its own path.
        const std::string path = folder / ("tone" + std::to_string(files.size()) + ".wav");
        const std::string command = "sox -n -r 44100 -c 1 -b 16 " + path + " synth " + synth + " 2>/dev/null";
        // The sox exit status is checked, with the command printed on failure; sox's stderr is
        // discarded.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        QFSoundFile* file = QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str())));
        EXPECT_NE(file, nullptr);
        // The fixture keeps its own retain of the file and drops it in TearDown.
        files.push_back(QFRetain(file));
        return file;
    }

    static QFData* floatTable(float value)
    {
        // One constant value for each of the 200 table frames, used for curves that stay flat over
        // the segment.
        std::vector<float> values(kTableFrames, value);
        return QFData::createWithBytes(values.data(), static_cast<int32_t>(values.size() * sizeof(float)));
    }

    /** A phrase on the key playing one second of a tone of `frequency` Hz in `mode`; its mapping. */
    KSKeyMapping* mapKey(int32_t key, int32_t mode = 2, double frequency = 196.0, const std::string& synth = "1.0 sine 196 vol 0.5")
    {
        // Drains whatever is autoreleased while the phrase is mapped, so the loops that map keys
        // over and over do not pile up objects.
        QFAutoreleasePoolScope pool;
        TRArrangement* arrangement = KSMakePhrase();
        instrument->getProgram()->setArrangementForKey(arrangement, key);
        KSKeyMapping* mapping = instrument->getProgram()->getKeyMapping(key);
        attachTone(mapping, mode, frequency, synth);
        return mapping;
    }

    void attachTone(KSKeyMapping* mapping, int32_t mode, double frequency, const std::string& synth)
    {
        QFSoundFile* source = soxTone(synth);
        auto* segment = QFNew<TRPlaySegStruct>();
        segments.push_back(segment);
        // Source frames per cycle, e.g. 44100 / 196 ≈ 225.0 for the default tone.
        const auto period = static_cast<float>(kRate / frequency);
        segment->playMode = mode;
        // One second of source at 44100 Hz.
        segment->lengthInSource = 44100;
        segment->sourceSampleRate = kRate;
        segment->tableFrameCount = kTableFrames;
        segment->tableFrameRate = kTableFrames / 1.0;
        segment->startTime = 0.0;
        segment->endTime = 1.0;
        // Ramps of 5 ms at both ends of the one-second segment.
        segment->rampInEnd = 0.005;
        segment->rampOutStart = 0.995;
        // Entry i maps to i / 200 s, so output time and source time run one to one.
        std::vector<double> time(kTableFrames);
        for (int32_t i = 0; i < kTableFrames; i++)
            time[i] = static_cast<double>(i) / kTableFrames;
        segment->setTableData(TRPlaySegTable::inverseTimeTable,
            QFData::createWithBytes(time.data(), static_cast<int32_t>(time.size() * sizeof(double))));
        segment->setTableData(TRPlaySegTable::amplitudeTable, floatTable(1.0f));
        segment->setTableData(TRPlaySegTable::frequencyTable, floatTable(static_cast<float>(frequency)));
        segment->setTableData(TRPlaySegTable::formantTable, floatTable(period));
        segment->setTableData(TRPlaySegTable::formantBaseTable, floatTable(1.0f));
        segment->setTableData(TRPlaySegTable::sourcePeriodCurve, floatTable(period));
        segment->setTableData(TRPlaySegTable::inputLevelCurve, floatTable(1.0f));
        const std::vector<double> notes { 1.5, 1.5, 0, 0, 0, 0, frequency, 0.0, 0, 0, 0, 0, 0, 1.0e9 };
        segment->setTableData(TRPlaySegTable::noteTable,
            QFData::createWithBytes(notes.data(), static_cast<int32_t>(notes.size() * sizeof(double))));
        // Points at the fixture's own flag, which lives as long as the segment does.
        segment->melodyTakesGlobalOffsets = &takesOffsets;
        segment->setSoundFileClient(source->createClient());
        // The segment reads time from the mapping's time manager, so cycle ranges set on that
        // manager steer the segment.
        segment->setTimeSource(mapping->getTimeManager());
        // The segment is marked ready before it starts.
        segment->ready.store(true);
        segment->start(0.0);
        auto* track = static_cast<TRTrack*>(mapping->getArrangement()->getTracks()->getObjectAtIndex(0));
        // Retained so that TearDown can clear the chain head and release the track after the
        // instrument has gone.
        tracks.push_back(QFRetain(track));
        track->getProcessor()->setPlayChainHead(segment);
        // As the track prepares its own chain: the spectral routine's work space first.
        track->getProcessor()->prepareForPlayChain();
        // Reset comes after prepareForPlayChain, so the renderer starts from a clean state with
        // the new chain.
        track->getProcessor()->reset();
    }

    static QFAudioProcessorEvent* noteOn(int32_t key, int32_t frameOffset = 0, int32_t velocity = 127)
    {
        // Channel 0; the default velocity of 127 is the full value.
        return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, key, velocity), frameOffset);
    }
    static QFAudioProcessorEvent* noteOff(int32_t key, int32_t frameOffset = 0)
    {
        return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOff(0, key, 0), frameOffset);
    }

    /** One block of `frames` with the events, outputs cleared first. */
    void play(int32_t frames, QFList* events = nullptr)
    {
        // Filling with 9.0 rather than zero means any frame the instrument leaves unwritten fails
        // the silent checks.
        for (std::vector<float>& channel : channels)
            std::fill(channel.begin(), channel.end(), 9.0f);
        QFList* none = QFAutorelease(QFNew<QFList>());
        instrument->setBlockEvents(events ? events : none);
        instrument->deliverPendingEvents();
        instrument->processSamples(nullptr, outputs, frames);
        // The events are swapped back to the empty list, so a later block never delivers them a
        // second time.
        instrument->setBlockEvents(none);
    }

    /** `seconds` of channel `c` in blocks of 512, the first carrying the events. */
    std::vector<float> record(double seconds, QFList* events, int32_t c = 0)
    {
        std::vector<float> whole;
        // E.g. 1.2 s → 52920 / 512 ≈ 103.4 → 104 blocks, i.e. 53248 samples.
        const auto blocks = static_cast<int32_t>(std::ceil(seconds * kRate / 512));
        for (int32_t b = 0; b < blocks; b++) {
            play(512, b == 0 ? events : nullptr);
            whole.insert(whole.end(), channels[c].begin(), channels[c].begin() + 512);
        }
        return whole;
    }

    // Null when no voice plays the key, which several tests expect after a release.
    KSVoice* voiceOf(int32_t key) { return static_cast<KSVoice*>(instrument->findVoiceForKey(static_cast<int8_t>(key))); }

    void mapParameter(int32_t index, int32_t target, float value)
    {
        KSParameterMapping* mapping = instrument->getProgram()->getParameterMappingAtIndex(index);
        // The target is set on the mapping before the value, so the value arrives at the chosen
        // target.
        mapping->setValueForKey(QFNumber::createWithInt(target), QFSTR("target"));
        instrument->setParameterValue(value, index);
    }

    static bool silent(const std::vector<float>& channel, int32_t from, int32_t to)
    {
        // Half-open range [from, to); silence means exactly 0.0, not just quiet.
        return std::all_of(channel.begin() + from, channel.begin() + to, [](float s) { return s == 0.0f; });
    }
    static bool sounds(const std::vector<float>& channel, int32_t from, int32_t to)
    {
        return std::any_of(channel.begin() + from, channel.begin() + to, [](float s) { return s != 0.0f; });
    }

    QFScratchFolder folder;
    KSInstrument* instrument = nullptr;
    std::vector<std::vector<float>> channels;
    float* outputs[16] {};
    std::vector<TRPlaySegStruct*> segments;
    std::vector<TRTrack*> tracks;
    std::vector<QFSoundFile*> files;
    // The phrase takes the arrangement's pitch, as a melody that takes the global offsets does.
    std::atomic<bool> takesOffsets { true };
};

/** The strongest frequency numpy finds in the samples, refined by parabolic interpolation. */
double voicePeakFrequency(const std::vector<float>& samples)
{
    // A Hann window, then the real FFT; bin 0 (DC) is skipped, and the peak is refined on log
    // magnitudes, with 1e-12 keeping log away from zero. The bin is turned into Hz by 44100 /
    // length.
    const std::vector<double> found = pythonNumbers(
        "x = inputs[0].astype(float)\n"
        "s = np.abs(np.fft.rfft(x * np.hanning(len(x))))\n"
        "k = int(np.argmax(s[1:]) + 1)\n"
        "a, b, c = np.log(s[k - 1:k + 2] + 1e-12)\n"
        "out = [(k + 0.5 * (a - c) / (a - 2 * b + c)) * 44100.0 / len(x)]\n",
        { samples });
    // -1.0 when the script returns nothing, which then fails the cents check.
    return found.empty() ? -1.0 : found[0];
}

// Seconds to the last sample above 1 % of the loudest one. E.g. a last loud sample at index 22050
// gives 0.5; an all-zero input gives 0.
double voiceLastSound(const std::vector<float>& samples)
{
    float loudest = 0.0f;
    for (float s : samples)
        loudest = std::max(loudest, std::fabs(s));
    size_t last = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        if (std::fabs(samples[i]) > 0.01f * loudest)
            last = i;
    }
    return last / 44100.0;
}

} // namespace

// A note plays its phrase at the pitch the parameters and the arrangement give and at the play
// tempo of its mapping, through the spectral and the grain routine alike.
TEST_F(KSVoiceTest, ANotePlaysItsPhraseAtThePitchRatioAndThePlayTempo)
{
    // Three semitones, a ratio of about 1.1892.
    const double semitones3 = std::pow(2.0, 3.0 / 12.0);
    struct Case {
        int32_t mode;
        double pitch;
        double tempoRatio;
    };
    // Each mode runs once unchanged and once with pitch or tempo changed.
    for (const Case c : { Case { 4, 1.0, 1.0 }, Case { 4, semitones3, 1.25 }, Case { 5, semitones3, 1.0 }, Case { 5, 1.0, 1.25 } }) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " pitch " + std::to_string(c.pitch) + " tempo " + std::to_string(c.tempoRatio));
        TearDown();
        SetUp();
        // The key takes a one-second 196 Hz sine.
        KSKeyMapping* mapping = mapKey(60, c.mode, 196.0, "1.0 sine 196 vol 0.5");
        mapping->getArrangement()->getPlayParams()->pitchFactor.store(static_cast<float>(c.pitch));
        mapping->setTempoRatio(c.tempoRatio);
        const std::vector<float> out = record(1.2, QFList::createWithObjects(noteOn(60)));
        // E.g. tempo 1.25 gives 0.8 s of sound.
        const double duration = 1.0 / c.tempoRatio;
        // Skips 0.1 s (4410 samples) at each end to stay clear of the ramps; at tempo 1.25 the
        // window is samples 4410 to 30870.
        const std::vector<float> middle(out.begin() + 4410, out.begin() + static_cast<int64_t>((duration - 0.1) * kRate));
        // The measured pitch must be within 5 cents of 196 Hz times the pitch factor, e.g. about
        // 233.1 Hz for three semitones.
        EXPECT_NEAR(1200.0 * std::log2(voicePeakFrequency(middle) / (196.0 * c.pitch)), 0.0, 5.0) << "cents";
        EXPECT_NEAR(voiceLastSound(out), duration, 0.03);
    }
}

// A note's start offset leaves the frames before it untouched in the voice's pair; an offset
// past the block plays its last frame only. Either way the voice advances by what it rendered.
TEST_F(KSVoiceTest, TheStartOffsetLeavesTheFramesBeforeItSilent)
{
    struct Case {
        int32_t offset;
        int32_t rendered;
    };
    // Offset 100 renders 512 − 100 = 412 frames; offset 600 lies past the 512-frame block, so only
    // one frame renders; offset 0 renders all 512.
    for (const Case c : { Case { 100, 412 }, Case { 600, 1 }, Case { 0, 512 } }) {
        SCOPED_TRACE(c.offset);
        TearDown();
        SetUp();
        mapKey(60);
        auto* voice = static_cast<KSVoice*>(instrument->getVoices()->getObjectAtIndex(0));
        // Starts voice 0 directly, with no event routing by the instrument.
        voice->startNote(60, 127, c.offset);
        // Cleared to zero here because the voice is processed directly and the test reads back
        // only what the voice itself writes.
        for (std::vector<float>& channel : channels)
            std::fill(channel.begin(), channel.end(), 0.0f);
        voice->processSamples(nullptr, outputs, 512);
        EXPECT_TRUE(silent(channels[0], 0, 512 - c.rendered));
        // Song time advances by the frames rendered, e.g. 412 / 44100 ≈ 9.34 ms.
        EXPECT_NEAR(voice->getVoiceTimeStamp()->getSongTime(), c.rendered / kRate, 1e-9);
        // The offset is used up by the first block, so the second block renders whole.
        EXPECT_EQ(voice->getStartFrameOffset(), 0);
        voice->processSamples(nullptr, outputs, 512);
        EXPECT_TRUE(sounds(channels[0], 0, 512));
        EXPECT_TRUE(silent(channels[2], 0, 512)) << "its own pair only";
    }
}

// The mapping's output channel picks the pair; the voice adds into it alone, and one output
// channel takes the left without panorama.
TEST_F(KSVoiceTest, TheMappingsOutputChannelPicksThePair)
{
    struct Case {
        QFAudioChannelFormat format;
        int32_t outputChannel;
        float panorama;
        std::vector<int32_t> sounding;
    };
    // Expectations: on a 16-channel bus, channel 14 sounds 14 and 15; channel 15 has no partner
    // and lands on 0 and 1; channel 2 panned hard right sounds 3 only. In stereo, channel 4 panned
    // hard left sounds 0 only; a single output channel sounds 0 whatever the panorama.
    const Case cases[] = {
        { 16 + QFAudioChannelFormatBus, 14, 0.0f, { 14, 15 } },
        { 16 + QFAudioChannelFormatBus, 15, 0.0f, { 0, 1 } },
        { 16 + QFAudioChannelFormatBus, 2, 1.0f, { 3 } },
        { QFAudioStereo, 4, -1.0f, { 0 } },
        { 1, 0, 1.0f, { 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " channel " + std::to_string(c.outputChannel));
        TearDown();
        SetUp();
        start(c.format, 512);
        KSKeyMapping* mapping = mapKey(60);
        mapping->setOutputChannel(c.outputChannel);
        mapping->setPanorama(c.panorama);
        play(512, QFList::createWithObjects(noteOn(60)));
        play(512);
        // Every output channel is checked, so sound on any channel not listed fails the case.
        const int32_t count = instrument->getOutputChannelCount();
        for (int32_t channel = 0; channel < count; channel++) {
            const bool expected = std::find(c.sounding.begin(), c.sounding.end(), channel) != c.sounding.end();
            EXPECT_EQ(sounds(channels[channel], 0, 512), expected) << "channel " << channel;
        }
    }
}

// The factors of the mapped parameters, with velocity and the mapping's own values; the gains
// follow a parameter move over 441 samples and land on the target.
TEST_F(KSVoiceTest, FactorsFollowTheParametersAndGainsRampToThem)
{
    struct Case {
        std::vector<std::pair<int32_t, float>> parameters; // target, value
        float volume, pitch, formant, panorama;
    };
    // Expectations: two volume parameters at 0.5 multiply to 0.25; one or two pitch parameters at
    // 1.0 both give 2.0; three formant parameters at 1.0 give 4.0; two pan parameters at 1.0 give
    // 1.0.
    const Case cases[] = {
        { {}, 1.0f, 1.0f, 1.0f, 0.0f },
        { { { KSParameterTargetVolume, 0.5f } }, 0.5f, 1.0f, 1.0f, 0.0f },
        { { { KSParameterTargetVolume, 0.5f }, { KSParameterTargetVolume, 0.5f } }, 0.25f, 1.0f, 1.0f, 0.0f },
        { { { KSParameterTargetPitch, 1.0f } }, 1.0f, 2.0f, 1.0f, 0.0f },
        { { { KSParameterTargetPitch, 1.0f }, { KSParameterTargetPitch, 1.0f } }, 1.0f, 2.0f, 1.0f, 0.0f },
        { { { KSParameterTargetFormant, 1.0f }, { KSParameterTargetFormant, 1.0f }, { KSParameterTargetFormant, 1.0f } }, 1.0f, 1.0f,
            4.0f, 0.0f },
        { { { KSParameterTargetPan, 1.0f }, { KSParameterTargetPan, 1.0f } }, 1.0f, 1.0f, 1.0f, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters.size());
        TearDown();
        SetUp();
        mapKey(60);
        // Parameter mapping i gets the i-th target, in the order listed.
        for (size_t i = 0; i < c.parameters.size(); i++)
            mapParameter(static_cast<int32_t>(i), c.parameters[i].first, c.parameters[i].second);
        play(512, QFList::createWithObjects(noteOn(60)));
        KSVoice* voice = voiceOf(60);
        ASSERT_NE(voice, nullptr);
        EXPECT_FLOAT_EQ(voice->getVolume(), c.volume);
        EXPECT_FLOAT_EQ(voice->getPitchFactor(), c.pitch);
        EXPECT_FLOAT_EQ(voice->getFormantFactor(), c.formant);
        EXPECT_FLOAT_EQ(voice->getPanorama(), c.panorama);
    }

    TearDown();
    SetUp();
    mapKey(60);
    mapParameter(0, KSParameterTargetVolume, 1.0f);
    play(512, QFList::createWithObjects(noteOn(60, 0, 127)));
    KSVoice* voice = voiceOf(60);
    ASSERT_NE(voice, nullptr);
    // Full velocity at centre panorama gives a left gain of exactly 1.0.
    EXPECT_FLOAT_EQ(voice->getLeftGain(), 1.0f);
    instrument->setParameterValue(0.5f, 0);
    play(256);
    // The ramp lasts 441 samples (10 ms at 44.1 kHz); after one 256-frame block, 185 remain.
    EXPECT_EQ(voice->getRampCount(), 441 - 256);
    EXPECT_GT(voice->getLeftGain(), 0.5f);
    EXPECT_LT(voice->getLeftGain(), 1.0f);
    // The second block passes the 441 samples, so the ramp ends on the target exactly, with no
    // rounding error left over.
    play(256);
    EXPECT_EQ(voice->getRampCount(), 0);
    EXPECT_EQ(voice->getLeftGain(), 0.5f) << "exactly the target";
    EXPECT_EQ(voice->getRightGain(), 0.5f);
}

// With the cycle on, a block that passes the cycle end goes back one cycle and crossfades into
// the material rendered from there; a cycle of 0.01 s or less never jumps, and one shorter than
// the block wraps as often as it must.
TEST_F(KSVoiceTest, TheCycleJumpsBackAndCrossfades)
{
    struct Case {
        double cycleStart, cycleEnd;
        int32_t frames;
        double blockEnd;
        double expected;
    };
    // Cycle 2–3 s, block ending at 3.01: it jumps back one cycle to 2.01. A 0.01 s cycle: no jump,
    // so time stays 2.02. A 0.02 s cycle with a 2048-frame block ending at 0.37: it wraps three
    // times, 0.37 → 0.35 → 0.33 → 0.31.
    const Case cases[] = {
        { 2.0, 3.0, 512, 3.01, 2.01 },
        { 2.0, 2.01, 512, 2.02, 2.02 },
        { 0.3, 0.32, 2048, 0.37, 0.31 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cycleStart) + " .. " + std::to_string(c.cycleEnd));
        TearDown();
        SetUp();
        start(QFAudioStereo, c.frames);
        KSKeyMapping* mapping = mapKey(60);
        QFAudioTimeManager* manager = mapping->getTimeManager();
        manager->setCycleRange(QFAudioTimeStamp::createWithSongTime(c.cycleStart), QFAudioTimeStamp::createWithSongTime(c.cycleEnd));
        manager->setCycleEnabled(1);
        play(c.frames, QFList::createWithObjects(noteOn(60)));
        KSVoice* voice = voiceOf(60);
        ASSERT_NE(voice, nullptr);
        // Places the block's start so that it ends at blockEnd, e.g. 3.01 − 512 / 44100 ≈ 2.99839.
        voice->getVoiceTimeStamp()->setSongTime(c.blockEnd - c.frames / kRate);
        play(c.frames);
        EXPECT_NEAR(voice->getVoiceTimeStamp()->getSongTime(), c.expected, 1e-9);
    }

    // The crossfade: the block ends on the material from the cycle start.
    TearDown();
    SetUp();
    KSKeyMapping* mapping = mapKey(60, 2, 196.0, "1.0 sine 196 vol 0.5");
    QFAudioTimeManager* manager = mapping->getTimeManager();
    manager->setCycleRange(QFAudioTimeStamp::createWithSongTime(0.2), QFAudioTimeStamp::createWithSongTime(0.5));
    manager->setCycleEnabled(1);
    // The phrase has one second of source, so sound after 1.5 s can come only from looping 0.2–0.5
    // s.
    const std::vector<float> looped = record(1.6, QFList::createWithObjects(noteOn(60)));
    EXPECT_GT(voiceLastSound(looped), 1.5) << "the phrase of one second loops on";
}

// A released voice fades over at most 64 samples in the block of its note-off and is free after it.
TEST_F(KSVoiceTest, AReleasedVoiceFadesWithinItsBlockAndEnds)
{
    for (int32_t frames : { 32, 512 }) {
        SCOPED_TRACE(frames);
        TearDown();
        SetUp();
        // A 32-frame block is shorter than the 64-sample fade, so the fade is cut to the block.
        start(QFAudioStereo, frames);
        mapKey(60, 2, 196.0, "1.0 square 196 vol 0.5");
        // Eight blocks get the note well under way before the release.
        for (int32_t b = 0; b < 8; b++)
            play(frames, b == 0 ? QFList::createWithObjects(noteOn(60)) : nullptr);
        KSVoice* voice = voiceOf(60);
        ASSERT_NE(voice, nullptr);
        // The note-off comes halfway through the block.
        play(frames, QFList::createWithObjects(noteOff(60, frames / 2)));
        EXPECT_FALSE(voice->isActive());
        const int32_t fade = std::min(frames, 64);
        // The checks count the fade from the block's first frame: sound within the first half of
        // the fade, silence from its end. For 512 frames that means sound in 0–32 and silence from
        // 64.
        EXPECT_TRUE(sounds(channels[0], 0, fade / 2));
        EXPECT_TRUE(silent(channels[0], fade, frames));
        play(frames);
        EXPECT_TRUE(silent(channels[0], 0, frames));
    }
}

// While an audition sets the audition-gain flag every voice's volume is scaled by the audition
// gain; the next note start clears it.
TEST_F(KSVoiceTest, TheAuditionGainScalesVoicesUntilTheNextNote)
{
    mapKey(60);
    mapKey(64);
    play(512, QFList::createWithObjects(noteOn(60)));
    KSVoice* voice = voiceOf(60);
    ASSERT_NE(voice, nullptr);
    // 10^−0.3 ≈ 0.501.
    KSVoice::setAuditionGain(std::pow(10.0f, -0.3f));
    KSVoice::setAuditionGainActive(true);
    // Two blocks of 1024 frames cover the 441-sample gain ramp.
    play(512);
    play(512);
    EXPECT_NEAR(voice->getLeftGain(), 0.501f, 0.001f);
    play(512, QFList::createWithObjects(noteOn(64)));
    // The note-on of key 64 clears the flag.
    EXPECT_FALSE(KSVoice::isAuditionGainActive());
    play(512);
    // One more block ramps voice 60 back to full gain.
    EXPECT_FLOAT_EQ(voice->getLeftGain(), 1.0f);
    // The audition gain is set through the class, not a voice, so it is reset here to keep later
    // tests at unity.
    KSVoice::setAuditionGain(1.0f);
}

// The audition voice plays one arrangement once and then stays active and silent, or two in turn.
TEST_F(KSVoiceTest, TheAuditionVoiceChainsItsArrangements)
{
    KSAuxVoice* audition = instrument->getAuditionVoice();
    ASSERT_NE(audition, nullptr);
    EXPECT_TRUE(audition->chainsArrangements());
    TRArrangement* first = QFRetain(KSMakePhrase());
    TRArrangement* second = QFRetain(KSMakePhrase());
    // Both arrangements play 0 to 0.5 s of their phrase.
    first->setPlayRangeTimes(0.0, 0.5, false);
    second->setPlayRangeTimes(0.0, 0.5, false);

    audition->playArrangement(first);
    // The tone is attached after playback begins, on the mapping the audition voice created for
    // the first arrangement.
    attachTone(audition->getFirstMapping(), 2, 196.0, "1.0 sine 196 vol 0.5");
    EXPECT_EQ(audition->getPlayingArrangement(), first);
    std::vector<float> once = record(1.2, nullptr);
    EXPECT_TRUE(audition->isActive());
    // After one pass the voice has no arrangement playing but stays active until stopPlaying.
    EXPECT_EQ(audition->getPlayingArrangement(), nullptr);
    EXPECT_NEAR(voiceLastSound(once), 0.5, 0.02) << "up to the cycle end, then silent";
    audition->stopPlaying();
    EXPECT_FALSE(audition->isActive());

    // Each of the two mappings gets its own tone, 196 Hz and 392 Hz.
    audition->playArrangements(first, second);
    attachTone(audition->getFirstMapping(), 2, 196.0, "1.0 sine 196 vol 0.5");
    attachTone(audition->getSecondMapping(), 2, 392.0, "1.0 sine 392 vol 0.5");
    record(0.6, nullptr);
    // 0.6 s is past the first arrangement's 0.5 s, so the second one plays.
    EXPECT_EQ(audition->getPlayingArrangement(), second);
    record(0.5, nullptr);
    // 1.1 s in all is past the second arrangement's end, so the first plays again.
    EXPECT_EQ(audition->getPlayingArrangement(), first);
    audition->stopPlaying();
    first->release();
    second->release();
}

// Key mappings taken off their keys stay alive while a voice still sounds them, even after the
// key is up: here the note-off arrives in a block longer than announced, which renders nothing,
// so the released voice sounds on into the next block.
TEST_F(KSVoiceTest, AReplacedMappingLivesWhileAVoiceStillSoundsIt)
{
    KSKeyMapping* mapping = mapKey(60);
    play(512, QFList::createWithObjects(noteOn(60)));
    // Announced as 512 frames and delivered in 1024.
    play(1024, QFList::createWithObjects(noteOff(60)));
    ASSERT_FALSE(instrument->isKeyHeld(60));
    ASSERT_TRUE(voiceOf(60)->isActive());
    // The test's own retain, so that the mapping's count can be read after the program lets go.
    QFRetain(mapping);
    mapKey(60);
    instrument->getProgram()->purgeRemovedKeyMappings();
    // Two holders: the test and the program's removed list, kept while the voice still sounds the
    // mapping.
    EXPECT_EQ(mapping->getRetainCount(), 2) << "the removed list keeps it";
    play(512);
    EXPECT_EQ(voiceOf(60), nullptr);
    play(512);
    // With no voice left on it, purging drops the removed list's hold, leaving the test's retain
    // only.
    instrument->getProgram()->purgeRemovedKeyMappings();
    EXPECT_EQ(mapping->getRetainCount(), 1) << "let go once no voice sounds it";
    mapping->release();
}

// Notes that start, loop their cycle and end through either routine allocate, free and log
// nothing on the audio thread.
TEST_F(KSVoiceTest, NotesThatStartLoopAndEndAllocateNothing)
{
    for (int32_t mode : { 4, 5 }) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        for (int32_t key : { 60, 64 }) {
            KSKeyMapping* mapping = mapKey(key, mode);
            // Cycle 0.1–0.3 s, so both notes loop for as long as they are held.
            mapping->getTimeManager()->setCycleRange(QFAudioTimeStamp::createWithSongTime(0.1), QFAudioTimeStamp::createWithSongTime(0.3));
            mapping->getTimeManager()->setCycleEnabled(1);
        }
        // Event lists are built before the counter starts, so their allocations are not counted;
        // the block loop also skips play(), which makes a list.
        QFList* on = QFList::createWithObjects(noteOn(60, 17), noteOn(64, 300));
        QFList* off = QFList::createWithObjects(noteOff(60, 5), noteOff(64, 400));
        QFList* none = QFAutorelease(QFNew<QFList>());
        float peak = 0.0f;
        QFAllocationCounter counter;
        for (int32_t b = 0; b < 90; b++) {
            // Note-ons at frames 17 and 300 of block 0, note-offs at frames 5 and 400 of block 80,
            // about 0.93 s in.
            instrument->setBlockEvents(b == 0 ? on : b == 80 ? off : none);
            instrument->processSamples(nullptr, outputs, 512);
            // One sample of each block (frame 256) shows that sound came out.
            peak = std::max(peak, std::fabs(channels[0][256]));
        }
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_EQ(counter.getFrees(), 0);
        EXPECT_GT(peak, 0.05f) << "the notes sounded";
        // Ten blocks after the note-offs, both voices are free.
        EXPECT_EQ(voiceOf(60), nullptr);
        EXPECT_EQ(voiceOf(64), nullptr);
        instrument->setBlockEvents(none);
    }
}

// A render thread plays notes while the editor's thread replaces and purges the key mappings:
// the sanitizers see no voice read a freed mapping, and the blocks allocate nothing.
TEST_F(KSVoiceTest, MappingsChangeUnderARenderThread)
{
    mapKey(60);
    mapKey(62);
    // Both lists are retained because the render thread uses them across the editor's pool scopes;
    // none comes from QFNew and is released at the end.
    QFList* on = QFRetain(QFList::createWithObjects(noteOn(60), noteOn(62, 7)));
    QFList* off = QFRetain(QFList::createWithObjects(noteOff(60, 3), noteOff(62, 100)));
    QFList* none = QFNew<QFList>();
    std::atomic<bool> running { true };
    std::atomic<int32_t> blocks { 0 };
    std::atomic<int64_t> allocations { 0 };
    std::thread audio([&] {
        // The render thread has its own buffers, so it does not share the fixture's channels.
        std::vector<std::vector<float>> own(16, std::vector<float>(512));
        float* pointers[16];
        for (size_t c = 0; c < 16; c++)
            pointers[c] = own[c].data();
        // It runs at least 40 blocks and on until the editor's loop is done: note-ons every eighth
        // block, note-offs five blocks later.
        for (int32_t b = 0; running.load() || b < 40; b++) {
            instrument->setBlockEvents(b % 8 == 0 ? on : b % 8 == 5 ? off : none);
            QFAllocationCounter counter;
            instrument->processSamples(nullptr, pointers, 512);
            counter.stop();
            // Only processSamples lies inside each counter, so frees and allocations anywhere else
            // are not counted.
            allocations += counter.getAllocations() + counter.getFrees();
            blocks++;
        }
    });
    for (int32_t change = 0; change < 30; change++) {
        QFAutoreleasePoolScope pool;
        // Replacements alternate between keys 60 and 62, each followed by a purge while voices may
        // still sound the old mapping.
        instrument->getProgram()->setArrangementForKey(KSMakePhrase(), change % 2 == 0 ? 60 : 62);
        instrument->getProgram()->purgeRemovedKeyMappings();
    }
    running = false;
    audio.join();
    // Swapped to none after the join, so the instrument holds neither list when they are released.
    instrument->setBlockEvents(none);
    EXPECT_GE(blocks.load(), 40);
    EXPECT_EQ(allocations.load(), 0);
    on->release();
    off->release();
    none->release();
}

} // namespace FENNIC_TEST_UNIT
