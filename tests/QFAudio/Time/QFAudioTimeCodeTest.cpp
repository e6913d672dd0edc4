/*
 * Tests conversion between seconds and time codes. QFAudioTimeCodeFromSeconds picks the frame that
 * holds a time, QFAudioSecondsFromTimeCode returns that frame's start, and
 * QFAudioQuantizeToTimeCode combines the two. Table cases pin single values, and two sweeps
 * compare the conversions against a hand-kept frame counter for drop-frame and plain rates. A last
 * test pins unknown types and out-of-range times to zero.
 */
#include "QFAudio/Time/QFAudioTimeCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// "hh:mm:ss:ff", with ";" before the frames of drop-frame types, as time-code displays write it.
std::string text(const QFAudioTimeCode& t)
{
    char buffer[32];
    const bool drop = t.type == QFAudioTimeCode2997Drop || t.type == QFAudioTimeCode2997DropAlt;
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d%c%02d", t.hours, t.minutes, t.seconds, drop ? ';' : ':', t.frames);
    return buffer;
}

QFAudioTimeCode timeCode(int32_t type, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames)
{
    QFAudioTimeCode t {};
    t.type = type;
    t.hours = hours;
    t.minutes = minutes;
    t.seconds = seconds;
    t.frames = frames;
    return t;
}

TEST(QFAudioTimeCode, SecondsBecomeTheFrameThatHoldsThem)
{
    struct Case {
        double seconds;
        int32_t type;
        const char* expected;
        double backInSeconds;
    };
    // backInSeconds is the start of the frame found. For example, 1.5 s at 25 fps falls in frame
    // 37, which displays as 1 s 12 frames and starts at 37 / 25 = 1.48 s. Likewise, 60 s of
    // drop-frame lands in frame 1798 (59 s and 28 frames), which starts at 1798 / 29.97 ≈ 59.9933
    // s.
    const Case cases[] {
        { 60.0, QFAudioTimeCode2997Drop, "00:00:59;28", 1798 / 29.97 },
        { 600.0, QFAudioTimeCode2997Drop, "00:10:00;00", 600.0 },
        { 3600.0, QFAudioTimeCode2997Drop, "01:00:00;00", 3600.0 },
        { 3600.0, QFAudioTimeCode2997DropAlt, "01:00:00;00", 3600.0 },
        { 1.5, QFAudioTimeCode25, "00:00:01:12", 1.48 },
        { 1.5, QFAudioTimeCode24, "00:00:01:12", 1.5 },
        { 1.5, QFAudioTimeCode30, "00:00:01:15", 1.5 },
        { 100.0, QFAudioTimeCode2997, "00:01:39:27", 100.0 },
        { 25 * 3600.0, QFAudioTimeCode30, "01:00:00:00", 3600.0 }, // hours wrap at 24
        { 3723.16, QFAudioTimeCode25, "01:02:03:04", 3723.16 },
    };
    for (const Case& c : cases) {
        const QFAudioTimeCode t = QFAudioTimeCodeFromSeconds(c.seconds, c.type);
        EXPECT_EQ(t.type, c.type);
        EXPECT_EQ(text(t), c.expected) << c.seconds << " s at type " << c.type;
        EXPECT_NEAR(QFAudioSecondsFromTimeCode(t), c.backInSeconds, 1e-9) << c.expected;
    }
    EXPECT_NEAR(QFAudioSecondsFromTimeCode(QFAudioTimeCodeFromSeconds(60.0, QFAudioTimeCode2997Drop)), 59.9933, 1e-4);
}

