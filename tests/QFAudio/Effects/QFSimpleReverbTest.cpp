#include "QFAudio/Effects/QFSimpleReverb.h"

#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFInterruptLevel.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "QFAllocationCounter.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Turns a possibly null string into text for comparison, writing "(null)" for a null pointer.
std::string text(QFString* string)
{
    return string ? std::string(string->getCString()) : std::string("(null)");
}

/** A decoder that answers the recorded version of "QFAudioMixer" and nothing else. */
class QFMixerVersionCoder : public QFCoder {
public:
    // Only the class name "QFAudioMixer" gets the stored version; every other name reads as
    // version 0.
    int32_t getVersionForClassname(QFString* classname) override
    {
        return std::string(classname->getCString()) == "QFAudioMixer" ? mixerVersion : 0;
    }
    int32_t mixerVersion = 0;
};

/**
 * The reverb frame by frame as the design describes it, for comparison: its own delay lines,
 * the same lengths, the same order of operations.
 */
class ReverbModel {
public:
    // Width splits the wet level between a channel's own reverb and the other's: width 1 gives
    // _wet1 = wet and _wet2 = 0, and width 0 gives each half the wet level. Damping weights the
    // comb's low-pass store, and 1 - damping weights the new sample.
    ReverbModel(float gain, float roomSize, float damping, float wet, float dry, float width)
        : _gain(gain)
        , _feedback(roomSize)
        , _damp1(damping)
        , _damp2(1.0f - damping)
        , _wet1(wet * (width * 0.5f + 0.5f))
        , _wet2(wet * ((1.0f - width) * 0.5f))
        , _dry(dry)
    {
        // Comb and all-pass lengths in frames for the left channel. Each right-channel line is 23
        // frames longer, so the right channel's first echo comes at 1139 instead of 1116.
        const int32_t combs[] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
        const int32_t allPasses[] { 556, 441, 341, 225 };
        for (int32_t channel = 0; channel < 2; channel++) {
            for (int32_t i = 0; i < 8; i++)
                _combs[channel][i].buffer.assign(static_cast<size_t>(combs[i] + 23 * channel), 0.0f);
            for (int32_t i = 0; i < 4; i++)
                _allPasses[channel][i].buffer.assign(static_cast<size_t>(allPasses[i] + 23 * channel), 0.0f);
        }
    }

    // Stereo adds to the given outputs instead of replacing them. Callers pass in the input, so in
    // place the input stays at unity and dry adds a further share of it. Both channels are fed the
    // same summed input, and each output mixes its own reverb at _wet1 with the other's at _wet2.
    void stereoFrame(float inLeft, float inRight, float& outLeft, float& outRight)
    {
        const float i = input(inLeft + inRight);
        const float l = channel(0, i);
        const float r = channel(1, i);
        outLeft += l * _wet1 + r * _wet2 + inLeft * _dry;
        outRight += r * _wet1 + l * _wet2 + inRight * _dry;
    }

    // Mono replaces the sample with input x dry plus the left channel's reverb at _wet1, so with
    // dry 0 the input itself disappears.
    float monoFrame(float in) { return in * _dry + channel(0, input(in)) * _wet1; }

private:
    struct Line {
        std::vector<float> buffer;
        size_t index = 0;
        float store = 0.0f;
    };

    // Values smaller in magnitude than the smallest normal float become 0, so subnormal values
    // never stay in the delay lines or stores.
    static float flush(float value) { return std::fabs(value) < 1.17549435e-38f ? 0.0f : value; }

    float input(float x) const
    {
        // The input is clipped to -3..3, and anything within 0.00001 of zero is gated to 0 before
        // the gain; the gate compares in double because its literals are double.
        x = std::min(3.0f, std::max(-3.0f, x));
        if (x > -0.00001 && x < 0.00001)
            x = 0.0f;
        return x * _gain;
    }

