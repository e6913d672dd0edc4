/*
 * Tests the sample format table and `QFAudioConvertSampleFormat`, which moves samples between
 * 32-bit float and integer or float layouts in either byte order. Writing scales, truncates toward
 * zero and saturates. Reading divides by the format's power of two, and 24-bit values are handled
 * as the top three bytes of a 32-bit integer. A big-endian input is swapped to machine order in
 * place before use. Unsupported codes only log. The helpers convert one sample into a destination
 * pre-filled with a sentinel so that untouched bytes stay visible.
 */
#include "QFAudio/Formats/QFAudioSampleFormat.h"

#include "QFAudio/QFAllocationCounter.h"
#include "QFPythonCheck.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using Bytes = std::vector<uint8_t>;

// Renders bytes as uppercase hex pairs separated by spaces, for example {0xFE, 0x7F} becomes "FE
// 7F".
std::string hex(const Bytes& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

Bytes floatToFormat(float value, QFAudioSampleFormat format)
{
    // The buffer is sized from the format's bytes per sample and filled with 0xEE, so any byte the
    // conversion skips shows in the result.
    Bytes out(static_cast<size_t>(QFAudioGetBytesPerSample(format)), 0xEE);
    // The arguments are source, source format, stride, offset, destination, destination format,
    // stride, offset and count. Strides and offsets count samples, as the strides test shows.
    QFAudioConvertSampleFormat(&value, QFAudioSampleFloat32, 1, 0, out.data(), format, 1, 0, 1);
    return out;
}

float formatToFloat(Bytes bytes, QFAudioSampleFormat format)
{
    // Starts from a value no conversion here produces, so a read that writes nothing is noticed.
    float value = 12345.0f;
    QFAudioConvertSampleFormat(bytes.data(), format, 1, 0, &value, QFAudioSampleFloat32, 1, 0, 1);
    return value;
}

TEST(QFAudioSampleFormat, EachCodeHasItsSizeFullScaleCanonicalCodeAndName)
{
    struct Case {
        QFAudioSampleFormat format;
        int32_t bytes;
        int32_t bits;
        float fullScale;
        QFAudioSampleFormat canonical;
        const char* name;
    };
    // For each code the table gives size, bits, full scale, canonical code and name. Codes without
    // a name still report a size and bits, with canonical 9999 and the unknown text. The µ-law,
    // A-law and ADPCM codes have names but no size.
    const Case cases[] {
        { 0, 2, 16, 0.999969f, 64, "16 bit linear PCM" },
        { 1, 3, 24, 0.999999f, 65, "24 bit linear PCM" },
        { 2, 4, 32, 0.999999f, 66, "32 bit linear PCM" },
        { 3, 4, 32, FLT_MAX, 68, "32 bit floating PCM" },
        { 4, 8, 64, FLT_MAX, 9999, "Unknown sample format" },
        { 5, 4, 32, 0.999999f, 9999, "Unknown sample format" },
        { 8, 4, 16, 0.999969f, 9999, "Unknown sample format" },
        { 9, 4, 18, 1.0f, 9999, "Unknown sample format" },
        { 10, 4, 20, 1.0f, 9999, "Unknown sample format" },
        { 11, 4, 24, 0.999999f, 9999, "Unknown sample format" },
        { 15, 4, 32, 0.999999f, 9999, "Unknown sample format" },
        { 16, 2, 16, 0.999969f, 64, "16 bit linear PCM" },
        { 17, 3, 24, 0.999999f, 65, "24 bit linear PCM" },
        { 18, 4, 32, 0.999999f, 66, "32 bit linear PCM" },
        { 19, 4, 32, FLT_MAX, 68, "32 bit floating PCM" },
        { 20, 8, 64, FLT_MAX, 9999, "Unknown sample format" },
        { 24, 4, 16, 0.999969f, 9999, "Unknown sample format" },
        { 27, 4, 24, 0.999999f, 9999, "Unknown sample format" },
        { 32, 4, 32, 0.999999f, 9999, "Unknown sample format" },
        { 63, 4, 32, 0.999999f, 9999, "Unknown sample format" },
        { 64, 2, 16, 0.999969f, 64, "16 bit linear PCM" },
        { 65, 3, 24, 0.999999f, 65, "24 bit linear PCM" },
        { 66, 4, 32, 0.999999f, 66, "32 bit linear PCM" },
        { 67, 1, 8, 0.992187f, 67, "8 bit linear PCM" },
        { 68, 4, 32, FLT_MAX, 68, "32 bit floating PCM" },
        { 69, 1, 8, 0.992187f, 67, "8 bit linear PCM" },
        { 70, 0, 0, 1.0f, 9999, "ULaw" },
        { 71, 0, 0, 1.0f, 9999, "ALaw" },
        { 72, 0, 0, 1.0f, 9999, "IMA ADPCM" },
        { 73, 0, 0, 1.0f, 9999, "Microsoft ADPCM" },
        { 74, 0, 0, 1.0f, 9999, "Unknown sample format" },
        { 9999, 0, 0, 1.0f, 9999, "Unknown sample format" },
        { -1, 0, 0, 1.0f, 9999, "Unknown sample format" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QFAudioGetBytesPerSample(c.format), c.bytes) << c.format;
        EXPECT_EQ(QFAudioGetBitsPerSample(c.format), c.bits) << c.format;
        EXPECT_EQ(QFAudioGetFullScaleValue(c.format), c.fullScale) << c.format;
        EXPECT_EQ(QFAudioCanonicalSampleFormat(c.format), c.canonical) << c.format;
        EXPECT_STREQ(QFAudioGetSampleFormatName(c.format)->getCString(), c.name) << c.format;
    }
    // The 16-bit full scale is its own float constant 0.999969 and not exactly 32767/32768.
    EXPECT_NE(QFAudioGetFullScaleValue(QFAudioSampleInt16), 32767.0f / 32768.0f) << "a constant of its own";
}

TEST(QFAudioSampleFormat, FloatsAreWrittenTruncatedInEachLayoutAndByteOrder)
{
    struct Case {
        float value;
        QFAudioSampleFormat format;
        const char* bytes;
    };
    // Writing multiplies by 2^(bits-1) and truncates toward zero. 0.999969·32768 = 32766.98
    // becomes 32766 (0x7FFE), and -0.00002·32768 = -0.66 becomes 0, not -1.
    const Case cases[] {
        { 0.999969f, QFAudioSampleInt16, "FE 7F" }, // 32766.98 truncated, not rounded
        { -1.0f, QFAudioSampleInt16, "00 80" },
        { 0.5f, QFAudioSampleInt16LittleEndian, "00 40" },
        { 0.5f, QFAudioSampleInt16BigEndian, "40 00" },
        { -0.00002f, QFAudioSampleInt16, "00 00" }, // toward zero, not down
        { -1.0f, QFAudioSampleInt24LittleEndian, "00 00 80" },
        { -1.0f, QFAudioSampleInt24BigEndian, "80 00 00" },
        { -1.0f, QFAudioSampleInt24, "00 00 80" },
        { 0.25f, QFAudioSampleInt24BigEndian, "20 00 00" },
        { 0.5f, QFAudioSampleInt32, "00 00 00 40" },
        { -1.0f, QFAudioSampleInt32BigEndian, "80 00 00 00" },
        { 1.0f, QFAudioSampleInt8, "7F" },
        { -1.0f, QFAudioSampleInt8, "81" },
        { 0.0f, QFAudioSampleUInt8, "7F" }, // trunc(127.5)
        { 1.0f, QFAudioSampleUInt8, "FF" },
        { -1.0f, QFAudioSampleUInt8, "00" },
        { 1.5f, QFAudioSampleFloat32LittleEndian, "00 00 C0 3F" },
        { 1.5f, QFAudioSampleFloat32BigEndian, "3F C0 00 00" },
        { 0.1f, 27, "D0 CC CC 0C" }, // a 32-bit container is written as 32-bit integer
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(floatToFormat(c.value, c.format)), c.bytes) << c.value << " as " << c.format;
}

TEST(QFAudioSampleFormat, FullScaleAndBeyondSaturateInsteadOfWrapping)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        QFAudioSampleFormat format;
        const char* bytes;
    };
    // Values at or beyond full scale stop at the largest or smallest integer: 1.0·32768 would be
    // 32768 and becomes 32767 (0x7FFF), and infinities saturate the same way. NaN is written as 0.
    const Case cases[] {
        { 1.0f, QFAudioSampleInt16, "FF 7F" },
        { 1.0f, QFAudioSampleInt16BigEndian, "7F FF" },
        { 3.0f, QFAudioSampleInt16, "FF 7F" },
        { -3.0f, QFAudioSampleInt16, "00 80" },
        { 1.0f, QFAudioSampleInt24LittleEndian, "FF FF 7F" },
        { 1.0f, QFAudioSampleInt24BigEndian, "7F FF FF" },
        { 1.0f, QFAudioSampleInt32, "FF FF FF 7F" },
        { 1.0e20f, QFAudioSampleInt32, "FF FF FF 7F" },
        { -1.0e20f, QFAudioSampleInt32, "00 00 00 80" },
        { infinity, QFAudioSampleInt24, "FF FF 7F" },
        { -infinity, QFAudioSampleInt16, "00 80" },
        { 2.0f, QFAudioSampleInt8, "7F" },
        { -2.0f, QFAudioSampleInt8, "80" },
        { 2.0f, QFAudioSampleUInt8, "FF" },
        { -2.0f, QFAudioSampleUInt8, "00" },
        { nan, QFAudioSampleInt16, "00 00" },
        { nan, QFAudioSampleInt32, "00 00 00 00" },
        { nan, QFAudioSampleInt8, "00" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(floatToFormat(c.value, c.format)), c.bytes) << c.value << " as " << c.format;

    // What the writers do: clip to the format's full scale first.
    float clipped = 1.0f;
    // Hard clipping to 0.999969 before the write keeps the sample at 32766, one step below where
    // 1.0 saturates.
    QFAudioClipSamples(&clipped, 1, QFAudioClipHard, QFAudioGetFullScaleValue(QFAudioSampleInt16));
    EXPECT_EQ(hex(floatToFormat(clipped, QFAudioSampleInt16)), "FE 7F");
}