// The drop-frame conversions against a counter that numbers frames as a time-code generator
// does: 30 numbers a second, and at each new minute not divisible by ten the numbers 0 and 1
// are skipped.
TEST(QFAudioTimeCode, DropFrameNumbersFollowAFrameCounterForTwentyMinutes)
{
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    // Steps through every frame number in twenty minutes, where n / 29.97 is the start of frame n.
    // The counter below advances in step with it.
    for (int64_t n = 0; n < 20 * 60 * 30; n++) {
        const double start = n / 29.97;
        for (int32_t type : { QFAudioTimeCode2997Drop, QFAudioTimeCode2997DropAlt }) {
            const QFAudioTimeCode t = QFAudioTimeCodeFromSeconds(start, type);
            ASSERT_EQ(text(t), text(timeCode(type, hours, minutes, seconds, frames))) << "frame " << n;
            ASSERT_NEAR(QFAudioSecondsFromTimeCode(t), start, 1e-9) << "frame " << n;
        }
        if (++frames == 30) {
            frames = 0;
            if (++seconds == 60) {
                seconds = 0;
                if (++minutes == 60) {
                    minutes = 0;
                    hours++;
                }
                // A new minute that is not a multiple of ten starts at frame 2. So frame number
                // 1800, the first of minute 1, must read 00:01:00;02.
                if (minutes % 10 != 0)
                    frames = 2;
            }
        }
    }
}

TEST(QFAudioTimeCode, PlainRatesCountFramesWithinTheSecond)
{
    for (int32_t type : { QFAudioTimeCode24, QFAudioTimeCode25, QFAudioTimeCode30, QFAudioTimeCode2997 }) {
        const double rate = type == QFAudioTimeCode24 ? 24 : type == QFAudioTimeCode25 ? 25 : type == QFAudioTimeCode30 ? 30 : 29.97;
        // 29.97 still numbers 30 frames a second and drops none, so its display runs behind real
        // seconds while the frame fields stay exact integers.
        const int32_t numbers = type == QFAudioTimeCode2997 ? 30 : static_cast<int32_t>(rate);
        // Takes every 7th frame number over three hours. Each one is converted from its own start
        // time, so the displayed fields must equal the frame number split up by hand.
        for (int64_t n = 0; n < 3 * 3600 * 30; n += 7) {
            const QFAudioTimeCode t = QFAudioTimeCodeFromSeconds(n / rate, type);
            const int64_t second = n / numbers;
            ASSERT_EQ(t.frames, n % numbers) << "type " << type << " frame " << n;
            ASSERT_EQ(t.seconds, second % 60);
            ASSERT_EQ(t.minutes, second / 60 % 60);
            ASSERT_EQ(t.hours, second / 3600);
            ASSERT_NEAR(QFAudioSecondsFromTimeCode(t), n / rate, 1e-9);
        }
    }
}

TEST(QFAudioTimeCode, QuantizingAnswersTheStartOfTheFrame)
{
    EXPECT_NEAR(QFAudioQuantizeToTimeCode(1.5, QFAudioTimeCode25), 1.48, 1e-12);
    EXPECT_NEAR(QFAudioQuantizeToTimeCode(1.52, QFAudioTimeCode25), 1.52, 1e-12) << "a frame start stays";
    // A negative time clamps to 0 rather than to a negative frame start.
    EXPECT_EQ(QFAudioQuantizeToTimeCode(-3.0, QFAudioTimeCode25), 0.0);
    EXPECT_NEAR(QFAudioQuantizeToTimeCode(60.0, QFAudioTimeCode2997Drop), 1798 / 29.97, 1e-9);
}

TEST(QFAudioTimeCode, UnknownTypesAndTimesOutsideTheClockGiveZero)
{
    const QFAudioTimeCode unknown = QFAudioTimeCodeFromSeconds(75.0, 9);
    EXPECT_EQ(unknown.type, 9);
    EXPECT_EQ(text(unknown), "00:00:00:00");
    EXPECT_EQ(QFAudioSecondsFromTimeCode(timeCode(9, 1, 2, 3, 4)), 0.0);

    // NaN and negative infinity give an all-zero display just as negative times do, and a huge
    // time still yields fields within their ranges.
    for (double seconds : { -10.0, std::nan(""), -std::numeric_limits<double>::infinity() })
        EXPECT_EQ(text(QFAudioTimeCodeFromSeconds(seconds, QFAudioTimeCode25)), "00:00:00:00") << seconds;
    const QFAudioTimeCode huge = QFAudioTimeCodeFromSeconds(1e300, QFAudioTimeCode2997Drop);
    EXPECT_TRUE(huge.hours >= 0 && huge.hours < 24 && huge.frames >= 0 && huge.frames < 30);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