    // Each comb returns the sample written one buffer length ago, filters it into its low-pass
    // store and writes back the input plus feedback times that store. The comb outputs are summed
    // and passed through the four all-passes in series. Each all-pass stores the sum plus half its
    // delayed sample and outputs delayed minus sum. With an empty line it negates its input, so
    // four in a row restore the comb sum's sign.
    float channel(int32_t c, float i)
    {
        float sum = 0.0f;
        for (Line& comb : _combs[c]) {
            const float out = flush(comb.buffer[comb.index]);
            comb.store = flush(_damp1 * comb.store + _damp2 * out);
            comb.buffer[comb.index] = i + _feedback * comb.store;
            comb.index = (comb.index + 1) % comb.buffer.size();
            sum += out;
        }
        for (Line& allPass : _allPasses[c]) {
            const float b = flush(allPass.buffer[allPass.index]);
            allPass.buffer[allPass.index] = sum + 0.5f * b;
            allPass.index = (allPass.index + 1) % allPass.buffer.size();
            sum = b - sum;
        }
        return sum;
    }

    // _gain scales the input, _feedback scales the comb store written back, and the remaining
    // fields are the weights derived in the constructor.
    float _gain, _feedback, _damp1, _damp2, _wet1, _wet2, _dry;
    std::array<std::array<Line, 8>, 2> _combs;
    std::array<std::array<Line, 4>, 2> _allPasses;
};

// Each test holds one reverb; start sets 44100 Hz, 4096-frame buffers and the given formats, then
// runs it.
class QFSimpleReverbTest : public testing::Test {
protected:
    /** A new reverb in place of the fixture's: a stopped reverb keeps its filter stores and
     *  delay positions, so cases that compare from the first frame start anew. */
    void renew()
    {
        // The old reverb is stopped before it is replaced, since TearDown only stops the current
        // one.
        reverb->stop();
        reverb = QFAutorelease(QFNew<QFSimpleReverb>());
    }

    void start(QFAudioChannelFormat input, QFAudioChannelFormat output)
    {
        reverb->setSampleRate(44100.0);
        reverb->setBufferSize(4096);
        reverb->setInputChannelFormat(input);
        reverb->setOutputChannelFormat(output);
        reverb->run();
    }
    void TearDown() override { reverb->stop(); }

    /** Runs the signal through in place, in blocks of the given size. */
    void processInPlace(std::vector<float>& left, std::vector<float>* right, int32_t blockFrames)
    {
        const int32_t frames = static_cast<int32_t>(left.size());
        // The last block is shortened to what remains, so block sizes that do not divide the
        // length still cover every frame.
        for (int32_t start = 0; start < frames; start += blockFrames) {
            // In mono the second pointer is null and only the first buffer is used.
            float* buffers[2] = { left.data() + start, right ? right->data() + start : nullptr };
            reverb->processSamples(buffers, buffers, std::min(blockFrames, frames - start));
        }
    }

    QFSimpleReverb* reverb = QFAutorelease(QFNew<QFSimpleReverb>());
};

// In place, the stereo dry signal stays at unity; the first echo is the shortest comb's.
TEST_F(QFSimpleReverbTest, AStereoImpulseEchoesAtTheShortestCombOfEachChannel)
{
    start(QFAudioStereo, QFAudioStereo);
    std::vector<float> left(2000, 0.0f), right(2000, 0.0f);
    left[0] = right[0] = 1.0f;
    processInPlace(left, &right, 512);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[0], 1.0f);
    for (int32_t n = 1; n < 1116; n++)
        ASSERT_EQ(left[static_cast<size_t>(n)], 0.0f) << "frame " << n;
    // The two 1.0 inputs sum to 2, and the gain of 0.015 scales that to 0.03. The shortest comb
    // returns it at 1116, the all-passes keep its sign, and wet 1/3 x 3 = 1 at width 1 leaves
    // 0.03.
    EXPECT_NEAR(left[1116], 0.03f, 1e-7f);
    for (int32_t n = 1; n < 1139; n++)
        ASSERT_EQ(right[static_cast<size_t>(n)], 0.0f) << "frame " << n;
    // The right channel's shortest comb is 1116 + 23 = 1139 frames long.
    EXPECT_NEAR(right[1139], 0.03f, 1e-7f);
}

