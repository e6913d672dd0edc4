/*
 * Exercises the shared bzip2 compressor through the QFCompressor interface. It covers lookup by
 * class name, round trips of repetitive and random data, and data that is already compressed or
 * never was being returned as a copy. It also checks that truncated or damaged streams are
 * refused, and that streams pass both ways with the external bzip2 command. The helpers convert
 * between std::string and QFData so byte contents compare directly, and runFilter pipes bytes
 * through a shell command via files in a scratch folder.
 */
#include "QFFoundation/Archiving/QFBzip2Compressor.h"

#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Platform/QFFileTestSupport.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

std::string stringOf(QFData* data)
{
    // Locks the buffer while reading and copies exactly getLength() bytes, so embedded zero bytes
    // survive and the string stays valid after unlocking.
    data->lockBytes();
    std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlockBytes();
    return bytes;
}

QFData* dataOf(const std::string& bytes)
{
    // The length is narrowed to int32_t; the largest input here, repeatedWord plus 300000 random
    // bytes, is 1000000 bytes and fits easily.
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

QFCompressor* bzip2()
{
    // Each call answers the same shared instance, which the class-name lookup in the first test
    // must also return.
    return QFBzip2Compressor::getSharedCompressor();
}

std::string repeatedWord()
{
    std::string text;
    // 100000 copies of a 7-character word give 700000 bytes of highly repetitive text.
    for (int32_t i = 0; i < 100000; i++)
        text += "melody ";
    return text;
}

// Runs the command with the input on its standard input and answers its standard output.
std::string runFilter(const std::string& command, const std::string& input, const QFScratchFolder& folder)
{
    writeWholeFile(folder / "input", input);
    // Paths are single-quoted so a folder path with spaces stays one shell word; a non-zero exit
    // status fails the test, but the output file is still read.
    const std::string full = command + " < '" + folder / "input" + "' > '" + folder / "output" + "'";
    EXPECT_EQ(std::system(full.c_str()), 0) << full;
    return readWholeFile(folder / "output");
}

} // namespace

TEST(QFBzip2Compressor, IsSharedAndFoundByItsClassName)
{
    QFCompressor* compressor = bzip2();
    ASSERT_NE(compressor, nullptr);
    EXPECT_EQ(QFCompressor::getCompressorWithClassname(QFSTR("QFBzip2Compressor")), compressor);
    EXPECT_EQ(QFCompressor::getCompressorWithClassname(nullptr), nullptr);
    // A class that is not a compressor is not made one.
    EXPECT_EQ(QFCompressor::getCompressorWithClassname(QFSTR("QFList")), nullptr);
    // Any message the failed lookup of an unknown class logs is captured, while the null answer is
    // checked.
    capturedLog([] { EXPECT_EQ(QFCompressor::getCompressorWithClassname(QFSTR("NoSuchClass")), nullptr); });
}

TEST(QFBzip2Compressor, TheBaseCompressorImplementsNothing)
{
    auto* base = QFAutorelease(QFNew<QFCompressor>());
    EXPECT_EQ(raisedExceptionName([&] { base->compressData(dataOf("x")); }), "QFNotImplementedException");
    EXPECT_EQ(raisedExceptionName([&] { base->decompressData(dataOf("x")); }), "QFNotImplementedException");
}

TEST(QFBzip2Compressor, ARepeatedWordCompressesToAStreamOfBlockSize5AndBack)
{
    const std::string text = repeatedWord();
    QFData* packed = bzip2()->compressData(dataOf(text));
    ASSERT_NE(packed, nullptr);
    const std::string bytes = stringOf(packed);
    // A bzip2 stream starts with "BZh" and a block-size digit; this compressor is expected to
    // write 5.
    EXPECT_EQ(bytes.substr(0, 4), "BZh5");
    // 700000 input bytes must pack into fewer than 7000.
    EXPECT_LT(bytes.size(), text.size() / 100);
    // The output is many times the input's length: collected over several passes.
    QFData* unpacked = bzip2()->decompressData(packed);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(stringOf(unpacked), text);
}