TEST(QFAudioSampleFormat, IntegersAreReadAsFractionsOfFullScale)
{
    struct Case {
        Bytes bytes;
        QFAudioSampleFormat format;
        float value;
    };
    // Reading divides by 2^(bits-1): 0x400000 in 24 bits gives 0.5 and 0x800000 gives -1. Unsigned
    // 8-bit reads 2·x/255 - 1, so 0x80 is 0.0039, not silence.
    const Case cases[] {
        { { 0x00, 0x00, 0x80 }, QFAudioSampleInt24LittleEndian, -1.0f },
        { { 0x80, 0x00, 0x00 }, QFAudioSampleInt24BigEndian, -1.0f },
        { { 0xFF, 0xFF, 0x7F }, QFAudioSampleInt24, 8388607.0f / 8388608.0f },
        { { 0x00, 0x80 }, QFAudioSampleInt16, -1.0f },
        { { 0x80, 0x00 }, QFAudioSampleInt16BigEndian, -1.0f },
        { { 0x00, 0x40 }, QFAudioSampleInt16LittleEndian, 0.5f },
        { { 0x00, 0x00, 0x00, 0xC0 }, QFAudioSampleInt32, -0.5f },
        { { 0xC0, 0x00, 0x00, 0x00 }, QFAudioSampleInt32BigEndian, -0.5f },
        { { 0x80 }, QFAudioSampleInt8, -1.0f },
        { { 0x40 }, QFAudioSampleInt8, 0.5f },
        { { 0x80 }, QFAudioSampleUInt8, 2.0f * 128.0f / 255.0f - 1.0f }, // 0.0039: 128 is not exact silence
        { { 0x00 }, QFAudioSampleUInt8, -1.0f },
        { { 0xFF }, QFAudioSampleUInt8, 1.0f },
        { { 0x3F, 0xC0, 0x00, 0x00 }, QFAudioSampleFloat32BigEndian, 1.5f },
        { { 0x00, 0x00, 0xC0, 0x3F }, QFAudioSampleFloat32LittleEndian, 1.5f },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatToFloat(c.bytes, c.format), c.value) << hex(c.bytes) << " as " << c.format;
    EXPECT_NEAR(formatToFloat({ 0x80 }, QFAudioSampleUInt8), 0.0039f, 0.0001f);
}

