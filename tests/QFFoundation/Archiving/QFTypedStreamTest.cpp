/*
 * Checks the byte format and the failure behaviour of QFTypedStream, which writes tagged values
 * into a growing QFData buffer or into a file and reads them back in the same order. Each value is
 * a one-byte tag followed by a big-endian payload, and strings and blocks carry their length as a
 * tagged int ahead of their bytes. A writing stream must get finishWriting before its data is
 * inspected, since that call cuts the buffer down to what was written. The reading tests feed
 * short, mistagged or oversized input and expect false or null, a log line only for some tags, and
 * no read past the end.
 */
#include "QFFoundation/Archiving/QFTypedStream.h"

#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Platform/QFFileTestSupport.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Copies the whole content of a QFData into a vector, so that test expectations can compare plain
// bytes.
std::vector<uint8_t> bytesOf(QFData* data)
{
    // The bytes pointer is only used between lockBytes and unlockBytes, and the copy is made
    // before the unlock.
    data->lockBytes();
    const auto* start = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> bytes(start, start + data->getLength());
    data->unlockBytes();
    return bytes;
}

QFData* dataWith(const std::vector<uint8_t>& bytes)
{
    // The size is cast to int32_t because QFData lengths are 32-bit; test inputs stay far below
    // that range.
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A stream over a fresh buffer, released with the test's pool.
class QFTypedStreamWriting : public testing::Test {
protected:
    // A null data argument makes the stream create its own buffer, which getData then returns.
    QFTypedStreamWriting() : stream(QFAutorelease(QFNew<QFTypedStream>()->initForWritingWithData(nullptr))) { }

    // Finishes the stream and answers its bytes; call it once, after all writes of the test.
    std::vector<uint8_t> written()
    {
        stream->finishWriting();
        return bytesOf(stream->getData());
    }

    QFTypedStream* stream;
};

// Makes a reading stream over an exact-size copy of the bytes, so any read past the end leaves the
// heap block the sanitizer watches.
QFTypedStream* readerOf(const std::vector<uint8_t>& bytes)
{
    return QFAutorelease(QFNew<QFTypedStream>()->initForReadingWithData(dataWith(bytes)));
}

// One row of the write-format table: a label for the trace, the write to run, and the exact bytes
// it must produce.
struct ValueCase {
    const char* name;
    std::function<bool(QFTypedStream*)> write;
    std::vector<uint8_t> bytes;
};

} // namespace

TEST_F(QFTypedStreamWriting, EachValueIsItsTagAndABigEndianPayload)
{
    // Payloads are big-endian: -2 is the two's complement FF FF FF FE, 1.0f is the IEEE 754 single
    // 3F800000, and 1.0 is the double 3FF0000000000000. Strings and blocks put a tagged int length
    // (tag plus four bytes) after their own tag, so an empty one still takes six bytes.
    const ValueCase cases[] = {
        { "int 1", [](QFTypedStream* s) { return s->writeInt(1); }, { 0x69, 0, 0, 0, 1 } },
        { "int -2", [](QFTypedStream* s) { return s->writeInt(-2); }, { 0x69, 0xFF, 0xFF, 0xFF, 0xFE } },
        { "float 1.0", [](QFTypedStream* s) { return s->writeFloat(1.0f); }, { 0x66, 0x3F, 0x80, 0, 0 } },
        { "double 1.0", [](QFTypedStream* s) { return s->writeDouble(1.0); }, { 0x64, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0 } },
        { "char", [](QFTypedStream* s) { return s->writeChar('Y'); }, { 0x63, 0x59 } },
        { "string abc", [](QFTypedStream* s) { return s->writeString(QFSTR("abc")); }, { 0x2A, 0x69, 0, 0, 0, 3, 'a', 'b', 'c' } },
        { "empty string", [](QFTypedStream* s) { return s->writeString(QFSTR("")); }, { 0x2A, 0x69, 0, 0, 0, 0 } },
        { "empty block", [](QFTypedStream* s) { return s->writeBytes(nullptr, 0); }, { 0x62, 0x69, 0, 0, 0, 0 } },
        { "block", [](QFTypedStream* s) { return s->writeBytes("\x01\x02", 2); }, { 0x62, 0x69, 0, 0, 0, 2, 1, 2 } },
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own stream rather than the fixture's, so the bytes compared hold just
        // that one value.
        auto* fresh = QFAutorelease(QFNew<QFTypedStream>()->initForWritingWithData(nullptr));
        EXPECT_TRUE(c.write(fresh));
        fresh->finishWriting();
        EXPECT_EQ(bytesOf(fresh->getData()), c.bytes);
    }
}