TEST_F(QFSimpleReverbTest, AMonoImpulseReplacesTheOutputWithTheReverb)
{
    start(QFAudioMono, QFAudioMono);
    std::vector<float> samples(1200, 0.0f);
    samples[0] = 1.0f;
    processInPlace(samples, nullptr, 1024);
    EXPECT_EQ(samples[0], 0.0f) << "dry is 0";
    for (int32_t n = 1; n < 1116; n++)
        ASSERT_EQ(samples[static_cast<size_t>(n)], 0.0f) << "frame " << n;
    // The mono input 1 is scaled by 0.015, so the first echo is 0.015; with dry 0 the first sample
    // became silence.
    EXPECT_NEAR(samples[1116], 0.015f, 1e-7f);
}

// Width 0 mixes both channels' reverb equally into each output.
TEST_F(QFSimpleReverbTest, WidthMixesTheChannelsReverb)
{
    start(QFAudioStereo, QFAudioStereo);
    // Parameter 5 is the width. At 0 each output takes half of each channel's reverb, so both 0.03
    // echoes appear as 0.015 in both outputs.
    reverb->setParameterValue(0.0f, 5);
    std::vector<float> left(1200, 0.0f), right(1200, 0.0f);
    left[0] = right[0] = 1.0f;
    processInPlace(left, &right, 256);
    EXPECT_NEAR(left[1116], 0.015f, 1e-7f);
    EXPECT_NEAR(right[1116], 0.015f, 1e-7f);
    EXPECT_NEAR(left[1139], 0.015f, 1e-7f);
    EXPECT_NEAR(right[1139], 0.015f, 1e-7f);
}

