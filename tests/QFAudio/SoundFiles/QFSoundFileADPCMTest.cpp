/*
 * Checks the IMA and Microsoft ADPCM block decoders. Whole files made by sox are decoded block by
 * block and must match sox's own decoding sample for sample. Hand-built blocks check the header
 * samples, the clamping of steps and samples, and the lost-sync result. Blocks whose sizes do not
 * agree with their format must be refused.
 */
#include "QFAudio/SoundFiles/QFSoundFileADPCM.h"

#include "QFAudio/SoundFiles/QFSoundFileWAVEHeader.h"
#include "QFSoundFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Every block of a sox-made ADPCM file, decoded, against sox's own decoding of the file.
void expectBlocksDecodeAsSoxDoes(const std::string& arguments, const std::string& name)
{
    const std::string path = soxFixture(arguments, name, 0.5);
    // An empty path means the fixture could not be made, and the test fails instead of skipping.
    ASSERT_FALSE(path.empty());
    QFSoundFileWAVEHeader header;
    ASSERT_TRUE(header.read(openFileAtPath(path), path.c_str()));
    const std::vector<uint8_t> file = fileBytes(path);
    const std::vector<int16_t> expected = soxDecode16(path);
    ASSERT_FALSE(expected.empty());
    const int32_t channels = header.channels;
    const int32_t blockSize = header.getBlockSize();
    const int32_t framesPerBlock = header.getFramesPerBlock();
    std::vector<int16_t> decoded;
    std::vector<int16_t> frames(static_cast<size_t>(framesPerBlock * channels));
    // Only whole blocks inside the data chunk are decoded; a partial tail block is skipped.
    for (int32_t offset = header.dataOffset; offset + blockSize <= header.dataOffset + header.dataSize; offset += blockSize) {
        std::span<const uint8_t> block(file.data() + offset, static_cast<size_t>(blockSize));
        if (header.formatTag == QFSoundFileWAVEMicrosoftADPCM)
            ASSERT_TRUE(QFDecodeMicrosoftADPCMBlock(block, header.microsoftADPCM, frames));
        else
            ASSERT_EQ(QFDecodeIMAADPCMBlock(block, channels, framesPerBlock, frames), QFIMAADPCMBlockResult::decoded);
        decoded.insert(decoded.end(), frames.begin(), frames.end());
    }
    ASSERT_GE(decoded.size(), expected.size());
    // The last block may decode more frames than sox reports, so the result is trimmed to sox's
    // length before comparing.
    decoded.resize(expected.size());
    EXPECT_EQ(decoded, expected) << name;
}

TEST(QFSoundFileADPCM, ImaBlocksDecodeAsSoxDecodesThem)
{
    expectBlocksDecodeAsSoxDoes("-r 44100 -c 2 -e ima-adpcm", "ima2.wav");
    expectBlocksDecodeAsSoxDoes("-r 22050 -c 1 -e ima-adpcm", "ima1.wav");
}

TEST(QFSoundFileADPCM, MicrosoftBlocksDecodeAsSoxDecodesThem)
{
    expectBlocksDecodeAsSoxDoes("-r 44100 -c 2 -e ms-adpcm", "ms2.wav");
    expectBlocksDecodeAsSoxDoes("-r 22050 -c 1 -e ms-adpcm", "ms1.wav");
}

QFMicrosoftADPCMFormat monoFormat(int32_t samplesPerBlock, int32_t blockSize)
{
    QFMicrosoftADPCMFormat format;
    format.channels = 1;
    format.samplesPerBlock = samplesPerBlock;
    format.blockSize = blockSize;
    format.coefficientCount = 7;
    // Seven predictor pairs, chosen per block by the block's first header byte.
    const int32_t pairs[7][2] { { 256, 0 }, { 512, -256 }, { 0, 0 }, { 192, 64 }, { 240, 0 }, { 460, -208 }, { 392, -232 } };
    for (int32_t i = 0; i < 7; i++) {
        format.coefficients[i][0] = pairs[i][0];
        format.coefficients[i][1] = pairs[i][1];
    }
    return format;
}