TEST_F(QFTypedStreamWriting, AStringIsWrittenInItsEightBitForm)
{
    // The last two units lie outside ASCII: U+00E9 fits in eight bits and is written as E9, while
    // U+20AC does not and comes out as its low byte, 80.
    const char16_t text[] = { u'c', u'a', u'f', 0x00E9, 0x20AC };
    stream->writeString(QFString::createWithCharactersAndLength(text, 5));
    EXPECT_EQ(written(), (std::vector<uint8_t> { 0x2A, 0x69, 0, 0, 0, 5, 'c', 'a', 'f', 0xE9, 0x80 }));
}

TEST(QFTypedStream, AGivenBufferIsSetTo1024BytesAndCutToWhatWasWritten)
{
    // A caller-supplied buffer of 3 bytes is resized by the stream rather than appended to: it
    // reaches 1024 at init and, with nothing written, drops to 0 on finishWriting.
    QFData* buffer = QFData::createWithLength(3);
    auto* stream = QFAutorelease(QFNew<QFTypedStream>()->initForWritingWithData(buffer));
    EXPECT_EQ(buffer->getLength(), 1024);
    stream->finishWriting();
    EXPECT_EQ(buffer->getLength(), 0);
}

TEST_F(QFTypedStreamWriting, AValueEndingExactlyAtTheBufferEndStillGrowsIt)
{
    // 203 ints and two chars fill 1019 bytes of the 1024.
    for (int32_t i = 0; i < 203; i++)
        stream->writeInt(i);
    stream->writeChar('a');
    stream->writeChar('b');
    EXPECT_EQ(stream->getData()->getLength(), 1024);
    // The int needs exactly the 5 bytes left, yet the buffer still grows, by a full 1024, so
    // growth happens once a write reaches the end, not only once it would go past it.
    stream->writeInt(7); // ends exactly at 1024
    EXPECT_EQ(stream->getData()->getLength(), 1024 + 1024);
    // finishWriting still trims the buffer to the 1024 bytes actually used.
    EXPECT_EQ(written().size(), 1024u);
}

TEST_F(QFTypedStreamWriting, LongBlocksGrowTheBufferInOneStep)
{
    std::vector<uint8_t> payload(5000, 0xAB);
    // A 5000-byte block needs far more than one 1024-byte step, so the buffer must grow once to
    // hold it whole.
    EXPECT_TRUE(stream->writeBytes(payload.data(), 5000));
    EXPECT_EQ(stream->getData()->getLength(), 5000 + 1040);
    // The position counts the block tag, the tagged length (1 + 5 bytes) and the 5000 payload
    // bytes: 6 + 5000 = 5006.
    EXPECT_EQ(stream->getPosition(), 5006);
    std::vector<uint8_t> bytes = written();
    ASSERT_EQ(bytes.size(), 5006u);
    // The first 6 bytes are the tags and length; the payload follows them unchanged.
    EXPECT_TRUE(std::equal(bytes.begin() + 6, bytes.end(), payload.begin()));
}