// The input is clipped to +-3 and gated below 0.00001 before the gain.
TEST_F(QFSimpleReverbTest, TheInputIsClippedAndGated)
{
    struct Case {
        float input;
        float echo;
    };
    // Inputs of 5 and 3 both clip to 3, giving 3 x 0.015 = 0.045. Inputs below 0.00001 in
    // magnitude are gated, so not a single sample is produced.
    const Case cases[] { { 1.0f, 0.015f }, { 5.0f, 0.045f }, { -5.0f, -0.045f }, { 3.0f, 0.045f }, { 0.000005f, 0.0f }, { -0.000005f, 0.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        renew();
        start(QFAudioMono, QFAudioMono);
        std::vector<float> samples(1200, 0.0f);
        samples[0] = c.input;
        processInPlace(samples, nullptr, 1200);
        EXPECT_NEAR(samples[1116], c.echo, 1e-7f);
        if (c.echo == 0.0f) {
            for (float sample : samples)
                ASSERT_EQ(sample, 0.0f);
        }
    }
}

// Blocks of any size give what a frame-by-frame reverb gives, to the bit, for several settings.
TEST_F(QFSimpleReverbTest, BlocksOfAnySizeMatchAFrameByFrameReverb)
{
    struct Setting {
        float values[6]; // room size, gain, damping, wet, dry, width as parameter values
        bool stereo;
    };
    const Setting settings[] {
        { { 0.5f, 1.0f, 0.5f, 1.0f / 3.0f, 0.0f, 1.0f }, true },
        { { 0.9f, 0.7f, 0.1f, 0.5f, 0.25f, 0.3f }, true },
        { { 0.2f, 1.0f, 0.9f, 0.8f, 0.5f, 1.0f }, false },
    };
    std::mt19937 generator(42);
    std::uniform_real_distribution<float> distribution(-2.0f, 2.0f);
    // The noise spans -2..2, so the stereo sum of both channels can pass the clip at 3.
    std::vector<float> inLeft(9000), inRight(9000);
    for (size_t i = 0; i < inLeft.size(); i++) {
        inLeft[i] = distribution(generator);
        // Every seventh right sample is set to 0.000001, which is smaller in magnitude than the
        // gate.
        inRight[i] = i % 7 == 0 ? 0.000001f : distribution(generator);
    }
    for (const Setting& setting : settings) {
        // The block sizes run from a single frame to 4096; 4096 leaves a partial last block of 808
        // of the 9000 frames.
        for (int32_t blockFrames : { 1, 63, 64, 500, 4096 }) {
            SCOPED_TRACE(testing::Message() << (setting.stereo ? "stereo" : "mono") << " room " << setting.values[0] << ", blocks of " << blockFrames);
            renew();
            start(setting.stereo ? QFAudioStereo : QFAudioMono, setting.stereo ? QFAudioStereo : QFAudioMono);
            for (int32_t index = 0; index < 6; index++)
                reverb->setParameterValue(setting.values[index], index);
            const float* v = setting.values;
            // The parameters map to the model as gain x 0.015, room size x 0.28 + 0.7 for the
            // feedback, damping x 0.4, wet x 3, dry x 2 and width as given. For example, room size
            // 0.5 gives a feedback of 0.84.
            ReverbModel model(v[1] * 0.015f, v[0] * 0.28f + 0.7f, v[2] * 0.4f, v[3] * 3.0f, v[4] * 2.0f, v[5]);

            std::vector<float> left = inLeft, right = inRight;
            processInPlace(left, setting.stereo ? &right : nullptr, blockFrames);
            for (size_t i = 0; i < inLeft.size(); i++) {
                if (setting.stereo) {
                    // Stereo expectations start from the input, since the model adds to its
                    // outputs just as the in-place processor does.
                    float expectedLeft = inLeft[i], expectedRight = inRight[i];
                    model.stereoFrame(inLeft[i], inRight[i], expectedLeft, expectedRight);
                    // ASSERT_EQ requires identical floats, so the processor must keep the model's
                    // order of operations and its flushing of subnormals.
                    ASSERT_EQ(left[i], expectedLeft) << "frame " << i;
                    ASSERT_EQ(right[i], expectedRight) << "frame " << i;
                } else {
                    ASSERT_EQ(left[i], model.monoFrame(inLeft[i])) << "frame " << i;
                }
            }
        }
    }
}

// A gain of 0 skips processing: the signal passes untouched and the tail waits in the delay
// memory until the gain returns.
TEST_F(QFSimpleReverbTest, ZeroGainWritesNothingAndKeepsTheTail)
{
    start(QFAudioStereo, QFAudioStereo);
    // A twin reverb never sees zero gain. Both get the same signal before and after the pause, so
    // their tails can be compared.
    QFSimpleReverb* straight = QFAutorelease(QFNew<QFSimpleReverb>());
    straight->setInputChannelFormat(QFAudioStereo);
    straight->setOutputChannelFormat(QFAudioStereo);
    straight->run();

    std::vector<float> left(600, 0.0f), right(600, 0.0f);
    left[0] = 1.0f;
    right[0] = -0.5f;
    std::vector<float> straightLeft = left, straightRight = right;
    processInPlace(left, &right, 600);
    float* buffers[2] = { straightLeft.data(), straightRight.data() };
    straight->processSamples(buffers, buffers, 600);

    // Parameter 1 is the gain; at 0 the block must come back exactly as it went in.
    reverb->setParameterValue(0.0f, 1);
    std::vector<float> pause(600, 0.25f);
    std::vector<float> pauseRight = pause;
    processInPlace(pause, &pauseRight, 600);
    EXPECT_EQ(pause, std::vector<float>(600, 0.25f));
    EXPECT_EQ(pauseRight, std::vector<float>(600, 0.25f));

    reverb->setParameterValue(1.0f, 1);
    std::vector<float> tailLeft(2000, 0.0f), tailRight(2000, 0.0f);
    std::vector<float> straightTailLeft = tailLeft, straightTailRight = tailRight;
    processInPlace(tailLeft, &tailRight, 2000);
    float* tails[2] = { straightTailLeft.data(), straightTailRight.data() };
    straight->processSamples(tails, tails, 2000);
    // The paused reverb continues exactly like the twin that never paused, so its tail neither
    // advanced nor decayed during the pause.
    EXPECT_EQ(tailLeft, straightTailLeft);
    EXPECT_EQ(tailRight, straightTailRight);
    // Counting only processed frames, 600 + 516 = 1116, so the pause frames did not move the delay
    // lines.
    EXPECT_NE(tailLeft[516], 0.0f) << "the echo at 1116 arrives after the pause";
    straight->stop();
}

TEST_F(QFSimpleReverbTest, OtherChannelFormatsAreAcceptedButNotProcessed)
{
    // Mismatched mono and stereo formats are accepted, but a started mono-to-stereo reverb leaves
    // its outputs as they were.
    EXPECT_TRUE(reverb->supportsChannelFormats(QFAudioMono, QFAudioStereo));
    EXPECT_TRUE(reverb->supportsChannelFormats(QFAudioStereo, QFAudioMono));
    EXPECT_FALSE(reverb->supportsChannelFormats(QFAudioStereo, QFAudioSurround51));
    start(QFAudioMono, QFAudioStereo);
    float in[3] = { 1.0f, 1.0f, 1.0f };
    float left[3] = { 7, 7, 7 };
    float right[3] = { 8, 8, 8 };
    float* inputs[1] = { in };
    float* outputs[2] = { left, right };
    reverb->processSamples(inputs, outputs, 3);
    for (int32_t i = 0; i < 3; i++) {
        EXPECT_EQ(left[i], 7.0f);
        EXPECT_EQ(right[i], 8.0f);
    }
}

TEST_F(QFSimpleReverbTest, ParametersMapTextsAndUnits)
{
    EXPECT_EQ(reverb->getParameterCount(), 1);
    EXPECT_EQ(text(reverb->getName()), "Reverb");
    struct Row {
        int32_t index;
        const char* name;
        const char* unit;
        float initial;
        float value;
        const char* text;
    };
    // The room-size text shows the feedback, 1 x 0.28 + 0.7 = 0.98. The wet and dry texts show the
    // scaled level, 0.5 x 3 = 1.5 and 0.25 x 2 = 0.5. Damping and width show whole percents with
    // the fraction dropped, so 0.257 reads 25. Indices outside 0..5 answer a generic name and
    // empty unit and text.
    const Row rows[] {
        { 0, "Room Size", "", 0.5f, 1.0f, "0.980000" },
        { 1, "Gain", "gain", 1.0f, 1.0f, "1.000000 %" },
        { 2, "Damping", "%", 0.5f, 0.5f, "50" },
        { 3, "Wet level", "dB", 1.0f / 3.0f, 0.5f, "1.500000" },
        { 4, "Dry level", "dB", 0.0f, 0.25f, "0.500000" },
        { 5, "Width", "%", 1.0f, 0.257f, "25" },
        { 6, "Parameter", "", 0.0f, 1.0f, "" },
        { -1, "Parameter", "", 0.0f, 1.0f, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(text(reverb->getParameterName(row.index)), row.name);
        EXPECT_EQ(text(reverb->getParameterUnit(row.index)), row.unit);
        EXPECT_NEAR(reverb->getParameterValue(row.index), row.initial, 1e-6f);
        EXPECT_EQ(text(reverb->getParameterValueText(row.index, row.value)), row.text);
    }
    // Percent texts survive values no integer holds.
    EXPECT_EQ(text(reverb->getParameterValueText(2, std::nanf(""))), "0");
    // A value far beyond any int32 reads as the largest int32 value.
    EXPECT_EQ(text(reverb->getParameterValueText(5, 1e30f)), "2147483647");
}

TEST_F(QFSimpleReverbTest, EverySettingIsHeardOfOnlyTheRoomSizeIsObserved)
{
    QFStorage* observer = QFAutorelease(QFNew<QFStorage>());
    reverb->addParameterObserver(observer);
    // Adding an observer gives its storage one element.
    ASSERT_EQ(observer->getCount(), 1);
    reverb->setParameterValue(0.25f, 4);
    // Changing parameter 4, the dry level, leaves the observer's flag at 0; only room size,
    // parameter 0, sets it to 1.
    EXPECT_EQ(*static_cast<char*>(observer->getElementAtIndex(0)), 0);
    EXPECT_FLOAT_EQ(reverb->getParameterValue(4), 0.25f);
    reverb->setParameterValue(0.75f, 0);
    EXPECT_EQ(*static_cast<char*>(observer->getElementAtIndex(0)), 1);
    EXPECT_NEAR(reverb->getParameterValue(0), 0.75f, 1e-6f);
    reverb->removeParameterObserver(observer);

    // Dry 0.5 in mono: the output starts with half the input.
    start(QFAudioMono, QFAudioMono);
    float sample[1] = { 0.8f };
    float* buffers[1] = { sample };
    reverb->processSamples(buffers, buffers, 1);
    EXPECT_FLOAT_EQ(sample[0], 0.4f);
}

TEST_F(QFSimpleReverbTest, OldMixerArchivesRestoreTheInitialParameters)
{
    struct Case {
        int32_t mixerVersion;
        bool restored;
    };
    // Mixer versions 1 to 3 reset all six parameters to their initial values on awakening;
    // versions 0 and 4 leave them as they were set.
    for (const Case c : { Case { 0, false }, Case { 1, true }, Case { 2, true }, Case { 3, true }, Case { 4, false } }) {
        SCOPED_TRACE(c.mixerVersion);
        QFSimpleReverb* decoded = QFAutorelease(QFNew<QFSimpleReverb>());
        const float changed[6] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f };
        for (int32_t index = 0; index < 6; index++)
            decoded->setParameterValue(changed[index], index);
        QFMixerVersionCoder* coder = QFAutorelease(QFNew<QFMixerVersionCoder>());
        coder->mixerVersion = c.mixerVersion;
        decoded->awakeAfterUnarchiving(coder);
        // The initial parameter values: room size 0.5, gain 1, damping 0.5, wet 1/3, dry 0 and
        // width 1.
        const float initial[6] = { 0.5f, 1.0f, 0.5f, 1.0f / 3.0f, 0.0f, 1.0f };
        for (int32_t index = 0; index < 6; index++)
            EXPECT_NEAR(decoded->getParameterValue(index), c.restored ? initial[index] : changed[index], 1e-6f) << index;
    }
    // A loader that is no coder changes nothing.
    reverb->setParameterValue(0.1f, 5);
    reverb->awakeAfterUnarchiving(QFAutorelease(QFNew<QFStorage>()));
    EXPECT_FLOAT_EQ(reverb->getParameterValue(5), 0.1f);
}

TEST_F(QFSimpleReverbTest, IsRegisteredWithoutABaseClass)
{
    reverb->getClassDescription();
    QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(QFSTR("QFSimpleReverb"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->getSuperClassDescription(), nullptr);
    auto* made = dynamic_cast<QFSimpleReverb*>(QFAutorelease(description->createNewObject()));
    ASSERT_NE(made, nullptr);
    EXPECT_NEAR(made->getParameterValue(0), 0.5f, 1e-6f);
    EXPECT_TRUE(made->canProcessInPlace());
}

// Before the combs answer, everything the reverb holds is in the delay memory.
TEST_F(QFSimpleReverbTest, ResetClearsTheDelayMemory)
{
    start(QFAudioMono, QFAudioMono);
    std::vector<float> samples(600, 0.0f);
    samples[0] = 1.0f;
    // 600 frames is shorter than the shortest comb, 1116, so the whole impulse is still inside the
    // delay lines when reset runs; the all-zero tail shows that reset emptied them.
    processInPlace(samples, nullptr, 600);
    reverb->reset();
    std::vector<float> tail(4000, 0.0f);
    processInPlace(tail, nullptr, 1000);
    EXPECT_EQ(tail, std::vector<float>(4000, 0.0f));
}

// Starting makes no buffers, and a block with parameter changes at its start allocates and
// frees nothing.
TEST_F(QFSimpleReverbTest, StartingAndProcessingAllocateNothing)
{
    constexpr int32_t kFrames = 256;
    QFStorage* observer = QFAutorelease(QFNew<QFStorage>());
    reverb->addParameterObserver(observer);
    reverb->setSampleRate(44100.0);
    reverb->setBufferSize(kFrames);
    reverb->setInputChannelFormat(QFAudioStereo);
    reverb->setOutputChannelFormat(QFAudioStereo);
    {
        // Only allocations made during run are counted.
        QFAllocationCounter counter;
        reverb->run();
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
    }
    float left[kFrames], right[kFrames];
    float* buffers[2] = { left, right };
    for (int32_t block = 0; block < 4; block++) {
        // Each block posts two parameter events. They are delivered at interrupt level together
        // with the processing, and neither step may allocate or free.
        reverb->postEvent(QFAudioProcessorEvent::createWithParameter(0, 0.2f * static_cast<float>(block), 0));
        reverb->postEvent(QFAudioProcessorEvent::createWithParameter(3, 0.5f, 9));
        for (int32_t i = 0; i < kFrames; i++)
            left[i] = right[i] = i == 0 ? 1.0f : 0.0f;
        QFAllocationCounter counter;
        QFEnterInterruptLevel();
        reverb->deliverPendingEvents();
        reverb->processSamples(buffers, buffers, kFrames);
        QFLeaveInterruptLevel();
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0) << "block " << block;
        EXPECT_EQ(counter.getFrees(), 0) << "block " << block;
    }
    // The last block set room size to 0.2 x 3 = 0.6.
    EXPECT_NEAR(reverb->getParameterValue(0), 0.6f, 1e-6f);
    reverb->removeParameterObserver(observer);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

/** Noise in -1..1 on both channels, the same for every call. */
void fillNoise(std::vector<float>& left, std::vector<float>& right, uint32_t seed)
{
    // A fixed seed gives the same noise on every call with that seed, so the two reverbs compared
    // can be fed identical input.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    for (size_t i = 0; i < left.size(); i++) {
        left[i] = distribution(generator);
        right[i] = distribution(generator);
    }
}

// A NaN sample spoils its own block, but the next starts from silence: from then on the reverb
// sounds exactly as one that heard silence instead of that block.
TEST_F(QFSimpleReverbTest, ABlockAfterANaNSampleStartsFromSilence)
{
    constexpr int32_t kBlock = 512;
    struct Case {
        bool stereo;
        int32_t at;
        bool leftOnly;
    };
    // The stereo case at frame 300 puts NaN on the left only; since both channels feed one summed
    // input, both outputs must still match the twin afterwards.
    const Case cases[] { { true, 0, false }, { true, 300, true }, { true, kBlock - 1, false }, { false, 0, false }, { false, 200, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.stereo ? "stereo" : "mono") << ", NaN at frame " << c.at);
        const QFAudioChannelFormat format = c.stereo ? QFAudioStereo : QFAudioMono;
        renew();
        start(format, format);
        QFSimpleReverb* silent = QFAutorelease(QFNew<QFSimpleReverb>());
        silent->setInputChannelFormat(format);
        silent->setOutputChannelFormat(format);
        silent->run();

        std::vector<float> left(kBlock, 0.5f), right(kBlock, -0.25f);
        left[static_cast<size_t>(c.at)] = kNaN;
        if (!c.leftOnly)
            right[static_cast<size_t>(c.at)] = kNaN;
        processInPlace(left, c.stereo ? &right : nullptr, kBlock);
        std::vector<float> quiet(kBlock, 0.0f), quietRight(kBlock, 0.0f);
        float* quietBuffers[2] = { quiet.data(), quietRight.data() };
        // The twin hears silence in place of the NaN block.
        silent->processSamples(quietBuffers, quietBuffers, kBlock);

        // Three seconds of noise at 44100 frames per second follow, in 512-frame blocks for both
        // reverbs.
        std::vector<float> afterLeft(3 * 44100), afterRight(3 * 44100);
        fillNoise(afterLeft, afterRight, 5);
        std::vector<float> silentLeft = afterLeft, silentRight = afterRight;
        processInPlace(afterLeft, c.stereo ? &afterRight : nullptr, kBlock);
        for (size_t start = 0; start < silentLeft.size(); start += kBlock) {
            float* buffers[2] = { silentLeft.data() + start, silentRight.data() + start };
            silent->processSamples(buffers, buffers, static_cast<int32_t>(std::min<size_t>(kBlock, silentLeft.size() - start)));
        }
        // Exact equality over the whole run shows that no NaN survives in any delay line, filter
        // store or all-pass after the spoiled block.
        ASSERT_EQ(afterLeft, silentLeft);
        ASSERT_EQ(afterRight, silentRight);
        silent->stop();
    }
}

