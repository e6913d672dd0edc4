/*
 * Tests the fader law between a fader position and a linear gain, its inverse, and the conversion
 * from gain to decibels. Below the knee at position 0.15 the gain rises linearly from 0. Above it
 * the cases fit 30 dB per unit of position with 0 dB at 1.0: 0.5 gives -15 dB, 1.2 gives +6 dB,
 * and a gain of 2.0 (6.0206 dB) lies at 1 + 6.0206/30 = 1.2007.
 */
#include "QFAudio/Formats/QFAudioLevels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace FENNIC_TEST_UNIT {

namespace {

// The gain at the knee is 10^-1.275, which is 20·(-1.275) = -25.5 dB, about 0.0531.
const float kKnee = std::pow(10.0f, -1.275f);

TEST(QFAudioLevels, TheFaderLawIsLinearBelowTheKneeAndInDecibelsAbove)
{
    struct Case {
        float position;
        float gain;
    };
    const Case cases[] {
        { 0.0f, 0.0f },
        { 0.075f, kKnee / 2 },
        { 0.15f, kKnee },
        { 0.5f, 0.17782794f }, // -15 dB
        { 1.0f, 1.0f },
        { 1.2f, 1.9952623f }, // +6 dB
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(QFAudioFaderPositionToGain(c.position), c.gain) << c.position;
        // Each gain converts back to its position within 1e-6, so the two functions invert each
        // other on both branches.
        EXPECT_NEAR(QFAudioGainToFaderPosition(c.gain), c.position, 1e-6f) << c.gain;
    }
    EXPECT_NEAR(kKnee, 0.0531f, 0.0001f);
    EXPECT_NEAR(QFAudioGainToFaderPosition(2.0f), 1.2007f, 0.0001f);
    EXPECT_EQ(QFAudioFaderPositionToGain(1.0f), 1.0f);
}

TEST(QFAudioLevels, TheTwoBranchesMeetAtTheKnee)
{
    // The positions one float step either side of the knee both land on the knee gain, so the
    // curve has no jump there.
    const float below = QFAudioFaderPositionToGain(std::nextafter(0.15f, 0.0f));
    const float above = QFAudioFaderPositionToGain(std::nextafter(0.15f, 1.0f));
    EXPECT_NEAR(below, kKnee, 1e-6f);
    EXPECT_NEAR(above, kKnee, 1e-6f);
    EXPECT_NEAR(QFAudioGainToDecibels(kKnee), -25.5f, 1e-4f);
}

TEST(QFAudioLevels, DecibelsOfGains)
{
    EXPECT_FLOAT_EQ(QFAudioGainToDecibels(1.0f), 0.0f);
    // The decibels are 20·log10(gain): 10 gives 20 dB, 0.5 gives -6.0206 dB, and 0 gives negative
    // infinity.
    EXPECT_FLOAT_EQ(QFAudioGainToDecibels(10.0f), 20.0f);
    EXPECT_NEAR(QFAudioGainToDecibels(0.5f), -6.0206f, 1e-4f);
    EXPECT_EQ(QFAudioGainToDecibels(0.0f), -INFINITY);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
