/*
 * Tests QFFile, which reads and writes either a disk file through a platform handle or a QFData
 * buffer held locked in memory. Memory files grow their buffer in 16 KiB steps and cut it to the
 * written length on flush, close or release. Typed reads and writes lay out values in one byte
 * order or the other according to the swap flag, and python3's struct module gives the expected
 * bytes. The remaining tests cover short reads, buffer reads, opening and reopening, closed files
 * and logged system errors, with disk tests working in a scratch folder.
 */
#include "QFFoundation/Files/QFFile.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

QFFilePath* pathFor(const std::string& value)
{
    // Builds the path from the exact bytes of the std::string.
    return QFFilePath::createWithPosixPath(QFString::createWithBytesAndLength(value.data(), static_cast<int32_t>(value.size())));
}

QFData* dataWith(const std::string& bytes)
{
    // Creates a QFData holding a copy of the given bytes.
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string contentOf(QFData* data)
{
    // A null buffer gives "<null>", and an empty one returns "" without locking its bytes.
    if (!data)
        return "<null>";
    if (data->getLength() == 0)
        return "";
    // The bytes are locked only while they are copied into the std::string.
    data->lockBytes();
    std::string content(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlockBytes();
    return content;
}

std::string hexOf(const std::string& bytes)
{
    std::string hex;
    char pair[3];
    for (unsigned char byte : bytes) {
        // Writes each byte as two lower-case hex digits, so "\x01Z" becomes "015a".
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// What python3's struct module packs for the format and values, in hex.
std::string pythonPack(const std::string& format, const std::string& values)
{
    // The command runs through the shell. If python3 is missing or fails, the output stays empty,
    // which the caller treats as a failed check.
    std::string command = "python3 -c \"import struct,sys; sys.stdout.write(struct.pack('" + format + "', " + values + ").hex())\"";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer;
        while (size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), count);
        ::pclose(pipe);
    }
    return output;
}

QFFile* memoryFileOver(QFData* data)
{
    // The file is open for reading over the data when it is returned.
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForReading(data);
    return file;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Memory files

TEST(QFFile, AMemoryFileGrowsInWhole16KiBStepsAndCloseCutsTheBuffer)
{
    QFData* data = QFAutorelease(QFNew<QFData>());
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    // Writing a single character already enlarges the buffer to one full 16384-byte step, and the
    // data stays locked while the file is open.
    file->openDataForWriting(data);
    EXPECT_TRUE(file->writeChar('x'));
    EXPECT_EQ(data->getLength(), 16384);
    EXPECT_TRUE(QFMemoryIsLocked(data->getMemoryHandle())) << "locked while open";
    EXPECT_TRUE(file->close());
    // Closing cuts the buffer to the one byte written and unlocks it.
    EXPECT_EQ(data->getLength(), 1);
    EXPECT_FALSE(QFMemoryIsLocked(data->getMemoryHandle()));
    EXPECT_EQ(contentOf(data), "x");

    QFData* exact = QFAutorelease(QFNew<QFData>());
    file->openDataForWriting(exact);
    std::string block(16384, 'b');
    // A write that fills the step exactly still adds another step, giving 32768 bytes.
    EXPECT_TRUE(file->writeBytes(block.data(), 16384));
    EXPECT_EQ(exact->getLength(), 32768);
    file->close();
    EXPECT_TRUE(contentOf(exact) == block);
}

TEST(QFFile, SmallWritesResizeTheBufferOnlyAtEachStep)
{
    QFData* data = QFAutorelease(QFNew<QFData>());
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForWriting(data);
    std::vector<int32_t> capacities;
    // 50000 single characters pass through four steps, and the length changes only when a step is
    // crossed.
    for (int32_t i = 0; i < 50000; i++) {
        ASSERT_TRUE(file->writeChar(static_cast<char>(i)));
        if (capacities.empty() || capacities.back() != data->getLength())
            capacities.push_back(data->getLength());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t> { 16384, 32768, 49152, 65536 }));
    // A flush cuts the buffer to the 50000 bytes written but leaves the file open, so the next
    // write adds byte 50001.
    file->flush();
    EXPECT_EQ(data->getLength(), 50000);
    EXPECT_TRUE(file->writeChar('!')) << "still open after a flush";
    file->close();
    EXPECT_EQ(data->getLength(), 50001);
}

TEST(QFFile, WritingPastAMemoryFilesEndFillsTheGapWithZeros)
{
    QFData* data = QFAutorelease(QFNew<QFData>());
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForWriting(data);
    EXPECT_TRUE(file->writeBytes("ab", 2));
    // Moving 4 bytes past the end leaves a gap that the next write fills with zeros: "ab", four
    // zeros, then "z".
    file->setPosition(6);
    EXPECT_TRUE(file->writeBytes("z", 1));
    file->close();
    EXPECT_EQ(contentOf(data), std::string("ab\0\0\0\0z", 7));
}

TEST(QFFile, AMemoryFileTakesBytesOfItsOwnBuffer)
{
    std::string start = randomBytes(20000, 8);
    QFData* data = dataWith(start);
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForAppending(data);
    // The file's lock keeps the bytes in place while they are pointed at.
    const char* inside = static_cast<const char*>(data->bytes());
    // The source lies inside the buffer that must grow to hold 35000 bytes, so the bytes have to
    // be taken before the growth can invalidate them.
    EXPECT_TRUE(file->writeBytes(inside + 10, 15000)) << "the buffer grows under its own bytes";
    std::string expected = start + start.substr(10, 15000);

    // The pointer is taken again because the growth above may have replaced the bytes.
    inside = static_cast<const char*>(data->bytes());
    file->setPosition(4);
    EXPECT_TRUE(file->writeBytes(inside, 100)) << "the source overlaps the place written";
    // Writing 100 bytes from offset 0 to offset 4 overlaps the source and the target.
    expected.replace(4, 100, start.substr(0, 100));

    file->seekToEnd();
    // Writing the data into itself appends a full copy of its current content, doubling it.
    EXPECT_TRUE(file->writeData(data));
    std::string before = expected;
    expected += before;
    file->close();
    EXPECT_TRUE(contentOf(data) == expected);
}

TEST(QFFile, AMemoryFileReadsTheBytesItHoldsAndNoMore)
{
    QFFile* file = memoryFileOver(dataWith("abcdef"));
    char buffer[8] = {};
    int32_t count = 4;
    // Reads go forward: 4 bytes, then only the 2 that are left with a true answer and the count
    // lowered, then 0 bytes with a false answer.
    EXPECT_TRUE(file->readBytes(buffer, &count));
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    count = 4;
    EXPECT_TRUE(file->readBytes(buffer, &count)) << "a shortened count is still a read";
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    count = 4;
    EXPECT_FALSE(file->readBytes(buffer, &count));
    EXPECT_EQ(count, 0);

    // A position past the end is kept, reads there give nothing, and seekToEnd still reports the
    // data's 6 bytes.
    file->setPosition(100);
    EXPECT_EQ(file->getPosition(), 100) << "a position beyond the end is accepted";
    count = 1;
    EXPECT_FALSE(file->readBytes(buffer, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(file->seekToEnd(), 6);
}

TEST(QFFile, OpeningDataForAppendingWritesAfterItsBytes)
{
    QFData* data = dataWith("head");
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForAppending(data);
    // Appending starts at the data's length, here 4.
    EXPECT_EQ(file->getPosition(), 4);
    EXPECT_TRUE(file->writeBytes("-tail", 5));
    file->close();
    EXPECT_EQ(contentOf(data), "head-tail");

    // Opening the same data for writing starts it afresh, so "new" replaces "head-tail".
    file->openDataForWriting(data);
    EXPECT_TRUE(file->writeBytes("new", 3));
    file->close();
    EXPECT_EQ(contentOf(data), "new");
}

TEST(QFFile, AClosedMemoryFileKeepsItsDataButNeitherReadsNorWrites)
{
    QFData* data = dataWith("abc");
    QFFile* file = memoryFileOver(data);
    file->close();
    char c = 0;
    EXPECT_FALSE(file->readChar(&c));
    EXPECT_FALSE(file->writeChar('x'));
    EXPECT_EQ(contentOf(data), "abc");
    // After close the owner may resize its data; a later flush on the closed file does not cut it
    // back.
    data->setLength(1); // the owner may change its buffer again
    EXPECT_EQ(data->getLength(), 1);
    EXPECT_TRUE(file->flush());
    EXPECT_EQ(data->getLength(), 1) << "a closed file leaves the buffer alone";
}

TEST(QFFile, ReleasingAnOpenMemoryFileUnlocksAndCutsItsData)
{
    QFData* data = QFAutorelease(QFNew<QFData>());
    QFFile* file = QFNew<QFFile>();
    file->openDataForWriting(data);
    file->writeBytes("kept", 4);
    // Releasing a file that is still open acts like close, unlocking the data and cutting it to
    // the 4 bytes written.
    file->release();
    EXPECT_FALSE(QFMemoryIsLocked(data->getMemoryHandle()));
    EXPECT_EQ(contentOf(data), "kept");
}

TEST(QFFile, OpeningAnotherBufferReleasesTheFirstUnlocked)
{
    QFData* first = dataWith("one");
    QFData* second = dataWith("two");
    QFFile* file = memoryFileOver(first);
    // Opening a second buffer unlocks the first and drops the file's reference to it, so only the
    // creator's reference remains.
    file->openDataForReading(second);
    EXPECT_FALSE(QFMemoryIsLocked(first->getMemoryHandle()));
    EXPECT_EQ(first->getRetainCount(), 1);
    char buffer[3];
    int32_t count = 3;
    EXPECT_TRUE(file->readBytes(buffer, &count));
    EXPECT_EQ(std::string(buffer, 3), "two");
    // Reopening the buffer that is already open does not lock it a second time, so one close
    // unlocks it.
    file->openDataForReading(second);
    EXPECT_TRUE(QFMemoryIsLocked(second->getMemoryHandle())) << "reopening the same buffer keeps one lock";
    file->close();
    EXPECT_FALSE(QFMemoryIsLocked(second->getMemoryHandle()));
}

// ---------------------------------------------------------------------------------------
// Typed values

TEST(QFFile, TypedReadsSwapTheBytesUnlessTheFlagIsOff)
{
    // The bytes 00 00 01 02 read with swapping, which is on by default, give 0x00000102 = 258.
    // Without swapping they give 0x02010000 = 33619968.
    QFData* data = dataWith(std::string("\x00\x00\x01\x02", 4));
    QFFile* file = memoryFileOver(data);
    int32_t value = 0;
    EXPECT_TRUE(file->isSwappingBytes());
    EXPECT_TRUE(file->readInt(&value));
    EXPECT_EQ(value, 258);
    file->setPosition(0);
    file->setSwapsBytes(false);
    EXPECT_TRUE(file->readInt(&value));
    EXPECT_EQ(value, 33619968);
}

class QFFileDiskTest : public testing::Test {
protected:
    // Names are relative to the test's scratch folder.
    QFFilePath* path(const std::string& name) { return pathFor(folder / name); }
    QFScratchFolder folder;
};

TEST_F(QFFileDiskTest, TypedWritesLayOutTheBytesAsPythonsStructDoes)
{
    struct Case {
        bool swap;
        const char* order;
    };
    // Swapping on must match struct's big-endian ">" layout and swapping off its little-endian "<"
    // layout, for both writing and reading back.
    for (Case c : { Case { true, ">" }, Case { false, "<" } }) {
        QFFile* file = QFFile::createForWritingAtPath(path("typed.bin"));
        ASSERT_NE(file, nullptr);
        file->setSwapsBytes(c.swap);
        EXPECT_TRUE(file->writeInt(-123456789));
        EXPECT_TRUE(file->writeShort(-2));
        EXPECT_TRUE(file->writeFloat(1.5f));
        EXPECT_TRUE(file->writeDouble(-0.1));
        EXPECT_TRUE(file->writeSInt64(INT64_C(1) << 40 | 0x0102));
        EXPECT_TRUE(file->writeChar('Z'));
        file->close();
        // In struct terms, i, h, f, d, q and c stand for int32, int16, float, double, int64 and
        // one byte, the same order as the writes above.
        std::string expected = pythonPack(std::string(c.order) + "ihfdqc", "-123456789, -2, 1.5, -0.1, (1 << 40) | 0x0102, b'Z'");
        ASSERT_FALSE(expected.empty()) << "python3 is needed for this check";
        EXPECT_EQ(hexOf(readWholeFile(folder / "typed.bin")), expected) << c.order;

        file = QFFile::createForReadingAtPath(path("typed.bin"));
        ASSERT_NE(file, nullptr);
        file->setSwapsBytes(c.swap);
        int32_t i = 0;
        int16_t s = 0;
        float f = 0;
        double d = 0;
        int64_t l = 0;
        char ch = 0;
        EXPECT_TRUE(file->readInt(&i) && file->readShort(&s) && file->readFloat(&f) && file->readDouble(&d)
                    && file->readSInt64(&l) && file->readChar(&ch));
        EXPECT_EQ(i, -123456789);
        EXPECT_EQ(s, -2);
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(d, -0.1);
        EXPECT_EQ(l, INT64_C(1) << 40 | 0x0102);
        EXPECT_EQ(ch, 'Z');
    }
}

TEST_F(QFFileDiskTest, ATypedReadPastTheEndFailsAndLeavesTheValue)
{
    writeWholeFile(folder / "short.bin", "ab");
    QFFile* disk = QFFile::createForReadingAtPath(path("short.bin"));
    ASSERT_NE(disk, nullptr);
    QFFile* memory = memoryFileOver(dataWith("ab"));
    // Both kinds of file are given only 2 bytes, too few for an int or a double, and must leave
    // the target unchanged.
    for (QFFile* file : { disk, memory }) {
        int32_t i = 77;
        EXPECT_FALSE(file->readInt(&i));
        EXPECT_EQ(i, 77);
        double d = 1.0;
        EXPECT_FALSE(file->readDouble(&d));
        EXPECT_EQ(d, 1.0);
    }
}

TEST_F(QFFileDiskTest, ADiskFileAnswersTrueOnlyWhenAllRequestedBytesCame)
{
    writeWholeFile(folder / "two.bin", "ab");
    QFFile* file = QFFile::createForReadingAtPath(path("two.bin"));
    ASSERT_NE(file, nullptr);
    char buffer[4];
    int32_t count = 4;
    // A disk file lowers the count to the 2 bytes it had but answers false, unlike a memory file,
    // which answers true for a shortened read.
    EXPECT_FALSE(file->readBytes(buffer, &count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
}

TEST(QFFile, TypedAndRawArgumentsAreChecked)
{
    QFFile* file = memoryFileOver(dataWith("abcd"));
    char buffer[4];
    int32_t negative = -1;
    // Each null target, negative length or negative position must raise an assertion exception
    // before anything is read or written.
    const std::pair<const char*, std::function<void()>> calls[] = {
        { "readInt", [&] { file->readInt(nullptr); } },
        { "readShort", [&] { file->readShort(nullptr); } },
        { "readFloat", [&] { file->readFloat(nullptr); } },
        { "readDouble", [&] { file->readDouble(nullptr); } },
        { "readSInt64", [&] { file->readSInt64(nullptr); } },
        { "readChar", [&] { file->readChar(nullptr); } },
        { "readBytes without a buffer", [&] { file->readBytes(nullptr, &negative); } },
        { "readBytes without a length", [&] { file->readBytes(buffer, nullptr); } },
        { "readBytes of -1", [&] { file->readBytes(buffer, &negative); } },
        { "writeBytes of -1", [&] { file->writeBytes("x", -1); } },
        { "writeBytes without bytes", [&] { file->writeBytes(nullptr, 1); } },
        { "setPosition -1", [&] { file->setPosition(-1); } },
        { "readDataOfLength -1", [&] { file->readDataOfLength(-1); } },
        { "writeData of null", [&] { file->writeData(nullptr); } },
        { "openDataForReading of null", [&] { file->openDataForReading(nullptr); } },
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(raisedExceptionName(call), "QFAssertionException") << name;
    EXPECT_EQ(file->getPosition(), 0) << "nothing moved";
    // A zero-length write with no bytes is accepted as nothing to do.
    EXPECT_TRUE(file->writeBytes(nullptr, 0)) << "nothing to write";
}

// ---------------------------------------------------------------------------------------
// Buffers

TEST(QFFile, ReadingNoBytesGivesAnEmptyBufferWithoutTouchingTheFile)
{
    QFFile* closed = QFAutorelease(QFNew<QFFile>());
    // A length of 0 gives an empty buffer even from a file that was never opened.
    QFData* data = closed->readDataOfLength(0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getLength(), 0);
}

TEST(QFFile, AMemoryFileGivesWhatIsLeftEvenForAnOverlongRequest)
{
    QFFile* file = memoryFileOver(dataWith("header-body"));
    file->setPosition(7);
    // A memory file caps an overlong request at what remains, gives null once nothing remains, and
    // readDataToEnd at the end gives an empty buffer, not null.
    EXPECT_EQ(contentOf(file->readDataOfLength(INT32_MAX)), "body");
    EXPECT_EQ(file->readDataOfLength(1), nullptr) << "nothing left";
    file->setPosition(3);
    EXPECT_EQ(contentOf(file->readDataToEnd()), "der-body");
    EXPECT_EQ(contentOf(file->readDataToEnd()), "") << "at the end: empty";
}

TEST_F(QFFileDiskTest, ADiskFileGivesNullForMoreBytesThanItHolds)
{
    std::string bytes = randomBytes(40000, 5);
    writeWholeFile(folder / "bank.bin", bytes);
    QFFile* file = QFFile::createForReadingAtPath(path("bank.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(contentOf(file->readDataOfLength(100)) == bytes.substr(0, 100));
    // A disk file gives null when asked for more than it holds, whereas readDataToEnd reads the
    // rest and leaves the position at the end, 40000.
    EXPECT_EQ(file->readDataOfLength(INT32_MAX), nullptr);
    file->setPosition(1000);
    QFData* rest = file->readDataToEnd();
    EXPECT_TRUE(contentOf(rest) == bytes.substr(1000));
    EXPECT_EQ(file->getPosition(), 40000);
}

TEST_F(QFFileDiskTest, WrittenBuffersArriveWholeAndAppendingAddsAtTheEnd)
{
    std::string bytes = randomBytes(70000, 6);
    QFFile* file = QFFile::createForWritingAtPath(path("take.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->writeData(dataWith(bytes)));
    // Writing an empty buffer succeeds and adds nothing.
    EXPECT_TRUE(file->writeData(QFAutorelease(QFNew<QFData>())));
    EXPECT_TRUE(file->flush());
    EXPECT_TRUE(file->close());
    EXPECT_TRUE(readWholeFile(folder / "take.bin") == bytes);

    file = QFFile::createForAppendingAtPath(path("take.bin"));
    ASSERT_NE(file, nullptr);
    // Appending opens at the file's length, 70000.
    EXPECT_EQ(file->getPosition(), 70000);
    EXPECT_TRUE(file->writeBytes("tail", 4));
    file->close();
    EXPECT_TRUE(readWholeFile(folder / "take.bin") == bytes + "tail");

    file = QFFile::createForWritingAtPath(path("take.bin"));
    ASSERT_NE(file, nullptr);
    // Opening for writing empties an existing file even when nothing is written.
    file->close();
    EXPECT_EQ(readWholeFile(folder / "take.bin"), "") << "writing truncates";

    file = QFFile::createForAppendingAtPath(path("new.bin"));
    ASSERT_NE(file, nullptr) << "appending creates a missing file";
}

// ---------------------------------------------------------------------------------------
// Opening and failures

TEST_F(QFFileDiskTest, OpeningAMissingFileLogsTheSystemErrorAndRaises)
{
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    std::string name, reason;
    std::string log = capturedLog([&] {
        // QFGuard runs the opening and passes the raised exception to the handler. The reason
        // names only the last component, while the log line gives the full path.
        QFGuard([&] { file->openForReading(path("missing.bin")); },
                [&](QFException* e) {
                    name = e->getName()->getCString();
                    reason = e->getReason()->getCString();
                });
    });
    EXPECT_EQ(name, "QFFileException");
    EXPECT_EQ(reason, "Cannot open missing.bin.");
    EXPECT_EQ(log.substr(0, log.find('\n')), "Could not open file '" + (folder / "missing.bin") + "' (Lasterror 2)");
    // After the failure the file holds no handle.
    EXPECT_EQ(file->getHandle(), QFPlatformInvalidFileHandle);

    QFFile* created = file;
    // The create functions return null instead of raising, and a folder that does not exist also
    // fails writing.
    capturedLog([&] { created = QFFile::createForReadingAtPath(path("missing.bin")); });
    EXPECT_EQ(created, nullptr);
    capturedLog([&] { created = QFFile::createForWritingAtPath(path("no/such/folder.bin")); });
    EXPECT_EQ(created, nullptr);
}

TEST_F(QFFileDiskTest, AFolderIsNoFileToOpen)
{
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    std::string raised;
    std::string log = capturedLog([&] { raised = raisedExceptionName([&] { file->openForReading(pathFor(folder.path())); }); });
    EXPECT_EQ(raised, "QFFileException");
    EXPECT_EQ(log.substr(0, log.find('\n')), "Could not open file '" + folder.path() + "' (Lasterror 21)");
    capturedLog([&] { EXPECT_EQ(QFFile::createForReadingAtPath(pathFor(folder.path())), nullptr); });
}

TEST_F(QFFileDiskTest, OpeningAnotherFileClosesTheFirstHandle)
{
    writeWholeFile(folder / "a", "a");
    writeWholeFile(folder / "b", "b");
    QFFile* file = QFFile::createForReadingAtPath(path("a"));
    ASSERT_NE(file, nullptr);
    QFPlatformFileHandle first = file->getHandle();
    file->openForReading(path("b"));
    EXPECT_NE(file->getHandle(), first);
    errno = 0;
    // fcntl failing with EBADF shows that the first handle was really closed, not just replaced.
    EXPECT_EQ(::fcntl(first, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(file->getFilePath()->getLastPathComponent()->getCString(), std::string("b"));

    std::string raised;
    // A failed opening raises but keeps the file that was already open, which can still read its
    // "b".
    capturedLog([&] { raised = raisedExceptionName([&] { file->openForAppending(path("no/such/c")); }); });
    EXPECT_EQ(raised, "QFFileException");
    char c = 0;
    EXPECT_TRUE(file->readChar(&c)) << "a failed opening leaves the open file as it was";
    EXPECT_EQ(c, 'b');
}

TEST_F(QFFileDiskTest, AClosedDiskFileNeitherReadsNorWritesNorHasAPosition)
{
    writeWholeFile(folder / "a", "abc");
    QFFile* file = QFFile::createForReadingAtPath(path("a"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->close());
    EXPECT_EQ(file->getHandle(), QFPlatformInvalidFileHandle);
    char buffer[2];
    int32_t count = 2;
    EXPECT_FALSE(file->readBytes(buffer, &count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(file->writeBytes("x", 1));
    // A closed disk file has no position to report and nothing to flush, so both raise assertion
    // exceptions, while a second close still answers true.
    EXPECT_EQ(raisedExceptionName([&] { file->getPosition(); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { file->flush(); }), "QFAssertionException");
    EXPECT_TRUE(file->close()) << "closing twice does no harm";
}

TEST_F(QFFileDiskTest, ReadAndWriteFailuresAreLoggedWithTheSystemError)
{
    writeWholeFile(folder / "a", "abc");
    QFFile* file = QFFile::createForWritingAtPath(path("a"));
    ASSERT_NE(file, nullptr);
    char buffer[2];
    int32_t count = 2;
    bool read = true;
    // The file was opened only for writing, so reading fails and logs the system error number.
    EXPECT_EQ(capturedLog([&] { read = file->readBytes(buffer, &count); }), "ReadFile failed (Lasterror 9)\n");
    EXPECT_FALSE(read);

    std::string bytes = randomBytes(100000, 7);
    bool written = true;
    std::string log;
    {
        // The block limits the limit object to this one write; 100000 bytes exceed the 65536
        // allowed, so the write fails and logs.
        QFFileSizeLimit limit(65536);
        log = capturedLog([&] { written = file->writeBytes(bytes.data(), static_cast<int32_t>(bytes.size())); });
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(log, "WriteFile failed (Lasterror 27)\n");
}

} // namespace FENNIC_TEST_UNIT