// Settings beyond their parameters' range still decay: the comb feedback is held at the top
// room size, the damping within 0 and 1, and NaN at the initial values, so each sounds as the
// setting it is held at; none ever grows without bound.
TEST_F(QFSimpleReverbTest, EverySettingDecays)
{
    struct Row {
        int32_t index;
        float value;
        std::optional<float> soundsAs; // the parameter value it is held at, NaN for the initial one
    };
    // Room size 5 and infinity sound as the top value 1, a feedback of 0.98. Damping 10 and
    // infinity sound as 2.5, since 2.5 x 0.4 = 1, and -3 sounds as 0. NaN sounds as the initial
    // value. Negative room sizes have no twin and need only stay bounded.
    const Row rows[] {
        { 0, 5.0f, 1.0f }, { 0, kInfinity, 1.0f }, { 0, kNaN, kNaN },       { 0, -10.0f, std::nullopt }, { 0, -kInfinity, std::nullopt },
        { 2, 10.0f, 2.5f }, { 2, -3.0f, 0.0f },     { 2, kInfinity, 2.5f }, { 2, kNaN, kNaN },
    };
    std::vector<float> inLeft(4 * 44100), inRight(4 * 44100);
    fillNoise(inLeft, inRight, 9);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "parameter " << row.index << " at " << row.value);
        renew();
        start(QFAudioStereo, QFAudioStereo);
        reverb->setParameterValue(row.value, row.index);
        std::vector<float> left = inLeft, right = inRight;
        processInPlace(left, &right, 1024);
        float peak = 0.0f;
        for (size_t i = 0; i < left.size(); i++)
            peak = std::isfinite(left[i]) && std::isfinite(right[i]) ? std::max({ peak, std::fabs(left[i]), std::fabs(right[i]) }) : kInfinity;
        EXPECT_LT(peak, 100.0f);
        if (!row.soundsAs)
            continue;

        QFSimpleReverb* twin = QFAutorelease(QFNew<QFSimpleReverb>());
        twin->setInputChannelFormat(QFAudioStereo);
        twin->setOutputChannelFormat(QFAudioStereo);
        twin->run();
        // For NaN the twin keeps its initial value.
        if (!std::isnan(*row.soundsAs))
            twin->setParameterValue(*row.soundsAs, row.index);
        std::vector<float> twinLeft = inLeft, twinRight = inRight;
        for (size_t start = 0; start < twinLeft.size(); start += 1024) {
            float* buffers[2] = { twinLeft.data() + start, twinRight.data() + start };
            twin->processSamples(buffers, buffers, static_cast<int32_t>(std::min<size_t>(1024, twinLeft.size() - start)));
        }
        EXPECT_EQ(left, twinLeft);
        EXPECT_EQ(right, twinRight);
        // The held value governs only how the reverb sounds; getParameterValue still reports NaN
        // when NaN was set.
        EXPECT_EQ(std::isnan(reverb->getParameterValue(row.index)), std::isnan(row.value)) << "the parameter is kept as it came";
        twin->stop();
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