TEST(QFBzip2Compressor, DataAlreadyCompressedOrNeverCompressedPassesThroughAsACopy)
{
    QFData* signed_ = dataOf("BZh is how it starts");
    QFData* copy = bzip2()->compressData(signed_);
    // A new object comes back even when its bytes are left unchanged.
    EXPECT_NE(copy, signed_);
    EXPECT_EQ(stringOf(copy), "BZh is how it starts");
    QFData* plain = dataOf("plain bytes");
    QFData* same = bzip2()->decompressData(plain);
    EXPECT_NE(same, plain);
    EXPECT_EQ(stringOf(same), "plain bytes");
    // Null input is rejected by an assertion rather than answered with null.
    EXPECT_EQ(raisedExceptionName([] { bzip2()->compressData(nullptr); }), "QFAssertionException");
}

TEST(QFBzip2Compressor, IncompressibleDataStillMakesACompleteStream)
{
    // Sizes 0 and 1 give the smallest streams; 700000 random bytes exceed one 500000-byte block at
    // level 5, so the stream needs more than one block.
    for (size_t size : { size_t(0), size_t(1), size_t(4096), size_t(700000) }) {
        const std::string noise = randomBytes(size, 17);
        QFData* packed = bzip2()->compressData(dataOf(noise));
        ASSERT_NE(packed, nullptr) << size;
        // For sizes 0 and 1, size / 2 is 0, so this only demands a non-empty stream; for 4096 the
        // packed form must exceed 2048 bytes.
        EXPECT_GT(static_cast<size_t>(packed->getLength()), size / 2) << size;
        QFData* unpacked = bzip2()->decompressData(packed);
        ASSERT_NE(unpacked, nullptr) << size;
        EXPECT_EQ(stringOf(unpacked), noise) << size;
    }
}

TEST(QFBzip2Compressor, ATruncatedOrDamagedStreamEndsWithAnErrorInsteadOfLooping)
{
    const std::string packed = stringOf(bzip2()->compressData(dataOf(repeatedWord())));
    // Length 3 cuts into the four-byte header, 4 leaves the header alone, and the rest end
    // mid-stream; each must give null.
    for (size_t length : { size_t(3), size_t(4), size_t(10), packed.size() / 2, packed.size() - 1 }) {
        // Starting from a non-null sentinel proves the null comes from decompressData rather than
        // the lambda never assigning.
        QFData* result = reinterpret_cast<QFData*>(1);
        capturedLog([&] { result = bzip2()->decompressData(dataOf(packed.substr(0, length))); });
        EXPECT_EQ(result, nullptr) << length;
    }
    std::string damaged = packed;
    // Flipping four bits of a middle byte keeps the length but spoils the content.
    damaged[damaged.size() / 2] ^= 0x55;
    QFData* result = reinterpret_cast<QFData*>(1);
    capturedLog([&] { result = bzip2()->decompressData(dataOf(damaged)); });
    EXPECT_EQ(result, nullptr);
}

TEST(QFBzip2Compressor, TheBzip2ToolReadsOurStreamsAndWeReadItsStreams)
{
    QFScratchFolder folder;
    // Repetitive text followed by 300000 random bytes mixes compressible and incompressible input.
    const std::string text = repeatedWord() + randomBytes(300000, 5);
    const std::string ours = stringOf(bzip2()->compressData(dataOf(text)));
    // Needs a bzip2 command on the shell's search path.
    EXPECT_EQ(runFilter("bzip2 -dc", ours, folder), text);
    // Levels -1 and -9 write block-size digits other than 5, so the decoder must accept any level.
    for (const char* level : { "-1", "-9" }) {
        const std::string theirs = runFilter(std::string("bzip2 -c ") + level, text, folder);
        QFData* unpacked = bzip2()->decompressData(dataOf(theirs));
        ASSERT_NE(unpacked, nullptr) << level;
        EXPECT_EQ(stringOf(unpacked), text) << level;
    }
}

} // namespace FENNIC_TEST_UNIT