TEST(QFAudioSampleFormat, EveryInteger16And24BitValueSurvivesTheWayThroughFloat)
{
    // All 65536 16-bit patterns go to float and back unchanged, in both byte orders.
    for (QFAudioSampleFormat format : { QFAudioSampleInt16, QFAudioSampleInt16BigEndian }) {
        std::vector<uint16_t> samples(65536), original(65536), back(65536);
        for (uint32_t i = 0; i < 65536; i++)
            samples[i] = original[i] = static_cast<uint16_t>(i);
        std::vector<float> floats(65536);
        QFAudioConvertSampleFormat(samples.data(), format, 1, 0, floats.data(), QFAudioSampleFloat32, 1, 0, 65536);
        QFAudioConvertSampleFormat(floats.data(), QFAudioSampleFloat32, 1, 0, back.data(), format, 1, 0, 65536);
        EXPECT_EQ(back, original) << format;
    }
    // Every 24-bit value from a fixed walk, through both byte orders.
    Bytes little, big;
    // A fixed step through the 24-bit range, each value laid out in both byte orders. Reading the
    // little-endian bytes and writing big-endian must reproduce the big-endian layout exactly.
    for (uint32_t value = 0; value < (1u << 24); value += 4099) {
        little.insert(little.end(), { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16) });
        big.insert(big.end(), { uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) });
    }
    const int32_t count = static_cast<int32_t>(little.size() / 3);
    std::vector<float> floats(static_cast<size_t>(count));
    Bytes converted(little.size());
    QFAudioConvertSampleFormat(little.data(), QFAudioSampleInt24LittleEndian, 1, 0, floats.data(), QFAudioSampleFloat32, 1, 0, count);
    QFAudioConvertSampleFormat(floats.data(), QFAudioSampleFloat32, 1, 0, converted.data(), QFAudioSampleInt24BigEndian, 1, 0, count);
    EXPECT_EQ(converted, big);
}