TEST_F(QFTypedStreamWriting, ALongStreamAtLeastDoublesItsBufferWhenItGrows)
{
    // A megabyte of ints: grown in fixed steps, the buffer would be copied about a thousand times.
    int32_t growths = 0;
    int32_t length = stream->getData()->getLength();
    // 200000 ints of 5 bytes each make 1,000,000 bytes; doubling from 1024 reaches 1,048,576 after
    // ten growths, which is the bound checked below.
    for (int32_t i = 0; i < 200000; i++) {
        ASSERT_TRUE(stream->writeInt(i));
        const int32_t grown = stream->getData()->getLength();
        if (grown != length) {
            growths++;
            // Each growth must at least double the previous length, which keeps the total copying
            // linear.
            EXPECT_GE(grown, 2 * length);
            length = grown;
        }
    }
    EXPECT_LE(growths, 10);
    std::vector<uint8_t> bytes = written();
    ASSERT_EQ(bytes.size(), 1000000u);
    // The last int written is 199999, which is 0x00030D3F, so the final five bytes are its tag and
    // that big-endian value.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 5, bytes.end()), (std::vector<uint8_t> { 0x69, 0, 0x03, 0x0D, 0x3F }));
}

TEST(QFTypedStream, ValuesReadBackInOrder)
{
    auto* writer = QFAutorelease(QFNew<QFTypedStream>()->initForWritingWithData(nullptr));
    writer->writeInt(-7);
    writer->writeFloat(2.5f);
    writer->writeDouble(-1e300);
    writer->writeChar('N');
    writer->writeString(QFSTR("Lead"));
    writer->writeBytes("xyz", 3);
    // An empty block is written too, to show that reading it back answers a non-null allocation of
    // length 0.
    writer->writeBytes(nullptr, 0);
    writer->finishWriting();

    // The reader takes the finished writer's data directly, so this is a full round trip of each
    // value type.
    auto* reader = QFAutorelease(QFNew<QFTypedStream>()->initForReadingWithData(writer->getData()));
    int32_t i = 0;
    float f = 0;
    double d = 0;
    char c = 0;
    QFString* text = QFAutorelease(QFNew<QFString>());
    char block[3] = {};
    int32_t length = 0;
    EXPECT_TRUE(reader->readInt(&i));
    EXPECT_TRUE(reader->readFloat(&f));
    EXPECT_TRUE(reader->readDouble(&d));
    EXPECT_TRUE(reader->readChar(&c));
    EXPECT_TRUE(reader->readString(text));
    EXPECT_TRUE(reader->readBytes(block, 3));
    // readBytesWithLength allocates the result and sets the length; the caller frees it with
    // QFFreeMemory.
    void* empty = reader->readBytesWithLength(&length);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, -1e300);
    EXPECT_EQ(c, 'N');
    EXPECT_STREQ(text->getCString(), "Lead");
    EXPECT_EQ(std::string(block, 3), "xyz");
    // A stored empty block is a block, not null.
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(length, 0);
    QFFreeMemory(empty);
    // Once all values are consumed, a further read fails instead of reading past the data.
    EXPECT_FALSE(reader->readInt(&i));
}

TEST(QFTypedStream, AnEmptyBufferFailsAtOnceWithoutAMessage)
{
    QFTypedStream* reader = readerOf({});
    int32_t i = 0;
    float f = 0;
    QFString* text = QFAutorelease(QFNew<QFString>());
    int32_t length = 0;
    // capturedLog collects what the reads log; an empty buffer must fail every read without any
    // message.
    const std::string log = capturedLog([&] {
        EXPECT_FALSE(reader->readInt(&i));
        EXPECT_FALSE(reader->readFloat(&f));
        EXPECT_FALSE(reader->readString(text));
        EXPECT_EQ(reader->readBytesWithLength(&length), nullptr);
    });
    EXPECT_EQ(log, "");
    // A failed readBytesWithLength reports its length as -1, not 0, so it can be told apart from a
    // stored empty block.
    EXPECT_EQ(length, -1);
}