TEST(QFSoundFileADPCM, MicrosoftBlocksStartWithTheirTwoHeaderSamples)
{
    // Predictor 0 (256, 0), delta 16, sample 1 = 1000, sample 2 = -1000, then nibbles 1 and 0xF.
    const std::vector<uint8_t> block { 0, 16, 0, 0xE8, 0x03, 0x18, 0xFC, 0x1F };
    std::vector<int16_t> frames(4);
    // The expected values show the header's second sample (-1000) coming out first, then the first
    // (1000).
    ASSERT_TRUE(QFDecodeMicrosoftADPCMBlock(block, monoFormat(4, 8), frames));
    // 1000 + 1 x 16; then delta max(16, 230 x 16 / 256) = 16: 1016 - 16.
    EXPECT_EQ(frames, (std::vector<int16_t> { -1000, 1000, 1016, 1000 }));
}

TEST(QFSoundFileADPCM, InconsistentBlocksAreRefusedNotReadPast)
{
    std::vector<int16_t> frames(64);
    const std::vector<uint8_t> block(16, 0);
    std::vector<uint8_t> pastTable = block;
    pastTable[0] = 7; // the eighth pair of a table of seven
    EXPECT_FALSE(QFDecodeMicrosoftADPCMBlock(pastTable, monoFormat(20, 16), frames));
    // The output holds 19 frames, one fewer than samplesPerBlock.
    EXPECT_FALSE(QFDecodeMicrosoftADPCMBlock(block, monoFormat(20, 16), std::span<int16_t>(frames.data(), 19)));
    // The block is one byte shorter than blockSize.
    EXPECT_FALSE(QFDecodeMicrosoftADPCMBlock(std::span<const uint8_t>(block.data(), 15), monoFormat(20, 16), frames));
    EXPECT_FALSE(QFDecodeMicrosoftADPCMBlock(block, monoFormat(21, 16), frames)); // 19 nibbles do not fit 9 bytes
    // The 7 header bytes leave 9 bytes, which is 18 nibbles; with the two header samples that
    // makes exactly 20 frames.
    EXPECT_TRUE(QFDecodeMicrosoftADPCMBlock(block, monoFormat(20, 16), frames));

    // Each channel's 4-byte header leaves 2040 bytes, which is 2040 nibbles per channel; with the
    // header sample that allows 2041 frames, so 2042 is too many.
    EXPECT_FALSE(QFIMAADPCMIsConsistent(2, 2042, 2048));
    EXPECT_TRUE(QFIMAADPCMIsConsistent(2, 2041, 2048));
    // A zero block size is refused.
    EXPECT_FALSE(QFIMAADPCMIsConsistent(1, 10, 0));
    // Nine mono frames need 4 header bytes plus 4 data bytes, and 7 bytes fall short.
    EXPECT_EQ(QFDecodeIMAADPCMBlock(std::span<const uint8_t>(block.data(), 7), 1, 9, frames), QFIMAADPCMBlockResult::refused);
    // The output span holds 8 frames where 9 are needed.
    EXPECT_EQ(QFDecodeIMAADPCMBlock(block, 1, 9, std::span<int16_t>(frames.data(), 8)), QFIMAADPCMBlockResult::refused);
}

TEST(QFSoundFileADPCM, ImaHeadersClampTheirStepAndReportLostSync)
{
    // Predictor 100, step index 200 (read as 88), reserved 1; then nibble 7 (all bits of the step).
    std::vector<uint8_t> block { 100, 0, 200, 1, 0x07, 0, 0, 0 };
    std::vector<int16_t> frames(2);
    // The nonzero reserved byte is what gives the lost-sync result; with it zeroed below, the same
    // block decodes normally.
    EXPECT_EQ(QFDecodeIMAADPCMBlock(block, 1, 2, frames), QFIMAADPCMBlockResult::decodedOutOfSync);
    // 32767/8 + 32767/4 + 32767/2 + 32767 = 4095 + 8191 + 16383 + 32767, clamped.
    EXPECT_EQ(frames, (std::vector<int16_t> { 100, 32767 }));
    block[3] = 0;
    block[4] = 0x0F; // the same, negated
    // A nibble of 0x0F is 7 with the sign bit set, so the sum is subtracted and clamped at -32768.
    EXPECT_EQ(QFDecodeIMAADPCMBlock(block, 1, 2, frames), QFIMAADPCMBlockResult::decoded);
    EXPECT_EQ(frames, (std::vector<int16_t> { 100, -32768 }));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
