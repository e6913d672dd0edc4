/*
 * Decodes one block of Microsoft ADPCM or IMA ADPCM into interleaved 16-bit frames, with a
 * consistency check for each layout. The check and the decoder share the same byte-count formula,
 * so a block that passes the check is always long enough for the decoder's reads. Each decoder
 * validates its input before it writes any output, keeps its predictor state in local arrays for
 * one or two channels, and returns without side effects.
 */
#include "QFAudio/SoundFiles/QFSoundFileADPCM.h"

#include <algorithm>
#include <array>

namespace {

// One predictor byte and three 16-bit fields per channel; for a mono block that is 7 bytes of
// header before the nibbles.
constexpr int32_t kMicrosoftHeaderPerChannel = 7; // predictor index, delta, sample 1, sample 2
constexpr int32_t kMicrosoftMinimumDelta = 16;
// Indexed by the unsigned 4-bit nibble; the new delta is the old one times the entry divided by
// 256.
constexpr std::array<int32_t, 16> kMicrosoftAdaptation {
    230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230,
};

constexpr int32_t kIMAHeaderPerChannel = 4; // predictor, step index, reserved
// Each group holds 4 bytes per channel, and each byte holds two nibbles, giving 8 frames per
// channel.
constexpr int32_t kIMAGroupBytes = 4;       // per channel: 8 frames
constexpr int32_t kIMAFramesPerGroup = 8;
// The last valid index into kIMASteps; header indices and the adapted index are both held to
// 0..88.
constexpr int32_t kIMALastStep = 88;
constexpr std::array<int32_t, 89> kIMASteps {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,    31,    34,    37,
    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,
    230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,   1060,  1166,
    1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,
    7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};
// Bit 3 of a nibble is the sign bit, so the second half of this table repeats the first.
constexpr std::array<int32_t, 16> kIMAIndexSteps { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

int16_t clampSample(int32_t value)
{
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// Combines two bytes low first; the cast to int16_t makes values of 0x8000 and above negative.
int16_t littleEndianShort(const uint8_t* bytes)
{
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

bool isMonoOrStereo(int32_t channels)
{
    return channels == 1 || channels == 2;
}

// The first two frames come from the header, and the rest cost one nibble per channel, rounded up
// to whole bytes. For example, mono with 1012 samples per block needs 7 + (1010 + 1) / 2 = 512
// bytes.
int64_t microsoftBytesNeeded(const QFMicrosoftADPCMFormat& format)
{
    const int64_t nibbles = static_cast<int64_t>(format.samplesPerBlock - 2) * format.channels;
    return static_cast<int64_t>(kMicrosoftHeaderPerChannel) * format.channels + (nibbles + 1) / 2;
}

// The header carries frame 0, and the remaining frames are rounded up to whole groups of 8. For
// example, mono with 1017 samples per block needs 4 + 127 * 4 = 512 bytes.
int64_t imaBytesNeeded(int32_t channels, int32_t samplesPerBlock)
{
    const int64_t groups = (static_cast<int64_t>(samplesPerBlock) - 1 + kIMAFramesPerGroup - 1) / kIMAFramesPerGroup;
    return static_cast<int64_t>(channels) * (kIMAHeaderPerChannel + groups * kIMAGroupBytes);
}

} // namespace

bool QFMicrosoftADPCMIsConsistent(const QFMicrosoftADPCMFormat& format)
{
    return isMonoOrStereo(format.channels) && format.samplesPerBlock >= 2 && format.coefficientCount >= kQFMicrosoftADPCMMinimumCoefficients
        && format.coefficientCount <= kQFMicrosoftADPCMMaximumCoefficients && microsoftBytesNeeded(format) <= format.blockSize;
}

// All size checks run before anything is written, so a refused block leaves `frames` untouched. A
// bad predictor index is found only inside the header loop, after earlier channels have already
// written frames 0 and 1.
bool QFDecodeMicrosoftADPCMBlock(std::span<const uint8_t> block, const QFMicrosoftADPCMFormat& format, std::span<int16_t> frames)
{
    const int32_t channels = format.channels;
    if (!QFMicrosoftADPCMIsConsistent(format) || static_cast<int64_t>(block.size()) < microsoftBytesNeeded(format)
        || static_cast<int64_t>(frames.size()) < static_cast<int64_t>(format.samplesPerBlock) * channels)
        return false;
    int32_t coefficient1[2] {};
    int32_t coefficient2[2] {};
    int32_t delta[2] {};
    int32_t sample1[2] {};
    int32_t sample2[2] {};
    // The header holds each field for all channels in turn.
    const uint8_t* header = block.data();
    for (int32_t c = 0; c < channels; c++) {
        const int32_t predictor = header[c];
        if (predictor >= format.coefficientCount)
            return false;
        coefficient1[c] = format.coefficients[predictor][0];
        coefficient2[c] = format.coefficients[predictor][1];
        delta[c] = littleEndianShort(header + channels + 2 * c);
        sample1[c] = littleEndianShort(header + 3 * channels + 2 * c);
        sample2[c] = littleEndianShort(header + 5 * channels + 2 * c);
        // sample2 is the older sample, so it becomes frame 0 and sample1 becomes frame 1.
        frames[static_cast<size_t>(c)] = static_cast<int16_t>(sample2[c]);
        frames[static_cast<size_t>(channels + c)] = static_cast<int16_t>(sample1[c]);
    }
    const uint8_t* nibbles = header + kMicrosoftHeaderPerChannel * channels;
    const int32_t nibbleCount = (format.samplesPerBlock - 2) * channels;
    // Nibble k belongs to channel k % channels and lands at output index 2 * channels + k, because
    // the nibbles are already in interleaved frame order.
    for (int32_t k = 0; k < nibbleCount; k++) {
        // High nibble first; nibbles alternate between the channels of a frame.
        const int32_t nibble = (k % 2 == 0 ? nibbles[k / 2] >> 4 : nibbles[k / 2]) & 0x0F;
        const int32_t c = k % channels;
        const int32_t signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        // Rounded down, as encoders predict: truncating toward zero drifts from the encoded
        // signal by a step every few samples. Extreme samples and coefficients overflow 32 bits.
        const int64_t predicted = (static_cast<int64_t>(sample1[c]) * coefficient1[c] + static_cast<int64_t>(sample2[c]) * coefficient2[c]) >> 8;
        const int16_t value = clampSample(static_cast<int32_t>(std::clamp<int64_t>(predicted + signedNibble * delta[c], -32768, 32767)));
        // The delta adapts from the unsigned nibble and never drops below 16, so a long run of
        // small nibbles cannot shrink it to zero.
        delta[c] = static_cast<int16_t>(std::max(kMicrosoftMinimumDelta, kMicrosoftAdaptation[static_cast<size_t>(nibble)] * delta[c] / 256));
        sample2[c] = sample1[c];
        sample1[c] = value;
        frames[static_cast<size_t>(2 * channels + k)] = value;
    }
    return true;
}

bool QFIMAADPCMIsConsistent(int32_t channels, int32_t samplesPerBlock, int32_t blockSize)
{
    return isMonoOrStereo(channels) && samplesPerBlock >= 1 && imaBytesNeeded(channels, samplesPerBlock) <= blockSize;
}

// Size checks come first, so a refused block writes nothing. A header step index above 88 is
// clamped rather than refused, and only the reserved byte decides between decoded and
// decodedOutOfSync.
QFIMAADPCMBlockResult QFDecodeIMAADPCMBlock(std::span<const uint8_t> block, int32_t channels, int32_t samplesPerBlock,
                                            std::span<int16_t> frames)
{
    if (!isMonoOrStereo(channels) || samplesPerBlock < 1 || static_cast<int64_t>(block.size()) < imaBytesNeeded(channels, samplesPerBlock)
        || static_cast<int64_t>(frames.size()) < static_cast<int64_t>(samplesPerBlock) * channels)
        return QFIMAADPCMBlockResult::refused;
    bool inSync = true;
    int32_t value[2] {};
    int32_t index[2] {};
    for (int32_t c = 0; c < channels; c++) {
        const uint8_t* header = block.data() + kIMAHeaderPerChannel * c;
        value[c] = littleEndianShort(header);
        index[c] = std::min<int32_t>(header[2], kIMALastStep);
        // A non-zero reserved byte in any channel's header marks the whole block as out of sync.
        inSync = inSync && header[3] == 0;
        frames[static_cast<size_t>(c)] = static_cast<int16_t>(value[c]);
    }
    const uint8_t* data = block.data() + kIMAHeaderPerChannel * channels;
    for (int32_t frame = 1; frame < samplesPerBlock; frame++) {
        const int32_t position = frame - 1; // within the data after the header
        const int32_t group = position / kIMAFramesPerGroup;
        const int32_t within = position % kIMAFramesPerGroup;
        for (int32_t c = 0; c < channels; c++) {
            // Groups interleave the channels, and nibbles inside a byte go low then high. For
            // example, stereo frame 10 has position 9, group 1 and within 1, so channel 1 reads
            // byte (1 * 2 + 1) * 4 + 0 = 12, high nibble.
            const uint8_t byte = data[(group * channels + c) * kIMAGroupBytes + within / 2];
            const int32_t nibble = within % 2 == 0 ? byte & 0x0F : byte >> 4;
            const int32_t step = kIMASteps[static_cast<size_t>(index[c])];
            // The difference is the step times (bits + 0.5) / 4, built from shifts. For example,
            // with step 16 and nibble 3 it is 2 + 4 + 8 = 14.
            int32_t difference = step >> 3;
            if (nibble & 1)
                difference += step >> 2;
            if (nibble & 2)
                difference += step >> 1;
            if (nibble & 4)
                difference += step;
            if (nibble & 8)
                difference = -difference;
            value[c] = clampSample(value[c] + difference);
            index[c] = std::clamp(index[c] + kIMAIndexSteps[static_cast<size_t>(nibble)], 0, kIMALastStep);
            frames[static_cast<size_t>(frame * channels + c)] = static_cast<int16_t>(value[c]);
        }
    }
    return inSync ? QFIMAADPCMBlockResult::decoded : QFIMAADPCMBlockResult::decodedOutOfSync;
}