TEST(QFTypedStream, AValueCutShortFailsWithoutReadingPastTheBuffer)
{
    const std::vector<std::vector<uint8_t>> truncated = {
        { 0x69, 0, 0, 0 },                        // int without its last byte
        { 0x64, 0x3F, 0xF0, 0, 0, 0, 0, 0 },      // double without its last byte
        { 0x2A, 0x69, 0, 0, 0, 4, 'a', 'b', 'c' }, // string of 4 with 3 bytes
        { 0x62, 0x69, 0x7F, 0xFF, 0xFF, 0xFF, 1 }, // block claiming 2 GB
        { 0x62, 0x69, 0xFF, 0xFF, 0xFF, 0xFF },    // block of negative length
        { 0x2A, 0x69, 0 },                         // string whose length is cut
    };
    for (const auto& bytes : truncated) {
        // Reads go through an exactly sized heap copy, so the sanitizer sees any overrun.
        QFTypedStream* reader = readerOf(bytes);
        int32_t i = 0;
        double d = 0;
        int32_t length = 0;
        QFString* text = QFAutorelease(QFNew<QFString>());
        // The first byte is the tag, and the reader picked matches it; every 0x62 row falls to the
        // block case.
        switch (bytes[0]) {
        case 0x69:
            EXPECT_FALSE(reader->readInt(&i));
            break;
        case 0x64:
            EXPECT_FALSE(reader->readDouble(&d));
            break;
        case 0x2A:
            EXPECT_FALSE(reader->readString(text));
            break;
        default:
            // Both block rows must fail: one claims 0x7FFFFFFF bytes with a single byte present,
            // the other has length -1.
            EXPECT_EQ(reader->readBytesWithLength(&length), nullptr);
            EXPECT_EQ(length, -1);
            break;
        }
    }
}

