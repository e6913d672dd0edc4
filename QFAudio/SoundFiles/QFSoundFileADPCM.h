#pragma once

#include <cstdint>
#include <span>

// The two ADPCM block codecs WAVE files carry, as free functions over one block: header checks
// first, then decoding into interleaved 16-bit frames. Plain functions without state; safe on
// any thread.

/** The coefficient pairs a Microsoft ADPCM file may hold. */
inline constexpr int32_t kQFMicrosoftADPCMMaximumCoefficients = 255;
/** Microsoft ADPCM's own seven pairs come first in every file; fewer are refused. */
inline constexpr int32_t kQFMicrosoftADPCMMinimumCoefficients = 7;

/** A Microsoft ADPCM layout as its "fmt " chunk gives it. */
struct QFMicrosoftADPCMFormat {
    int32_t channels = 0;
    int32_t samplesPerBlock = 0;
    int32_t blockSize = 0;
    int32_t coefficientCount = 0;
    int32_t coefficients[kQFMicrosoftADPCMMaximumCoefficients][2] {};
};

/** Whether a block of the layout holds its header and the nibbles of all its frames: 1 or 2
 *  channels, at least 2 frames, a coefficient count of 7 to 255. */
bool QFMicrosoftADPCMIsConsistent(const QFMicrosoftADPCMFormat& format);

/** Decodes one block into samplesPerBlock x channels interleaved values. False, with nothing
 *  decoded, for a block shorter than its size, too few frames, or a predictor index at or past
 *  the coefficient count. The layout must be consistent. */
bool QFDecodeMicrosoftADPCMBlock(std::span<const uint8_t> block, const QFMicrosoftADPCMFormat& format, std::span<int16_t> frames);

/** Whether a block of blockSize bytes holds the header and the nibbles of samplesPerBlock frames
 *  for 1 or 2 channels. */
bool QFIMAADPCMIsConsistent(int32_t channels, int32_t samplesPerBlock, int32_t blockSize);

/** What decoding an IMA ADPCM block found. */
enum class QFIMAADPCMBlockResult {
    decoded,
    /** Decoded, but a header's reserved byte was not 0: the stream may have lost its place. */
    decodedOutOfSync,
    /** The block or the output is too short for the layout; nothing decoded. */
    refused,
};

/** Decodes one block into samplesPerBlock x channels interleaved values; the layout must be consistent. */
QFIMAADPCMBlockResult QFDecodeIMAADPCMBlock(std::span<const uint8_t> block, int32_t channels, int32_t samplesPerBlock,
                                            std::span<int16_t> frames);