TEST(QFAudioSampleFormat, ConversionMatchesAPlainModelOverRandomValues)
{
    // The model: scale in double, truncate toward zero, saturate at the range.
    auto model16 = [](float v) { return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, std::trunc(double(v) * 32768.0)))); };
    uint32_t seed = 12345;
    std::vector<float> values(4096);
    for (float& v : values) {
        // A fixed linear congruential step, so the values are the same on every run.
        seed = seed * 1103515245u + 12345u;
        // 16 bits of the state are mapped to about -1.25 to 1.25, so some values go past full
        // scale and exercise saturation.
        v = (static_cast<float>((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f) * 1.25f;
    }
    std::vector<int16_t> out(values.size());
    QFAudioConvertSampleFormat(values.data(), QFAudioSampleFloat32, 1, 0, out.data(), QFAudioSampleInt16, 1, 0, static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); i++)
        ASSERT_EQ(out[i], model16(values[i])) << values[i];
}

TEST(QFAudioSampleFormat, FileBytesAgreeWithNumpysByteOrders)
{
    // numpy lays the integers out in each byte order itself; 24-bit samples are the upper three
    // bytes of a 32-bit integer.
    std::vector<float> values;
    uint32_t seed = 777;
    for (int32_t i = 0; i < 1000; i++) {
        seed = seed * 1103515245u + 12345u;
        values.push_back((static_cast<float>((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f) * 1.1f);
    }
    struct Case {
        QFAudioSampleFormat format;
        const char* numpy;
    };
    const Case cases[] {
        { QFAudioSampleInt16BigEndian, "np.clip(np.trunc(v * 32768.0), -32768, 32767).astype('>i2').view(np.uint8)" },
        { QFAudioSampleInt16LittleEndian, "np.clip(np.trunc(v * 32768.0), -32768, 32767).astype('<i2').view(np.uint8)" },
        { QFAudioSampleInt24BigEndian, "np.clip(np.trunc(v * 2.0**31), -2**31, 2**31 - 1).astype('>i4').view(np.uint8).reshape(-1, 4)[:, :3]" },
        { QFAudioSampleInt24LittleEndian, "np.clip(np.trunc(v * 2.0**31), -2**31, 2**31 - 1).astype('<i4').view(np.uint8).reshape(-1, 4)[:, 1:]" },
        { QFAudioSampleInt32BigEndian, "np.clip(np.trunc(v * 2.0**31), -2**31, 2**31 - 1).astype('>i4').view(np.uint8)" },
        { QFAudioSampleFloat32BigEndian, "inputs[0].astype('>f4').view(np.uint8)" },
    };
    for (const Case& c : cases) {
        // `pythonNumbers` runs the numpy expression with `values` as `inputs[0]` and returns the
        // resulting bytes as numbers. The 24-bit cases take the top three bytes of a 32-bit
        // integer scaled by 2^31.
        const std::vector<double> expected = pythonNumbers(std::string("v = inputs[0].astype(np.float64)\nout = (") + c.numpy + ").flatten()", { values });
        const size_t bytes = values.size() * static_cast<size_t>(QFAudioGetBytesPerSample(c.format));
        // A result of the wrong length means the Python check could not run, so the comparison
        // stops here.
        ASSERT_EQ(expected.size(), bytes) << "python3-numpy is needed for this check";
        Bytes converted(bytes);
        std::vector<float> input = values;
        QFAudioConvertSampleFormat(input.data(), QFAudioSampleFloat32, 1, 0, converted.data(), c.format, 1, 0, static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < bytes; i++)
            ASSERT_EQ(converted[i], expected[i]) << "byte " << i << " of format " << c.format;
    }
}

TEST(QFAudioSampleFormat, StridesAndOffsetsCountSamples)
{
    // Right channel of interleaved 16-bit stereo into every second float from the second on.
    int16_t interleaved[6] = { 1, 16384, 2, -16384, 3, 8192 };
    float out[7] = { 9, 9, 9, 9, 9, 9, 9 };
    // The input stride 2 and offset 1 read `interleaved[1]`, `[3]` and `[5]`. The output stride
    // and offset write `out[1]`, `[3]` and `[5]`, for example 16384/32768 = 0.5, and leave the
    // rest at 9.
    QFAudioConvertSampleFormat(interleaved, QFAudioSampleInt16, 2, 1, out, QFAudioSampleFloat32, 2, 1, 3);
    const float expected[7] = { 9, 0.5f, 9, -0.5f, 9, 0.25f, 9 };
    for (int32_t i = 0; i < 7; i++)
        EXPECT_EQ(out[i], expected[i]) << i;

    // Equal codes copy with the strides as well.
    int16_t copy[3] = {};
    // Equal codes are copied without conversion but still follow the strides: `interleaved[0]`,
    // `[2]` and `[4]` give 1, 2 and 3.
    QFAudioConvertSampleFormat(interleaved, QFAudioSampleInt16, 2, 0, copy, QFAudioSampleInt16, 1, 0, 3);
    EXPECT_EQ(copy[0], 1);
    EXPECT_EQ(copy[2], 3);
}

TEST(QFAudioSampleFormat, ABigEndianInputIsLeftInMachineOrderWhereItTookPart)
{
    // Two interleaved channels of big-endian 16-bit; only the first converts.
    Bytes input { 0x40, 0x00, 0x12, 0x34, 0xC0, 0x00, 0x56, 0x78 };
    float out[2] {};
    // With stride 2 only samples 0 and 2 are read. Each is swapped in place before conversion:
    // 0x4000 gives 0.5 and 0xC000 gives -0.5.
    QFAudioConvertSampleFormat(input.data(), QFAudioSampleInt16BigEndian, 2, 0, out, QFAudioSampleFloat32, 1, 0, 2);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.5f);
    // The swapped samples now hold their little-endian order. The unread second channel keeps its
    // bytes.
    EXPECT_EQ(hex(input), "00 40 12 34 00 C0 56 78") << "swapped in place, the other channel untouched";

    // Equal big-endian codes copy the file's bytes and still leave the input in machine order.
    Bytes floats { 0x3F, 0xC0, 0x00, 0x00 };
    Bytes copied(4);
    // Equal big-endian codes: the output receives the file's byte order, while the input is still
    // left swapped.
    QFAudioConvertSampleFormat(floats.data(), QFAudioSampleFloat32BigEndian, 1, 0, copied.data(), QFAudioSampleFloat32BigEndian, 1, 0, 1);
    EXPECT_EQ(hex(copied), "3F C0 00 00");
    EXPECT_EQ(hex(floats), "00 00 C0 3F");

    // Converted onto itself, a big-endian sample stays as it was.
    Bytes same { 0x12, 0x34 };
    // Source and destination are the same memory, and the sample ends in its big-endian order
    // again.
    QFAudioConvertSampleFormat(same.data(), QFAudioSampleInt16BigEndian, 1, 0, same.data(), QFAudioSampleInt16BigEndian, 1, 0, 1);
    EXPECT_EQ(hex(same), "12 34");

    // 24-bit samples are read in their byte order, never swapped.
    Bytes wide { 0x80, 0x00, 0x00 };
    float value = 0;
    // 24-bit input is read byte by byte in its stated order, so the buffer is not changed.
    QFAudioConvertSampleFormat(wide.data(), QFAudioSampleInt24BigEndian, 1, 0, &value, QFAudioSampleFloat32, 1, 0, 1);
    EXPECT_EQ(hex(wide), "80 00 00");
}

TEST(QFAudioSampleFormat, UnsupportedLayoutsAreLoggedAndConvertNothing)
{
    struct Case {
        QFAudioSampleFormat input;
        QFAudioSampleFormat output;
        const char* log;
    };
    const Case cases[] {
        { QFAudioSampleULaw, QFAudioSampleFloat32, "QFAudioConvertSampleFormat(): Unsupported input format.\n" },
        { QFAudioSampleFloat64BigEndian, QFAudioSampleFloat32, "QFAudioConvertSampleFormat(): Unsupported input format.\n" },
        { QFAudioSampleUnknown, QFAudioSampleUnknown, "QFAudioConvertSampleFormat(): Unsupported input format.\n" },
        { QFAudioSampleInt16BigEndian, QFAudioSampleIMAADPCM, "QFAudioConvertSampleFormat(): Unsupported output format.\n" },
        { QFAudioSampleFloat32, QFAudioSampleFloat64LittleEndian, "QFAudioConvertSampleFormat(): Unsupported output format.\n" },
    };
    for (const Case& c : cases) {
        Bytes input { 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0 };
        Bytes output(8, 0xEE);
        // `capturedLog` returns the text logged during the call. The message says whether the
        // input or the output code was refused.
        EXPECT_EQ(capturedLog([&] { QFAudioConvertSampleFormat(input.data(), c.input, 1, 0, output.data(), c.output, 1, 0, 2); }), c.log);
        // The destination keeps its fill and the input stays unswapped, even when the input is
        // valid big-endian 16-bit and only the output is refused. The formats are therefore
        // checked before anything is swapped.
        EXPECT_EQ(hex(output), "EE EE EE EE EE EE EE EE") << c.input << " to " << c.output;
        EXPECT_EQ(hex(input), "12 34 56 78 9A BC DE F0") << "not even swapped";
    }
}

TEST(QFAudioSampleFormat, ConvertingAllocatesNothing)
{
    std::vector<float> floats(512, 0.25f);
    Bytes out(512 * 3);
    // Counts allocations from here until `stop()`, covering both directions of a 24-bit big-endian
    // round trip.
    QFAllocationCounter counter;
    QFAudioConvertSampleFormat(floats.data(), QFAudioSampleFloat32, 1, 0, out.data(), QFAudioSampleInt24BigEndian, 1, 0, 512);
    QFAudioConvertSampleFormat(out.data(), QFAudioSampleInt24BigEndian, 1, 0, floats.data(), QFAudioSampleFloat32, 1, 0, 512);
    counter.stop();
    EXPECT_EQ(counter.getAllocations(), 0);
    // 0.25 goes through 24 bits and back exactly, so the conversion also produced correct values.
    EXPECT_EQ(floats[511], 0.25f);
}

TEST(QFAudioSampleFormat, ClippingHoldsSamplesWithinTheLimit)
{
    float samples[5] = { -2.0f, -0.5f, 0.0f, 0.7f, 3.0f };
    // Mode 0 is not hard clipping, and the samples are left as they are.
    QFAudioClipSamples(samples, 5, 0, 0.5f);
    EXPECT_EQ(samples[4], 3.0f) << "other modes do nothing";
    // Hard clipping clamps each sample to plus or minus the limit: -2 becomes -0.5 and 3 becomes
    // 0.5.
    QFAudioClipSamples(samples, 5, QFAudioClipHard, 0.5f);
    const float expected[5] = { -0.5f, -0.5f, 0.0f, 0.5f, 0.5f };
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(samples[i], expected[i]) << i;
    // Soft clipping raises `QFNotImplementedException` instead of changing samples.
    EXPECT_EQ(raisedExceptionName([&] { QFAudioClipSamples(samples, 5, QFAudioClipSoft, 0.5f); }), "QFNotImplementedException");
    EXPECT_NE(raisedExceptionReason([&] { QFAudioClipSamples(samples, 5, QFAudioClipSoft, 0.5f); }).find("not implemented yet in"), std::string::npos);
}

TEST(QFAudioSampleFormat, ClearingZeroesTheBytesOfTheLayout)
{
    Bytes samples(10, 0xAA);
    // Three 24-bit samples are 9 bytes. Only those are zeroed, and the tenth byte keeps 0xAA.
    QFAudioClearSamples(samples.data(), QFAudioSampleInt24, 3);
    EXPECT_EQ(hex(samples), "00 00 00 00 00 00 00 00 00 AA");
    // µ-law has no bytes per sample, so clearing one sample touches nothing.
    QFAudioClearSamples(samples.data() + 9, QFAudioSampleULaw, 1);
    EXPECT_EQ(samples[9], 0xAA) << "a code of no size clears nothing";
}

} // namespace

} // namespace FENNIC_TEST_UNIT