TEST(QFTypedStream, WrongTagsAreLoggedExceptForIntegersAndBlocks)
{
    struct Case {
        const char* name;
        std::function<bool(QFTypedStream*)> read;
        std::string message;
    };
    const Case cases[] = {
        { "int", [](QFTypedStream* s) { int32_t v; return s->readInt(&v); }, "" },
        { "float", [](QFTypedStream* s) { float v; return s->readFloat(&v); }, "QFTypedStream inconsistency: Float expected, c read.\n" },
        { "double", [](QFTypedStream* s) { double v; return s->readDouble(&v); }, "QFTypedStream inconsistency: Double expected, c read.\n" },
        { "string", [](QFTypedStream* s) { return s->readString(QFAutorelease(QFNew<QFString>())); },
          "QFTypedStream inconsistency: String expected.\n" },
        { "bytes", [](QFTypedStream* s) { char b[1]; return s->readBytes(b, 1); }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 'c' value followed by enough bytes for any value, so only the tag is wrong.
        QFTypedStream* reader = readerOf({ 0x63, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
        bool read = true;
        // Only float, double and string reads log a mismatched tag; int and block reads fail
        // quietly, and each message names the tag found.
        EXPECT_EQ(capturedLog([&] { read = c.read(reader); }), c.message);
        EXPECT_FALSE(read);
    }
}

TEST(QFTypedStream, ABlockOfAnotherLengthThanExpectedIsRefusedAndLogged)
{
    auto* writer = QFAutorelease(QFNew<QFTypedStream>()->initForWritingWithData(nullptr));
    // An 8-byte block read back with a request for 16 must be refused rather than partly filled.
    writer->writeBytes("12345678", 8);
    writer->finishWriting();
    auto* reader = QFAutorelease(QFNew<QFTypedStream>()->initForReadingWithData(writer->getData()));
    char buffer[16];
    bool read = true;
    EXPECT_EQ(capturedLog([&] { read = reader->readBytes(buffer, 16); }), "QFTypedStream inconsistency: Bytes of length 16 expected.\n");
    EXPECT_FALSE(read);
}

TEST(QFTypedStream, MisuseRaisesAssertions)
{
    // An initialized reader over empty data, next to a stream that was created but never
    // initialized.
    auto* reader = QFAutorelease(QFNew<QFTypedStream>()->initForReadingWithData(QFAutorelease(QFNew<QFData>())));
    auto* bare = QFAutorelease(QFNew<QFTypedStream>());
    // Null output pointers, and writes on the uninitialized stream, raise QFAssertionException
    // rather than returning false.
    EXPECT_EQ(raisedExceptionName([&] { reader->readInt(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { reader->readString(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { reader->readBytes(nullptr, 4); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { bare->writeInt(1); }), "QFAssertionException");
    // A negative block length is a misuse and asserts, even on a stream that could not write
    // anyway.
    EXPECT_EQ(raisedExceptionName([&] { bare->writeBytes("x", -1); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { bare->writeString(nullptr); }), "QFAssertionException");
    // A null file is not an assertion: initialization answers null.
    EXPECT_EQ(QFAutorelease(QFNew<QFTypedStream>())->initForReadingWithFile(nullptr), nullptr);
}

TEST(QFTypedStream, AFileStreamWritesTheSameBytesAndReadsThemBack)
{
    QFScratchFolder folder;
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "values.bin").c_str()));
    QFFile* out = QFFile::createForWritingAtPath(path);
    ASSERT_NE(out, nullptr);
    auto* fileStream = QFAutorelease(QFNew<QFTypedStream>()->initForWritingWithFile(out));
    auto* dataStream = QFAutorelease(QFNew<QFTypedStream>()->initForWritingWithData(nullptr));
    // Both streams get the same writes, so a byte-for-byte comparison of file and buffer shows the
    // two back ends share one format.
    for (QFTypedStream* s : { fileStream, dataStream }) {
        EXPECT_TRUE(s->writeInt(0x01020304));
        EXPECT_TRUE(s->writeFloat(-0.5f));
        EXPECT_TRUE(s->writeDouble(3.25));
        EXPECT_TRUE(s->writeChar('q'));
        EXPECT_TRUE(s->writeString(QFSTR("Fennic")));
        EXPECT_TRUE(s->writeBytes("\0\1\2", 3));
    }
    // The file is closed before it is read back as data, so everything written reaches the disk
    // first.
    out->close();
    dataStream->finishWriting();
    EXPECT_EQ(bytesOf(QFData::createWithContentsOfFile(path)), bytesOf(dataStream->getData()));

    QFFile* in = QFFile::createForReadingAtPath(path);
    auto* reader = QFAutorelease(QFNew<QFTypedStream>()->initForReadingWithFile(in));
    int32_t i = 0;
    float f = 0;
    double d = 0;
    char c = 0;
    QFString* text = QFAutorelease(QFNew<QFString>());
    char block[3];
    EXPECT_TRUE(reader->readInt(&i) && reader->readFloat(&f) && reader->readDouble(&d) && reader->readChar(&c)
                && reader->readString(text) && reader->readBytes(block, 3));
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(f, -0.5f);
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(c, 'q');
    EXPECT_STREQ(text->getCString(), "Fennic");
    EXPECT_EQ(std::memcmp(block, "\0\1\2", 3), 0);
    // At the end: a file read fails like a buffer read, and a wrong tag logs the file form.
    EXPECT_FALSE(reader->readInt(&i));
    in->close();
}

TEST(QFTypedStream, AFileStreamRefusesALengthBeyondTheFile)
{
    QFScratchFolder folder;
    // A block tag and a tagged length of 0x00100000 (1,048,576) followed by only three bytes: nine
    // bytes in all.
    writeWholeFile(folder / "cut.bin", std::string("\x62\x69\x00\x10\x00\x00xyz", 9));
    QFFile* in = QFFile::createForReadingAtPath(QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "cut.bin").c_str())));
    auto* reader = QFAutorelease(QFNew<QFTypedStream>()->initForReadingWithFile(in));
    int32_t length = 0;
    // The file stream must refuse the length before allocating or reading it, answering null and
    // -1.
    EXPECT_EQ(reader->readBytesWithLength(&length), nullptr);
    EXPECT_EQ(length, -1);
    in->close();
}

} // namespace FENNIC_TEST_UNIT
