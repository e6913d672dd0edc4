/*
 * Tests QFFileArchive, which exposes the entries of a single archive file as QFFilePath objects
 * that can be listed, read, written and deleted. Helpers build archives by hand in big-endian
 * order: a header of magic, header size, a zero word, a layout word and an entry count, then
 * records with a size word (top bit for folders), an offset or slot length, a parent index and a
 * UTF-16BE name. Layout 1 is a packed, read-only archive with the data behind the table; layout 0
 * is editable, with each record followed by its data slot. Reading tests open the bytes through an
 * in-memory QFFile and check that malformed tables raise their named exception. A fixture creates
 * an editable archive in a scratch folder for the writing tests, which cover storing on close,
 * slot reuse, compaction checked by a separate Python reader, delegates and threads.
 */
#include "QFFoundation/Files/QFFileArchive.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFileArchiveDelegate.h"
#include "QFFoundation/Files/QFFileArchiveFile.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFDate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// ---------------------------------------------------------------------------------------
// Archive bytes made by hand, big-endian as the format has them.

std::string be32(uint32_t value)
{
    // Shifts out the most significant byte first; each char() conversion keeps only the low eight
    // bits of its shift.
    return { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
}

std::string be64(uint64_t value)
{
    return be32(uint32_t(value >> 32)) + be32(uint32_t(value));
}

// In a record's size word this top bit marks a folder, whose remaining bits hold its child count;
// without it the word is the file's length.
constexpr uint64_t kFolder = uint64_t(1) << 63;

// slotOrOffset is the absolute data offset in a packed archive and the length of the data slot
// after the record in an editable one. parent is the 1-based index of the parent record, with 0
// for the root. recordSize can exceed 556 to test records with extra bytes.
struct Record {
    uint64_t sizeWord;
    uint64_t slotOrOffset;
    uint32_t parent;
    std::string name; // ASCII
    uint32_t recordSize = 556;
};

// The default layout 1 makes a packed archive; headerSize is written into the header so tests can
// declare values other than 20.
std::string header(uint32_t count, uint32_t layout = 1, uint32_t headerSize = 20)
{
    return "QFFA" + be32(headerSize) + be32(0) + be32(layout) + be32(count);
}

std::string record(const Record& r)
{
    // These fixed fields fill 36 bytes: record size, a zero word, the size word, the offset or
    // slot, two zero words and the parent.
    std::string bytes = be32(r.recordSize) + be32(0) + be64(r.sizeWord) + be64(r.slotOrOffset) + be32(0) + be32(0) + be32(r.parent);
    std::string name(512, '\0');
    for (size_t i = 0; i < r.name.size(); i++)
        name[2 * i + 1] = r.name[i];
    bytes += name + be64(1700000000);
    // 36 + 512 + 8 = 556 bytes; a larger recordSize is padded out with zeros.
    bytes.resize(r.recordSize, '\0');
    return bytes;
}

// A packed archive: the records, then the data at the offsets the records give.
std::string packed(const std::vector<Record>& records, const std::string& data, uint32_t headerSize = 20)
{
    std::string bytes = header(uint32_t(records.size()), 1, headerSize);
    // Zero-padding the header to headerSize makes the table start at that offset.
    bytes.resize(headerSize, '\0');
    for (const Record& r : records)
        bytes += record(r);
    return bytes + data;
}

// "/Info.plist" (5 bytes) and "/Images/logo.qbf" (4 bytes): table 20 + 3 × 556 = 1688.
std::string smallPacked()
{
    // Images is record 2, hence logo's parent of 2; its size word is kFolder | 1 for its single
    // child.
    return packed({ { 5, 1688, 0, "Info.plist" }, { kFolder | 1, 0, 0, "Images" }, { 4, 1693, 2, "logo.qbf" } }, "plistlogo");
}

QFData* dataOf(const std::string& bytes)
{
    return QFData::createWithBytes(bytes.data(), int32_t(bytes.size()));
}

std::string contentOf(QFData* data)
{
    // A null buffer is reported as "<null>" so it cannot be mistaken for empty content; an empty
    // buffer returns before any locking.
    if (!data)
        return "<null>";
    if (data->getLength() == 0)
        return "";
    // The bytes are read only between lockBytes and unlockBytes.
    data->lockBytes();
    std::string content(static_cast<const char*>(data->bytes()), size_t(data->getLength()));
    data->unlockBytes();
    return content;
}

QFString* text(const std::string& value)
{
    return QFString::createWithBytesAndLength(value.data(), int32_t(value.size()));
}

std::string utf8(QFString* string)
{
    std::string name;
    // A failed conversion yields "<null>" in place of a name.
    return QFGetSystemName(string, &name) ? name : "<null>";
}

std::string utf8(QFFilePath* path)
{
    return path ? utf8(path->getPosixPath()) : "<null>";
}

// The archive reads from an in-memory file whose length is passed explicitly; a malformed table
// makes openWithFile raise, which refusalOf turns into the exception's name.
QFFileArchive* openBytes(const std::string& bytes)
{
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForReading(dataOf(bytes));
    QFFileArchive* archive = QFAutorelease(QFNew<QFFileArchive>());
    archive->openWithFile(file, int64_t(bytes.size()));
    return archive;
}

std::string refusalOf(const std::string& bytes)
{
    return raisedExceptionName([&] { openBytes(bytes); });
}

std::string readWhole(QFFilePath* path)
{
    QFFile* file = path->createFileForReading();
    // "<no file>" marks a path that could not be opened for reading.
    return file ? contentOf(file->readDataToEnd()) : "<no file>";
}

bool writeWhole(QFFilePath* path, const std::string& content)
{
    QFFile* file = path->createFileForWriting();
    // Short-circuits: this is true only if the file opens, the write succeeds and close succeeds,
    // and close is where an archive entry is actually stored.
    return file && file->writeData(dataOf(content)) && file->close();
}

// Gives the last component of each listed path in listing order; a null list gives an empty
// vector.
std::vector<std::string> names(QFList* paths)
{
    std::vector<std::string> result;
    for (int32_t i = 0; paths && i < paths->getCount(); i++)
        result.push_back(utf8(static_cast<QFFilePath*>(paths->getObjectAtIndex(i))->getLastPathComponent()));
    return result;
}

uint32_t countOfEntriesIn(const std::string& bytes)
{
    auto b = [&](size_t i) { return uint32_t(uint8_t(bytes[i])); };
    // Bytes 16 to 19 hold the header's entry count, most significant byte first.
    return b(16) << 24 | b(17) << 16 | b(18) << 8 | b(19);
}

// What an independent reader (Python's struct) makes of a packed archive: one line per record
// with kind, name, size or child count, offset and parent, after checking that the data follow
// the table in record order without gaps.
std::string pythonListing(const std::string& archivePath, const std::string& scriptPath)
{
    // The script checks that the header is a packed layout and that every record is 556 bytes with
    // zero flags. For files it requires the offset to equal a running total that starts right
    // after the table, so data follow record order with no gaps and end exactly at the end of the
    // file.
    writeWholeFile(scriptPath, R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, hsize, reserved, layout, count = struct.unpack('>4sIIII', data[:20])
assert magic == b'QFFA' and hsize == 20 and layout == 1
expected = 20 + 556 * count
for i in range(count):
    r = data[20 + 556 * i: 20 + 556 * (i + 1)]
    rsize, flags, word, offset, v2, v1, parent = struct.unpack('>IIQQIII', r[:36])
    name = r[36:548].decode('utf-16-be').split('\0')[0]
    assert rsize == 556 and flags == 0
    if word >> 63:
        print('D', name, word & ~(1 << 63), offset, parent)
    else:
        assert offset == expected, (name, offset, expected)
        expected += word
        print('F', name, word, offset, parent)
assert expected == len(data)
)");
    // 2>&1 sends Python's assertion errors into the captured text, so a failure shows up in the
    // compared listing; a failed popen leaves the output empty.
    std::string command = "/usr/bin/python3 " + scriptPath + " " + archivePath + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        // fread returns 0 at end of stream, which ends the loop.
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Encoding adds 1 to each byte and stores the length and a marker as the two values; decoding
// subtracts 1. Each decode also appends "name first second" to decoded, so tests can see how often
// decoding ran and with which values.
class RecordingDelegate : public QFFileArchiveDelegate {
public:
    // Stores each byte plus one; the values record the length and a marker.
    QFData* encodeEntryData(QFData* data, QFString*, uint32_t* firstValue, uint32_t* secondValue) override
    {
        std::string bytes = contentOf(data);
        for (char& c : bytes)
            c = char(c + 1);
        *firstValue = uint32_t(bytes.size());
        *secondValue = 0xFEED;
        return dataOf(bytes);
    }
    QFData* decodeEntryData(QFData* data, QFString* entryName, uint32_t firstValue, uint32_t secondValue) override
    {
        decoded.push_back(utf8(entryName) + " " + std::to_string(firstValue) + " " + std::to_string(secondValue));
        std::string bytes = contentOf(data);
        for (char& c : bytes)
            c = char(c - 1);
        return dataOf(bytes);
    }
    std::vector<std::string> decoded;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Reading

TEST(QFFileArchive, APackedArchiveReadsItsTreeAndFiles)
{
    // Listing order follows the table, Info.plist before Images; the root has no directory, and
    // the 2000000000 limit and isOnDisk false describe entries inside the archive rather than disk
    // files.
    QFFileArchive* archive = openBytes(smallPacked());
    EXPECT_TRUE(archive->isReadOnly());
    QFFileArchiveFilePath* root = archive->getRootPath();
    EXPECT_EQ(utf8(root), "/");
    EXPECT_TRUE(root->isDirectory());
    EXPECT_EQ(names(root->getDirectoryContent()), (std::vector<std::string> { "Info.plist", "Images" }));

    QFFilePath* logo = archive->getFilePathForPosixPath(QFSTR("/Images/logo.qbf"));
    EXPECT_TRUE(logo->isFile());
    EXPECT_EQ(logo->getFileSize(), 4);
    EXPECT_EQ(readWhole(logo), "logo");
    EXPECT_EQ(contentOf(QFData::createWithContentsOfFile(logo)), "logo") << "data buffers read through the archive";
    EXPECT_EQ(utf8(logo->getDirectory()), "/Images");
    EXPECT_TRUE(logo->getDirectory()->isEqual(archive->getFilePathForPosixPath(QFSTR("/Images"))));
    EXPECT_EQ(utf8(logo->getTopDirectory()), "/");
    EXPECT_EQ(archive->getRootPath()->getDirectory(), nullptr);
    EXPECT_EQ(archive->getFilePathForPosixPath(QFSTR("/"))->getDirectory(), nullptr);
    EXPECT_EQ(logo->getMaximumFileSize(), 2000000000);
    EXPECT_FALSE(logo->isOnDisk());
}

TEST(QFFileArchive, PathsResolveLikeTheirSimplestForm)
{
    // Repeated slashes collapse and a trailing slash is dropped; names are case-sensitive, and a
    // path continuing below a file resolves to nothing. A path without a leading slash, or an
    // empty one, raises an assertion.
    QFFileArchive* archive = openBytes(smallPacked());
    struct Case {
        const char* given;
        const char* posixPath;
        bool isFile;
        bool isDirectory;
    };
    const Case cases[] = {
        { "/", "/", false, true },
        { "//Images///logo.qbf", "/Images/logo.qbf", true, false },
        { "/Images/", "/Images", false, true },
        { "/images/logo.qbf", "/images/logo.qbf", false, false }, // names keep their case
        { "/Info.plist/x", "/Info.plist/x", false, false },      // nothing lies below a file
        { "/Missing", "/Missing", false, false },
    };
    for (const Case& c : cases) {
        QFFilePath* path = archive->getFilePathForPosixPath(text(c.given));
        EXPECT_EQ(utf8(path), c.posixPath) << c.given;
        EXPECT_EQ(path->isFile(), c.isFile) << c.given;
        EXPECT_EQ(path->isDirectory(), c.isDirectory) << c.given;
    }
    EXPECT_EQ(raisedExceptionName([&] { archive->getFilePathForPosixPath(QFSTR("Info.plist")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { archive->getFilePathForPosixPath(QFSTR("")); }), "QFAssertionException");
}

// The table starts at 24, record 2 starts at 24 + 600, and b's data sit at 24 + 600 + 556 = 1180,
// right after both records.
TEST(QFFileArchive, TheTableStartsAtTheHeaderSizeAndStepsByEachRecordSize)
{
    // A 24-byte header and a 600-byte record, whose 44 extra bytes are skipped.
    std::string bytes = packed({ { kFolder | 1, 0, 0, "A", 600 }, { 3, 24 + 600 + 556, 1, "b.txt" } }, "abc", 24);
    QFFileArchive* archive = openBytes(bytes);
    EXPECT_EQ(readWhole(archive->getFilePathForPosixPath(QFSTR("/A/b.txt"))), "abc");
}

// Both offsets are 1132 = 20 + 2 × 556; only "one" uses the single data byte, and "empty" is
// dropped before its offset matters.
TEST(QFFileArchive, FreeRecordsAreNeitherListedNorFound)
{
    // Entry 1 has a size word of 0: a file of length 0 cannot exist.
    QFFileArchive* archive = openBytes(packed({ { 0, 20 + 2 * 556, 0, "empty" }, { 1, 20 + 2 * 556, 0, "one" } }, "1"));
    EXPECT_EQ(names(archive->getRootPath()->getDirectoryContent()), (std::vector<std::string> { "one" }));
    EXPECT_FALSE(archive->getFilePathForPosixPath(QFSTR("/empty"))->isFile());
}

// "plist" read from position 3 has only two bytes left, so a 100-byte request returns false with
// count 2 and position 5. Positions and seekToEnd count within the entry, so the end is 5, not the
// archive's length.
TEST(QFFileArchive, ReadingInPlaceStopsAtTheEntrysEndAndLeavesTheArchiveFileWhereItWas)
{
    QFFileArchive* archive = openBytes(smallPacked());
    QFFile* file = archive->getFilePathForPosixPath(QFSTR("/Info.plist"))->createFileForReading();
    ASSERT_TRUE(file);
    file->setPosition(3);
    char buffer[100];
    int32_t count = 100;
    EXPECT_FALSE(file->readBytes(buffer, &count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 2), "st");
    EXPECT_EQ(file->getPosition(), 5);
    count = 1;
    EXPECT_FALSE(file->readBytes(buffer, &count)) << "at the end";
    EXPECT_EQ(count, 0);
    file->setPosition(1);
    EXPECT_EQ(contentOf(file->readDataToEnd()), "list");
    EXPECT_EQ(file->seekToEnd(), 5);
    EXPECT_EQ(contentOf(file->readDataToEnd()), "");
    EXPECT_FALSE(file->writeBytes("x", 1)) << "an archive read in place takes no bytes";
    EXPECT_EQ(raisedExceptionName([&] { file->setPosition(-1); }), "QFAssertionException");
    EXPECT_TRUE(file->getFilePath()->isEqual(archive->getFilePathForPosixPath(QFSTR("/Info.plist"))));
}

// Closing drops the table: paths held before the close stop resolving, directory content is
// nullptr, and a file opened before the close reads no bytes.
TEST(QFFileArchive, AClosedArchiveAnswersNothing)
{
    QFFileArchive* archive = openBytes(smallPacked());
    QFFilePath* info = archive->getFilePathForPosixPath(QFSTR("/Info.plist"));
    QFFile* file = info->createFileForReading();
    archive->close();
    EXPECT_EQ(archive->getFilePath(), nullptr);
    EXPECT_FALSE(info->isFile());
    EXPECT_EQ(info->getFileSize(), 0);
    EXPECT_EQ(info->createFileForReading(), nullptr);
    EXPECT_EQ(archive->getRootPath()->getDirectoryContent(), nullptr);
    char buffer[4];
    int32_t count = 4;
    EXPECT_FALSE(file->readBytes(buffer, &count)) << "a file read in place loses its bytes with the archive";
    EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------------------------------
// Hostile archives are refused, whatever they claim

TEST(QFFileArchive, MalformedArchivesAreRefusedWithTheirException)
{
    // Header problems raise the format exception; problems in the records, sizes, offsets or
    // parents raise the corrupted one.
    const std::string format = "QFFileArchiveFormatNotSupportedException";
    const std::string corrupted = "QFFileArchiveIsCorruptedException";
    std::string wrongMagic = smallPacked();
    wrongMagic[3] = 'B';
    std::string smallHeader = smallPacked();
    // Byte 7 is the low byte of the header-size word, so the header now claims 19 bytes.
    smallHeader[7] = 19;
    struct Case {
        const char* what;
        std::string bytes;
        std::string refusal;
    };
    // Offset 576 = 20 + 556 points just past a single record. "record cut short" keeps 600 bytes,
    // less than the header and one 556-byte record after it. The replace at byte 20 overwrites the
    // first record's size field. The overflow case has a sum of size and offset above the largest
    // signed 64-bit value, yet it must still be refused. The wrapping slot, read as signed 64
    // bits, is −556. The cycle runs a → c → b → a through 1-based parent indexes.
    const Case cases[] = {
        { "empty", "", format },
        { "short header", smallPacked().substr(0, 12), format },
        { "wrong magic", wrongMagic, format },
        { "header size below 20", smallHeader, format },
        { "header size past the end", header(1, 1, 5000) + record({ 1, 0, 0, "a" }), format },
        { "huge count, one record", header(0xFFFFFFFF) + record({ 1, 576, 0, "a" }) + "x", corrupted },
        { "huge count, no record", header(0x7FFFFFFF), corrupted },
        { "record cut short", smallPacked().substr(0, 600), corrupted },
        { "record size below 556", packed({ { 1, 576, 0, "a", 556 } }, "x").replace(20, 4, be32(100)), corrupted },
        { "record size past the end", packed({ { 1, 576, 0, "a" } }, "x").replace(20, 4, be32(0xFFFFFFFF)), corrupted },
        { "data offset past the end", packed({ { 1, 0xFFFFFFFFFFFFull, 0, "a" } }, "x"), corrupted },
        { "size past the end", packed({ { 0xFFFFFFFFFFull, 576, 0, "a" } }, "x"), corrupted },
        { "size and offset overflow together", packed({ { 0x7FFFFFFFFFFFFFF0ull, 0x20, 0, "a" } }, "x"), corrupted },
        { "editable slot past the end", header(1, 0) + record({ 1, 0x7FFFFFFF, 0, "a" }) + "x", corrupted },
        { "editable slot wrapping around", header(2, 0) + record({ 1, 0xFFFFFFFFFFFFFDD4ull, 0, "a" }) + "x", corrupted },
        { "editable file larger than its slot", header(1, 0) + record({ 5, 1, 0, "a" }) + "x", corrupted },
        { "parent out of range", packed({ { 1, 576, 7, "a" } }, "x"), corrupted },
        { "parent is a file", packed({ { 1, 1132, 0, "a" }, { 1, 1133, 1, "b" } }, "xy"), corrupted },
        { "parent is free", packed({ { 0, 0, 0, "a" }, { 1, 1132, 1, "b" } }, "y"), corrupted },
        { "its own parent", packed({ { kFolder, 0, 1, "a" } }, ""), corrupted },
        { "a cycle of parents", packed({ { kFolder, 0, 3, "a" }, { kFolder, 0, 1, "b" }, { kFolder, 0, 2, "c" } }, ""), corrupted },
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(c.bytes), c.refusal) << c.what;
}

TEST(QFFileArchive, AnArchiveThatCannotBeOpenedGivesNoArchive)
{
    QFScratchFolder folder;
    writeWholeFile(folder / "bad.fenb", "QFFA garbage");
    // createWithFilePath reports both a garbage file and a missing file as nullptr, whereas
    // openWithFilePath raises a named exception and leaves the archive closed.
    EXPECT_EQ(QFFileArchive::createWithFilePath(QFFilePath::createWithPosixPath(text(folder / "bad.fenb"))), nullptr);
    EXPECT_EQ(QFFileArchive::createWithFilePath(QFFilePath::createWithPosixPath(text(folder / "missing.fenb"))), nullptr);
    QFFileArchive* archive = QFAutorelease(QFNew<QFFileArchive>());
    EXPECT_EQ(raisedExceptionName([&] { archive->openWithFilePath(QFFilePath::createWithPosixPath(text(folder / "missing.fenb"))); }),
        "QFFileArchiveCannotOpenArchiveException");
    EXPECT_EQ(archive->getFilePath(), nullptr) << "a refused archive stays closed";
}

TEST(QFFileArchive, AnOpenArchiveCannotBeOpenedAgain)
{
    QFFileArchive* archive = openBytes(smallPacked());
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForReading(dataOf(smallPacked()));
    // Opening an archive that is already open asserts before the file or length given is looked
    // at.
    EXPECT_EQ(raisedExceptionName([&] { archive->openWithFile(file, 10); }), "QFAssertionException");
}

// ---------------------------------------------------------------------------------------
// Writing

class QFFileArchiveWritingTest : public testing::Test {
protected:
    // Each test gets a fresh scratch folder holding a new editable archive named bank.fena.
    void SetUp() override
    {
        archivePath = QFFilePath::createWithPosixPath(text(folder / "bank.fena"));
        archive = QFAutorelease(QFNew<QFFileArchive>());
        archive->openForWritingWithFilePath(archivePath);
    }

    // Only resolves the text; the path need not exist, and writing through it creates the entry.
    QFFilePath* at(const char* posixPath) { return archive->getFilePathForPosixPath(QFString::createWithCString(posixPath)); }
    std::string onDisk() { return readWholeFile(folder / "bank.fena"); }

    QFScratchFolder folder;
    QFFilePath* archivePath = nullptr;
    QFFileArchive* archive = nullptr;
};

TEST_F(QFFileArchiveWritingTest, ANewArchiveIsAnEmptyEditableOne)
{
    EXPECT_FALSE(archive->isReadOnly());
    // A new editable archive on disk is just the 20-byte header with layout 0 and count 0.
    EXPECT_EQ(onDisk(), header(0, 0));
    EXPECT_TRUE(archive->getFilePath()->isEqual(archivePath));
}

TEST_F(QFFileArchiveWritingTest, AnUnresolvedPathBecomesAFileWhenItsFileIsClosed)
{
    // Resolving a path does not create anything: the entry, and the missing folders /Images and
    // /Images/Small, only appear once the written file closes.
    QFFilePath* logo = at("/Images/Small/logo.qbf");
    EXPECT_FALSE(logo->isFile());
    EXPECT_EQ(utf8(logo->getDirectory()), "/Images/Small");
    QFFile* file = logo->createFileForWriting();
    ASSERT_TRUE(file);
    file->writeData(dataOf("pixels"));
    EXPECT_FALSE(logo->isFile()) << "stored when closed";
    EXPECT_TRUE(file->close());
    EXPECT_TRUE(logo->isFile());
    EXPECT_EQ(logo->getFileSize(), 6);
    EXPECT_TRUE(at("/Images/Small")->isDirectory());
    EXPECT_EQ(names(at("/Images/Small")->getDirectoryContent()), (std::vector<std::string> { "logo.qbf" }));
    EXPECT_EQ(readWhole(logo), "pixels");

    // Reopening from disk after close shows that the stored bytes reached the file.
    archive->close();
    QFFileArchive* reopened = QFFileArchive::createWithFilePath(archivePath);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(readWhole(reopened->getFilePathForPosixPath(QFSTR("/Images/Small/logo.qbf"))), "pixels");
}

TEST_F(QFFileArchiveWritingTest, EntriesHaveNoAttributesAndTheArchiveFileOnDiskIsLeftAlone)
{
    QFFilePath* logo = at("/logo.qbf");
    QFFile* file = logo->createFileForWriting();
    ASSERT_TRUE(file);
    file->writeData(dataOf("pixels"));
    ASSERT_TRUE(file->close());
    // An entry has no attributes of its own, and setting attributes on it fails instead of passing
    // them on to the archive file.
    EXPECT_EQ(logo->getFileAttributes(), nullptr) << "not the attributes of the archive file";
    QFDictionary* attributes = archivePath->getFileAttributes();
    ASSERT_TRUE(attributes);
    EXPECT_FALSE(logo->setFileAttributes(attributes));
}

TEST_F(QFFileArchiveWritingTest, AnEntryIsDatedWhenStoredAndTheRootAndUnresolvedPathsAreNot)
{
    // std::time has whole-second resolution, so the entry's date must fall inside [before, after].
    // The folder /Sounds, created by the same store, is dated too, and each creation date equals
    // its modification date.
    const double before = static_cast<double>(std::time(nullptr));
    QFFile* file = at("/Sounds/take.wav")->createFileForWriting();
    ASSERT_TRUE(file);
    file->writeData(dataOf("RIFF"));
    ASSERT_TRUE(file->close());
    const double after = static_cast<double>(std::time(nullptr));

    archive->close();
    QFFileArchive* reopened = QFFileArchive::createWithFilePath(archivePath);
    ASSERT_TRUE(reopened);
    for (const char* posixPath : { "/Sounds/take.wav", "/Sounds" }) {
        QFFilePath* path = reopened->getFilePathForPosixPath(QFString::createWithCString(posixPath));
        QFDate* modified = path->getModificationDate();
        ASSERT_TRUE(modified) << posixPath;
        EXPECT_GE(modified->getTimeIntervalSince1970(), before) << posixPath;
        EXPECT_LE(modified->getTimeIntervalSince1970(), after) << posixPath;
        EXPECT_TRUE(modified->isEqual(path->getCreationDate())) << posixPath;
    }
    EXPECT_EQ(reopened->getRootPath()->getModificationDate(), nullptr);
    EXPECT_EQ(reopened->getFilePathForPosixPath(QFSTR("/Sounds/none.wav"))->getModificationDate(), nullptr);
}

// Appending adds to the stored bytes, while writing a QFData through the archive path replaces the
// whole content.
TEST_F(QFFileArchiveWritingTest, AppendingAddsToTheStoredBytes)
{
    ASSERT_TRUE(writeWhole(at("/log.txt"), "one"));
    QFFile* file = at("/log.txt")->createFileForAppending();
    ASSERT_TRUE(file);
    file->writeData(dataOf(",two"));
    EXPECT_TRUE(file->close());
    EXPECT_EQ(readWhole(at("/log.txt")), "one,two");
    EXPECT_EQ(contentOf(QFData::createWithContentsOfFile(at("/log.txt"))), "one,two");
    EXPECT_TRUE(dataOf("three")->writeToFile(at("/log.txt"))) << "data buffers write through the archive";
    EXPECT_EQ(readWhole(at("/log.txt")), "three");
}

TEST_F(QFFileArchiveWritingTest, AShorterFileKeepsItsSlotAndALongerOneMovesToAFreeSlotThatFits)
{
    // Each entry takes a record plus a slot as long as its data: 20 + (556 + 10) + (556 + 1) =
    // 1143 bytes.
    ASSERT_TRUE(writeWhole(at("/a"), "0123456789"));
    ASSERT_TRUE(writeWhole(at("/b"), "b"));
    size_t size = 20 + 556 + 10 + 556 + 1;
    EXPECT_EQ(onDisk().size(), size);

    // Five bytes fit a's 10-byte slot, so neither the size nor the count changes.
    ASSERT_TRUE(writeWhole(at("/a"), "short"));
    EXPECT_EQ(onDisk().size(), size) << "kept in its slot";
    EXPECT_EQ(countOfEntriesIn(onDisk()), 2u);

    // b fits into no free slot: a new entry at the end; its old one is free.
    ASSERT_TRUE(writeWhole(at("/b"), "bbbbbbbb"));
    size += 556 + 8;
    EXPECT_EQ(onDisk().size(), size);
    EXPECT_EQ(countOfEntriesIn(onDisk()), 3u);
    // a leaves its 10-byte slot; b's old 1-byte slot is too small for it.
    ASSERT_TRUE(writeWhole(at("/a"), "0123456789AB"));
    // Record count 4 confirms that a moved to a new record at the end rather than into the free
    // 1-byte slot.
    size += 556 + 12;
    EXPECT_EQ(countOfEntriesIn(onDisk()), 4u);
    // Nine bytes fit a's old slot, which b now takes.
    ASSERT_TRUE(writeWhole(at("/b"), "123456789"));
    EXPECT_EQ(onDisk().size(), size);
    EXPECT_EQ(countOfEntriesIn(onDisk()), 4u);

    EXPECT_EQ(names(archive->getRootPath()->getDirectoryContent()), (std::vector<std::string> { "b", "a" }));
    archive->close();
    QFFileArchive* reopened = QFFileArchive::createWithFilePath(archivePath);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(readWhole(reopened->getFilePathForPosixPath(QFSTR("/a"))), "0123456789AB");
    EXPECT_EQ(readWhole(reopened->getFilePathForPosixPath(QFSTR("/b"))), "123456789");
}

// The held path follows the entry when a rewrite moves it to another record, and becomes
// unresolved when it is deleted, keeping its text.
TEST_F(QFFileArchiveWritingTest, APathFollowsItsFileWhenAnotherPathMovesOrDeletesIt)
{
    ASSERT_TRUE(writeWhole(at("/a"), "a"));
    QFFilePath* held = at("/a");
    ASSERT_TRUE(held->isFile());
    ASSERT_TRUE(writeWhole(at("/a"), "longer than before")); // moves to a new record
    EXPECT_TRUE(held->isFile());
    EXPECT_EQ(readWhole(held), "longer than before");
    ASSERT_TRUE(at("/a")->deleteFile());
    EXPECT_FALSE(held->isFile());
    EXPECT_EQ(utf8(held), "/a");
}

TEST_F(QFFileArchiveWritingTest, DeletingLeavesThePathUnresolvedWithItsText)
{
    ASSERT_TRUE(writeWhole(at("/Sounds/Drums/kick.wav"), "kick"));
    ASSERT_TRUE(writeWhole(at("/Sounds/snare.wav"), "snare"));
    QFFilePath* kick = at("/Sounds/Drums/kick.wav");
    EXPECT_FALSE(kick->deleteDirectory()) << "a file is no folder";
    EXPECT_TRUE(kick->deleteFile());
    EXPECT_EQ(utf8(kick), "/Sounds/Drums/kick.wav");
    EXPECT_FALSE(kick->isFile());
    // Deleting a file that no longer exists still reports success.
    EXPECT_TRUE(kick->deleteFile()) << "nothing left to delete";

    QFFilePath* sounds = at("/Sounds");
    EXPECT_FALSE(sounds->deleteFile()) << "a folder is no file";
    // Deleting a folder removes all it contains: snare.wav and the Drums folder are gone as well.
    EXPECT_TRUE(sounds->deleteDirectory());
    EXPECT_EQ(utf8(sounds), "/Sounds");
    EXPECT_FALSE(sounds->isDirectory());
    EXPECT_FALSE(at("/Sounds/snare.wav")->isFile());
    EXPECT_FALSE(at("/Sounds/Drums")->isDirectory());
    EXPECT_EQ(names(archive->getRootPath()->getDirectoryContent()), std::vector<std::string> {});

    // The freed records serve new folders.
    size_t size = onDisk().size();
    EXPECT_TRUE(at("/Sounds/Drums")->createDirectory());
    EXPECT_EQ(onDisk().size(), size);
}

TEST_F(QFFileArchiveWritingTest, FoldersAreMadeForEveryMissingPieceButNeverThroughAFile)
{
    // createDirectory makes every missing folder along the path and returns true for a folder that
    // already exists.
    QFFilePath* deep = at("/a/b/c");
    EXPECT_TRUE(deep->createDirectory());
    EXPECT_TRUE(deep->isDirectory());
    EXPECT_TRUE(at("/a/b")->isDirectory());
    EXPECT_TRUE(deep->createDirectory()) << "already a folder";
    ASSERT_TRUE(writeWhole(at("/a/file"), "x"));
    EXPECT_FALSE(at("/a/file")->createDirectory());
    // The log text is matched exactly as the archive writes it, so it must be kept as is.
    std::string log = capturedLog([&] { EXPECT_FALSE(at("/a/file/below")->createDirectory()); });
    EXPECT_NE(log.find("createDirectory failed, subpath 'file' already exits as file"), std::string::npos) << log;
    // A file below a file opens, but its close fails because nothing can be stored there.
    EXPECT_EQ(at("/a/file/below")->createFileForWriting()->close(), false) << "nothing is stored below a file";
}

TEST_F(QFFileArchiveWritingTest, NamesLongerThanARecordTakesAreRefusedWhenWriting)
{
    // 256 name characters are refused for both files and folders, while 255 fit in a record's
    // 512-byte name field.
    std::string longName(256, 'n');
    QFFilePath* tooLong = archive->getFilePathForPosixPath(text("/" + longName));
    EXPECT_EQ(tooLong->createFileForWriting(), nullptr);
    EXPECT_FALSE(archive->getFilePathForPosixPath(text("/" + longName + "/x"))->createDirectory());
    QFFilePath* longest = archive->getFilePathForPosixPath(text("/" + longName.substr(1)));
    ASSERT_TRUE(writeWhole(longest, "fits"));
    EXPECT_EQ(readWhole(longest), "fits");
    EXPECT_EQ(onDisk().size(), 20u + 556 + 4) << "nothing else was written";
}

// A file closed without bytes would need a size word of 0, which marks a free record, so close
// fails and nothing is stored; an existing entry keeps its old content.
TEST_F(QFFileArchiveWritingTest, AnEmptyFileCannotBeStoredAndSaysSo)
{
    QFFile* file = at("/empty")->createFileForWriting();
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->close());
    EXPECT_FALSE(at("/empty")->isFile());
    ASSERT_TRUE(writeWhole(at("/kept"), "kept"));
    EXPECT_FALSE(at("/kept")->createFileForWriting()->close());
    EXPECT_EQ(readWhole(at("/kept")), "kept") << "the old content stays";
}

TEST_F(QFFileArchiveWritingTest, ThePackedCopyListsFoldersBeforeTheirContentAndItsDataBehindTheTable)
{
    ASSERT_TRUE(writeWhole(at("/Info.plist"), "plist"));
    ASSERT_TRUE(writeWhole(at("/Images/logo.qbf"), "logo"));
    ASSERT_TRUE(writeWhole(at("/Images/Small/icon.qbf"), "ic"));
    ASSERT_TRUE(writeWhole(at("/zz"), "deleted"));
    ASSERT_TRUE(writeWhole(at("/Images/back.qbf"), "back"));
    ASSERT_TRUE(at("/zz")->deleteFile());
    ASSERT_TRUE(writeWhole(at("/Info.plist"), "new plist, longer")); // now after the others in the table

    QFFilePath* target = QFFilePath::createWithPosixPath(text(folder / "packed.fena"));
    // Compaction leaves out the deleted zz and writes a packed copy. Its data start at 3356: logo
    // (4) at 3356, icon (2) at 3360, back (4) at 3362 and Info.plist (17) at 3366. Parents are the
    // new 1-based indexes, with Images at 1 and Small at 3; Images lists 3 children.
    ASSERT_TRUE(archive->writeCompactedToFilePath(target));
    // Six entries: the first data lie at 20 + 556 × 6.
    EXPECT_EQ(pythonListing(folder / "packed.fena", folder / "list.py"),
        "D Images 3 0 0\n"
        "F logo.qbf 4 3356 1\n"
        "D Small 1 0 1\n"
        "F icon.qbf 2 3360 3\n"
        "F back.qbf 4 3362 1\n"
        "F Info.plist 17 3366 0\n");

    QFFileArchive* copy = QFFileArchive::createWithFilePath(target);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isReadOnly());
    EXPECT_EQ(readWhole(copy->getFilePathForPosixPath(QFSTR("/Images/Small/icon.qbf"))), "ic");
    EXPECT_EQ(readWhole(copy->getFilePathForPosixPath(QFSTR("/Info.plist"))), "new plist, longer");
    // A packed copy is read-only: each of the four changes fails and logs the same line.
    std::string log = capturedLog([&] {
        EXPECT_EQ(copy->getFilePathForPosixPath(QFSTR("/new"))->createFileForWriting(), nullptr);
        EXPECT_FALSE(copy->getFilePathForPosixPath(QFSTR("/Images"))->deleteDirectory());
        EXPECT_FALSE(copy->getFilePathForPosixPath(QFSTR("/Info.plist"))->deleteFile());
        EXPECT_FALSE(copy->getFilePathForPosixPath(QFSTR("/Other"))->createDirectory());
    });
    EXPECT_EQ(log, "Archive is readonly\nArchive is readonly\nArchive is readonly\nArchive is readonly\n");
}

TEST_F(QFFileArchiveWritingTest, CompactingOntoItsOwnFileLosesNothing)
{
    ASSERT_TRUE(writeWhole(at("/a"), "alpha"));
    // Compacting onto the archive's own file must still leave a complete, readable archive behind.
    ASSERT_TRUE(archive->writeCompactedToFilePath(archivePath));
    QFFileArchive* copy = QFFileArchive::createWithFilePath(archivePath);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readWhole(copy->getFilePathForPosixPath(QFSTR("/a"))), "alpha");
}

TEST_F(QFFileArchiveWritingTest, ALongerRecordOfAnotherWriterKeepsTheTableInStepWhenRewritten)
{
    // The fixture's archive is closed before the file is replaced by hand, then reopened.
    archive->close();
    // An editable archive whose first record is 600 bytes long, its data 44 bytes further on.
    writeWholeFile(folder / "bank.fena",
        header(2, 0) + record({ 2, 2, 0, "a", 600 }) + "aa" + record({ 1, 1, 0, "b" }) + "b");
    archive = QFAutorelease(QFNew<QFFileArchive>());
    archive->openForWritingWithFilePath(archivePath);
    EXPECT_EQ(readWhole(at("/a")), "aa");
    // The record's extra 44 bytes count as slot room, so "a" stays in place and the file does not
    // grow for it.
    ASSERT_TRUE(writeWhole(at("/a"), "0123456789")) << "44 + 2 bytes of room";
    ASSERT_TRUE(at("/b")->deleteFile());
    ASSERT_TRUE(at("/c")->createDirectory());
    archive->close();
    QFFileArchive* reopened = QFFileArchive::createWithFilePath(archivePath);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(readWhole(reopened->getFilePathForPosixPath(QFSTR("/a"))), "0123456789");
    EXPECT_TRUE(reopened->getFilePathForPosixPath(QFSTR("/c"))->isDirectory());
    // b's freed record keeps its 1-byte slot, so the new folder takes a fresh 556-byte record at
    // the end instead.
    EXPECT_EQ(onDisk().size(), 20u + 600 + 2 + 556 + 1 + 556) << "folders take only records without a slot";
}

TEST_F(QFFileArchiveWritingTest, TheDelegateEncodesWhatIsStoredAndDecodesWhatIsRead)
{
    RecordingDelegate delegate;
    archive->setDelegate(&delegate);
    ASSERT_TRUE(writeWhole(at("/secret"), "abc"));
    EXPECT_NE(onDisk().find("bcd"), std::string::npos) << "stored encoded";
    EXPECT_EQ(readWhole(at("/secret")), "abc");
    // The single log entry shows that reading decodes once, with the stored length 3 and the
    // marker shown as 65261.
    EXPECT_EQ(delegate.decoded, (std::vector<std::string> { "secret 3 65261" }));

    // The packed copy carries the stored bytes and the values; a read-only archive with a
    // delegate still hands out decoded bytes.
    QFFilePath* target = QFFilePath::createWithPosixPath(text(folder / "packed.fena"));
    ASSERT_TRUE(archive->writeCompactedToFilePath(target));
    QFFileArchive* copy = QFFileArchive::createWithFilePath(target);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readWhole(copy->getFilePathForPosixPath(QFSTR("/secret"))), "bcd") << "without the delegate";
    copy->setDelegate(&delegate);
    EXPECT_EQ(readWhole(copy->getFilePathForPosixPath(QFSTR("/secret"))), "abc");
    // The delegate lives on the stack while the archive is autoreleased, so it is detached before
    // the test returns.
    archive->setDelegate(nullptr);
}

TEST_F(QFFileArchiveWritingTest, ThePathsOfAFolderOfferNamesForTypes)
{
    ASSERT_TRUE(at("/Images")->createDirectory());
    struct Case {
        const char* name;
        const char* type;
        const char* expected;
    };
    // A type is appended after a dot unless the name already ends in it, ignoring case, as
    // image.tif does; a name like motif only ends in the letters, so it gains .tif, and an empty
    // type adds nothing.
    const Case cases[] = {
        { "image", "TIF", "/Images/image.TIF" },
        { "image.tif", "TIF", "/Images/image.tif" },
        { "motif", "tif", "/Images/motif.tif" },
        { "image", "", "/Images/image" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(at("/Images")->getPathToFileWithNameAndType(QFString::createWithCString(c.name), QFString::createWithCString(c.type))), c.expected) << c.name;
    // Naming by type needs an existing folder and otherwise gives nullptr, while
    // getPathToFileWithName builds the path regardless.
    EXPECT_EQ(at("/Missing")->getPathToFileWithNameAndType(QFSTR("image"), QFSTR("tif")), nullptr);
    EXPECT_EQ(utf8(at("/Missing")->getPathToFileWithName(QFSTR("image"))), "/Missing/image");
    EXPECT_EQ(utf8(at("/Images/x")->getPathByResolvingRelativePath(QFSTR("../../Other/y"))), "/Other/y");
    EXPECT_FALSE(at("/Images/x")->getPathByResolvingRelativePath(QFSTR("y"))->isOnDisk()) << "stays in the archive";
}

TEST_F(QFFileArchiveWritingTest, FilesCopyBetweenTheDiskAndTheArchive)
{
    writeWholeFile(folder / "take.wav", "RIFF");
    QFFilePath* take = QFFilePath::createWithPosixPath(text(folder / "take.wav"));
    ASSERT_TRUE(at("/Takes")->createDirectory());
    // Copying a disk file onto an archive folder places it inside under its own name; copying an
    // archive folder to disk copies its whole tree.
    EXPECT_TRUE(take->copyToPath(at("/Takes")));
    EXPECT_EQ(readWhole(at("/Takes/take.wav")), "RIFF");
    EXPECT_TRUE(take->isFile()) << "copied, not moved";

    ASSERT_TRUE(writeWhole(at("/Takes/Old/one.wav"), "one"));
    QFFilePath* out = QFFilePath::createWithPosixPath(text(folder / "out"));
    ASSERT_TRUE(out->createDirectory());
    EXPECT_TRUE(at("/Takes")->copyToPath(out));
    EXPECT_EQ(readWholeFile(folder / "out/Takes/take.wav"), "RIFF");
    EXPECT_EQ(readWholeFile(folder / "out/Takes/Old/one.wav"), "one");

    QFFilePath* moved = at("/Takes/Old/one.wav");
    // Moving into a folder updates the held path to its new place and removes the old entry.
    EXPECT_TRUE(moved->moveToPath(at("/Takes")));
    EXPECT_EQ(utf8(moved), "/Takes/one.wav");
    EXPECT_EQ(readWhole(moved), "one");
    EXPECT_FALSE(at("/Takes/Old/one.wav")->isFile());

    EXPECT_TRUE(take->moveToPath(at("/Moved.wav")));
    EXPECT_EQ(readWhole(at("/Moved.wav")), "RIFF");
    EXPECT_FALSE(take->isFile());
    // A disk path moved into the archive no longer names a file, but it keeps its disk text.
    EXPECT_EQ(utf8(take), folder / "take.wav") << "a disk path keeps its place";
}

TEST_F(QFFileArchiveWritingTest, AFileOpenedThroughQFFileByAnArchivePathIsRefused)
{
    ASSERT_TRUE(writeWhole(at("/a"), "a"));
    // QFFile does not open an archive path as a disk name and returns nullptr.
    EXPECT_EQ(QFFile::createForReadingAtPath(at("/a")), nullptr) << "an archive's text is no name on disk";
}

TEST_F(QFFileArchiveWritingTest, AnArchiveInsideAReadOnlyArchiveReadsInPlace)
{
    // The nested archive's bytes are stored as an ordinary entry; after compaction, the outer
    // read-only archive lets the inner one be opened and read through an entry path.
    ASSERT_TRUE(writeWhole(at("/Nested.fena"), smallPacked()));
    QFFilePath* target = QFFilePath::createWithPosixPath(text(folder / "outer.fena"));
    ASSERT_TRUE(archive->writeCompactedToFilePath(target));
    QFFileArchive* outer = QFFileArchive::createWithFilePath(target);
    ASSERT_TRUE(outer);
    QFFileArchive* inner = QFFileArchive::createWithFilePath(outer->getFilePathForPosixPath(QFSTR("/Nested.fena")));
    ASSERT_TRUE(inner);
    EXPECT_EQ(readWhole(inner->getFilePathForPosixPath(QFSTR("/Images/logo.qbf"))), "logo");
}

TEST(QFFileArchive, ThreadsReadingInPlaceEachGetTheirOwnBytes)
{
    std::string a(5000, 'a');
    std::string b(7000, 'b');
    // a's data start at 20 + 2 × 556 = 1132 and b's at 1132 + 5000 = 6132.
    QFFileArchive* archive = openBytes(packed({ { 5000, 20 + 2 * 556, 0, "a" }, { 7000, 20 + 2 * 556 + 5000, 0, "b" } }, a + b));
    auto reader = [&](const char* name, const std::string& expected, bool* same) {
        // Each thread makes its own autorelease pool, so the objects created by its reads are
        // released on that thread.
        QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
        *same = true;
        // Each thread reads its entry up to 50 times and stops at the first mismatch, so
        // interleaved reads from the shared archive must never mix the bytes of the two entries.
        for (int round = 0; round < 50 && *same; round++)
            *same = readWhole(archive->getFilePathForPosixPath(QFString::createWithCString(name))) == expected;
        pool->release();
    };
    bool sameA = false;
    bool sameB = false;
    std::thread first(reader, "/a", a, &sameA);
    std::thread second(reader, "/b", b, &sameB);
    first.join();
    second.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
}

} // namespace FENNIC_TEST_UNIT
