/*
 * Checks the SND header reader against files built in memory: a 28-byte header made of the .snd
 * tag, five big-endian 32-bit fields and four spaces, then the data. snd() sets the data size,
 * encoding, channel count, number of data bytes and data offset. Each test reads the result and
 * checks the sample format, frame count and data offset. For headers that must be refused, the
 * test checks the name of the exception raised instead.
 */
#include "QFAudio/SoundFiles/QFSoundFileSNDHeader.h"

#include "QFFoundation/QFTestSupport.h"
#include "QFSoundFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

std::vector<uint8_t> snd(uint32_t dataSize, uint32_t encoding, uint32_t channels, size_t bytes, uint32_t offset = 28)
{
    QFByteBuilder b;
    b.bigEndian = true;
    // 4 + 5 × 4 + 4 = 28 bytes of header, which is why the default data offset is 28.
    b.text(".snd").u32(offset).u32(dataSize).u32(encoding).u32(44100).u32(channels).text("    ").zeros(bytes);
    return b.bytes;
}

TEST(QFSoundFileSNDHeader, LinearFilesGiveTheirFormatAndLength)
{
    struct Case {
        uint32_t dataSize;
        uint32_t encoding;
        uint32_t channels;
        size_t bytes;
        int32_t sampleFormat;
        int32_t frames;
    };
    // Frames are data bytes divided by bytes per frame: 1000 / (2 bytes × 2 channels) = 250, and
    // for 3-byte mono, 99 / 3 = 33.
    const Case cases[] {
        { 1000, 3, 2, 1000, 0, 250 },
        { 1000, 2, 1, 1000, 67, 1000 },
        { 0xFFFFFFFF, 3, 1, 300, 0, 150 }, // open-ended: to the end of the file
        { 99, 4, 1, 99, 1, 33 },
        { 1000, 5, 2, 1000, 2, 125 },
        { 1000, 6, 2, 1000, 3, 125 }, // float
    };
    for (const Case& c : cases) {
        QFSoundFileSNDHeader header;
        ASSERT_TRUE(header.read(openBytes(snd(c.dataSize, c.encoding, c.channels, c.bytes)), "a.au"));
        EXPECT_EQ(header.getSampleFormat(), c.sampleFormat);
        EXPECT_EQ(header.getSampleCount(), c.frames);
        EXPECT_EQ(header.dataOffset, 28);
    }
    const std::string path = soxFixture("-r 22050 -c 2 -b 16 -e signed", "sox.au");
    QFSoundFileSNDHeader header;
    ASSERT_TRUE(header.read(openFileAtPath(path), path.c_str()));
    EXPECT_EQ(header.sampleRate, 22050);
    EXPECT_EQ(header.getSampleCount(), 22050 / 4);
}

TEST(QFSoundFileSNDHeader, DataPastTheEndIsCutWithALogLine)
{
    QFSoundFileSNDHeader header;
    // The header claims 1400 bytes but only 1000 follow, so the count is cut to 1000 / 4 = 250
    // frames and a line is logged.
    const std::string log = capturedLog([&] { EXPECT_TRUE(header.read(openBytes(snd(1400, 3, 2, 1000)), "cut.au")); });
    EXPECT_NE(log.find("SND: File 'cut.au' seems to be damaged. dataSize only 1000 expected 1400"), std::string::npos) << log;
    EXPECT_EQ(header.getSampleCount(), 250);
}

TEST(QFSoundFileSNDHeader, HostileHeadersAreRefusedByName)
{
    const std::string notSupported = "QFSoundFileFormatNotSupportedException";
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string exception;
    };
    std::vector<uint8_t> cut = snd(0, 3, 1, 0);
    // Cutting the file to 20 bytes ends it inside the header, which is raised as unreadable rather
    // than unsupported.
    cut.resize(20);
    const Case cases[] {
        { "u-law", snd(100, 1, 1, 100), notSupported },
        { "64-bit float", snd(800, 7, 1, 800), notSupported },
        { "no channels", snd(100, 3, 0, 100), notSupported },
        { "256 channels", snd(100, 3, 256, 100), notSupported },
        { "a data offset inside the header", snd(100, 3, 1, 100, 8), notSupported },
        { "a negative data offset", snd(100, 3, 1, 100, 0x80000000), notSupported },
        { "another format", QFByteBuilder().text("RIFF").u32(4).text("WAVE").bytes, notSupported },
        { "three bytes", QFByteBuilder().text(".sn").bytes, notSupported },
        { "a header of 20 bytes", cut, "QFSoundFileCannotReadFileException" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(raisedExceptionName([&] {
                      QFSoundFileSNDHeader header;
                      header.read(openBytes(c.file), "hostile.au");
                  }),
                  c.exception)
            << c.what;
}

} // namespace

} // namespace FENNIC_TEST_UNIT
