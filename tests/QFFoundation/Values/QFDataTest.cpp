/*
 * Tests the byte buffer QFData: creating, copying, resizing and appending, and the lock that pins
 * its bytes. It also covers the swap hooks through which its bytes may be kept elsewhere, Base64
 * checked against the coreutils tool, and reading and writing files and URLs. contentOf reads a
 * buffer only between lockBytes and unlockBytes. Failures are observed through raised assertion
 * exceptions, captured log text, a fatal-error hook run in a child process, and the null or false
 * answers of the file and URL calls.
 */
#include "QFFoundation/Values/QFData.h"

#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFLoopbackHTTPServer.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

namespace FENNIC_TEST_UNIT {

namespace {

// The length is passed explicitly, so embedded zero bytes are kept rather than ending the text.
QFString* text(const std::string& value)
{
    return QFString::createWithBytesAndLength(value.data(), static_cast<int32_t>(value.size()));
}

QFData* dataWith(const std::string& bytes)
{
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Answers the marker <null> for a missing buffer. An empty buffer is not locked, because bytes()
// on a buffer without memory logs a complaint and answers null. Otherwise the bytes are copied out
// while locked.
std::string contentOf(QFData* data)
{
    if (!data)
        return "<null>";
    if (data->getLength() == 0)
        return "";
    data->lockBytes();
    std::string content(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlockBytes();
    return content;
}

// ---------------------------------------------------------------------------------------
// Buffers

TEST(QFData, CreatingCopiesTheBytesAndALengthGivesZeros)
{
    char source[] = "abc";
    QFData* data = QFData::createWithBytes(source, 3);
    // Changing the source after creation proves createWithBytes took its own copy of the three
    // bytes.
    source[0] = 'x';
    EXPECT_EQ(contentOf(data), "abc");
    EXPECT_EQ(contentOf(QFData::createWithLength(5)), std::string(5, '\0'));

    QFData* copy = QFData::createWithData(data);
    // The copy is appended to and the original checked, which shows createWithData gives the copy
    // a block of its own.
    copy->appendBytes("d", 1);
    EXPECT_EQ(contentOf(copy), "abcd");
    EXPECT_EQ(contentOf(data), "abc") << "the copy has bytes of its own";
}

TEST(QFData, NullOrNegativeArgumentsAreAssertionFailuresThatChangeNothing)
{
    QFData* data = dataWith("abc");
    // Each call breaks one precondition with a null pointer or negative count. Each must raise
    // QFAssertionException and leave data reading abc afterwards, so a refused call makes no
    // partial change.
    const std::pair<const char*, std::function<void()>> calls[] = {
        { "createWithBytes without bytes", [] { QFData::createWithBytes(nullptr, 3); } },
        { "createWithBytes of -1", [] { QFData::createWithBytes("a", -1); } },
        { "createWithLength of -1", [] { QFData::createWithLength(-1); } },
        { "createWithData of null", [] { QFData::createWithData(nullptr); } },
        { "setLength of -1", [&] { data->setLength(-1); } },
        { "setBytes of -1", [&] { data->setBytes("xyz", -1); } },
        { "setBytes without bytes", [&] { data->setBytes(nullptr, 2); } },
        { "appendBytes without bytes", [&] { data->appendBytes(nullptr, 1); } },
        { "appendBytes of -1", [&] { data->appendBytes("x", -1); } },
        { "appendData of null", [&] { data->appendData(nullptr); } },
        { "writeToFile without a path", [&] { data->writeToFileAtomically(static_cast<QFFilePath*>(nullptr), true); } },
        { "createWithBase64String of null", [] { QFData::createWithBase64String(nullptr); } },
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(raisedExceptionName(call), "QFAssertionException") << name;
        EXPECT_EQ(contentOf(data), "abc") << name;
    }
}

TEST(QFData, AnEmptyBufferHasNoHandleAndNoBytesToHandOut)
{
    // QFNew gives an empty buffer without a memory handle, and setLength(0) keeps it that way.
    QFData* data = QFAutorelease(QFNew<QFData>());
    EXPECT_EQ(data->getLength(), 0);
    EXPECT_EQ(data->getMemoryHandle(), nullptr);
    data->setLength(0);
    EXPECT_EQ(data->getMemoryHandle(), nullptr);
    // bytes starts as a non-null address, so the later check proves bytes() really answered null.
    void* bytes = &data;
    EXPECT_EQ(capturedLog([&] { bytes = data->bytes(); }), "QFData::bytes(). Data object doesn't have alloced memory yet.\n");
    EXPECT_EQ(bytes, nullptr);
    // Lock and unlock on a buffer without a handle are expected to do nothing rather than fail.
    data->lockBytes();
    data->unlockBytes();
    EXPECT_EQ(data->getLength(), 0);
}

TEST(QFData, SettingNoBytesKeepsTheOldContentAndLengthZeroEmptiesTheBuffer)
{
    QFData* data = dataWith("abc");
    // A zero count is a no-op, not an emptying. Only setLength(0) empties the buffer and gives its
    // handle back.
    data->setBytes("xyz", 0);
    EXPECT_EQ(contentOf(data), "abc");
    data->setBytes("wxyz", 4);
    EXPECT_EQ(contentOf(data), "wxyz");

    data->setLength(0);
    EXPECT_EQ(data->getLength(), 0);
    EXPECT_EQ(data->getMemoryHandle(), nullptr) << "the handle is given back";
    data->appendBytes("again", 5);
    EXPECT_EQ(contentOf(data), "again");
}

TEST(QFData, AppendingAcceptsBytesOfTheBufferItself)
{
    std::string start = randomBytes(1000, 21);
    QFData* data = dataWith(start);
    data->lockBytes();
    // The pointer is taken and the lock dropped, so the calls below receive an address inside the
    // buffer's own block.
    const char* inside = static_cast<const char*>(data->bytes());
    data->unlockBytes();
    // The block may move while it grows; the bytes must be taken from where they went.
    data->appendBytes(inside + 10, 990);
    // 990 bytes from offset 10 to the end are appended. The result is start followed by start
    // without its first 10 bytes, 1990 bytes in all.
    EXPECT_TRUE(contentOf(data) == start + start.substr(10));

    // Appending the buffer to itself doubles it, from 1990 to 3980 bytes.
    data->appendData(data);
    std::string twice = start + start.substr(10);
    EXPECT_TRUE(contentOf(data) == twice + twice);

    data->lockBytes();
    inside = static_cast<const char*>(data->bytes());
    data->unlockBytes();
    // A source inside the block replaces the content with the 20 bytes that began at offset 5.
    data->setBytes(inside + 5, 20);
    EXPECT_TRUE(contentOf(data) == start.substr(5, 20));
}

TEST(QFData, AppendingDataAddsTheOtherBytesAtTheEnd)
{
    QFData* data = dataWith("head");
    data->appendData(dataWith("-tail"));
    // An empty buffer, which has no handle, appends nothing.
    data->appendData(QFAutorelease(QFNew<QFData>()));
    EXPECT_EQ(contentOf(data), "head-tail");
}

// Fatal errors are reported once per process, so the case runs in a fresh one and answers
// through its exit code (with _Exit, skipping the leak report).
TEST(QFDataDeathTest, ResizingALockedBufferIsAFatalErrorAndChangesNothing)
{
    // Every resize is tried while one lock holds, and the code after each refused call still runs.
    // The child exits 0 only when the buffer is still the three bytes abc and the recorded fatal
    // text matches.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            QFData* data = QFNew<QFData>();
            data->setBytes("abc", 3);
            data->lockBytes();
            data->setLength(10);
            data->appendBytes("defgh", 5);
            data->setBytes("wxyz", 4);
            data->appendData(data);
            bool unchanged = data->getLength() == 3 && std::string(static_cast<const char*>(data->bytes()), 3) == "abc";
            data->unlockBytes();
            std::_Exit(unchanged && std::string(gFatalText) == "QFData: Cannot change size while beeing locked." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QFData, AnUnlockWithoutALockIsRefused)
{
    QFData* data = dataWith("abc");
    // Unlocking at lock count 0 raises an assertion, and the count stays at 0 instead of going
    // negative.
    EXPECT_EQ(raisedExceptionName([&] { data->unlockBytes(); }), "QFAssertionException");
    EXPECT_EQ(data->getMemoryHandle()->lockCount, 0);
    data->lockBytes();
    EXPECT_TRUE(QFMemoryIsLocked(data->getMemoryHandle())) << "one lock still protects the bytes";
    data->unlockBytes();
}

TEST(QFData, TheClassIsRegisteredAndMakesEmptyMutableBuffers)
{
    QFData* data = QFAutorelease(QFNew<QFData>());
    QFClassDescription* description = data->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFData");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFObject");

    // Creating through the class registry by name; init is called explicitly here, and the object
    // is released by hand.
    QFObject* made = QFClassDescription::getClassDescriptionWithName(QFSTR("QFData"))->createNewObject();
    made->init();
    EXPECT_TRUE(made->isMemberOfClassWithName(QFSTR("QFData")));
    EXPECT_EQ(static_cast<QFData*>(made)->getLength(), 0);
    made->release();

    // Buffers start mutable, and makeImmutable switches isMutable off.
    EXPECT_TRUE(data->isMutable());
    data->makeImmutable();
    EXPECT_FALSE(data->isMutable());
}

// ---------------------------------------------------------------------------------------
// The swap protocol, with a swap file that keeps written-out bytes in memory

class QFDataSwapTest : public testing::Test {
protected:
    // The hooks are plain functions without a this, so the static pointer is aimed at this
    // fixture's store before they are installed. TearDown undoes both in reverse order.
    void SetUp() override
    {
        gStore = &store;
        QFData::setSwapHooks({ &swapIn, &forget });
    }
    void TearDown() override
    {
        QFData::setSwapHooks({ nullptr, nullptr });
        gStore = nullptr;
    }

    // What the swap file does: write the bytes out, shrink the block to a stub, mark the buffer.
    static void swapOut(QFData* data)
    {
        QFMemoryHandle* handle = data->getMemoryHandle();
        ASSERT_FALSE(QFMemoryIsLocked(handle));
        // The full content is saved under the buffer's address, then the block shrinks to a 4-byte
        // stub of '?'. A read that skipped the swap-in would therefore see '?' bytes and the wrong
        // length.
        gStore->written[data] = std::string(static_cast<const char*>(handle->block), static_cast<size_t>(handle->size));
        QFMemorySetSize(handle, 4);
        std::memset(handle->block, '?', 4);
        // Marks the buffer, so the next access that needs its bytes runs the swapIn hook first.
        data->enableSwapping();
    }

    // Holds the swapped-out contents keyed by buffer, and counts how often each hook ran.
    struct Store {
        std::map<QFData*, std::string> written;
        int32_t swapIns = 0;
        int32_t forgets = 0;
    };
    // Static so the hook functions can reach it. It points at the running test's store only
    // between SetUp and TearDown.
    static inline Store* gStore = nullptr;
    Store store;

private:
    // Restores the saved bytes at full size, drops the saved copy, counts the call and clears the
    // mark. at() throws if the buffer was never swapped out.
    static void swapIn(QFData* data)
    {
        const std::string& bytes = gStore->written.at(data);
        QFMemoryHandle* handle = data->getMemoryHandle();
        EXPECT_FALSE(QFMemoryIsLocked(handle)) << "read back before the lock";
        QFMemorySetSize(handle, static_cast<int32_t>(bytes.size()));
        std::memcpy(handle->block, bytes.data(), bytes.size());
        gStore->written.erase(data);
        gStore->swapIns++;
        data->disableSwapping();
    }
    // Only counts, so a test can see a release reach the hook.
    static void forget(QFData*) { gStore->forgets++; }
};

TEST_F(QFDataSwapTest, LockingASwappedOutBufferReadsItsBytesBackFirst)
{
    std::string bytes = randomBytes(5000, 5);
    QFData* data = dataWith(bytes);
    swapOut(data);
    // Locking must swap the bytes in before handing them out: one swap-in, length 5000 and the
    // original content.
    data->lockBytes();
    EXPECT_EQ(store.swapIns, 1);
    EXPECT_EQ(data->getLength(), 5000);
    EXPECT_TRUE(std::string(static_cast<const char*>(data->bytes()), 5000) == bytes);
    data->unlockBytes();
    // The mark was cleared by swapIn, so a second lock calls no hook.
    data->lockBytes();
    data->unlockBytes();
    EXPECT_EQ(store.swapIns, 1) << "bytes at home stay home";
}

TEST_F(QFDataSwapTest, ChangingASwappedOutBufferBringsItsBytesHomeFirst)
{
    QFData* data = dataWith("0123456789");
    swapOut(data);
    // Appending, setLength and copying each bring the bytes home first, so three swap-outs end
    // with three swap-ins.
    data->appendBytes("ab", 2);
    EXPECT_EQ(contentOf(data), "0123456789ab");

    swapOut(data);
    // Growing to 14 keeps the 12 real bytes. Only those 12 are compared, since the value of the
    // two new bytes is not checked.
    data->setLength(14);
    EXPECT_EQ(contentOf(data).substr(0, 12), "0123456789ab");

    swapOut(data);
    QFData* copy = QFData::createWithData(data);
    EXPECT_EQ(contentOf(copy).substr(0, 12), "0123456789ab");
    EXPECT_EQ(store.swapIns, 3);
}

TEST_F(QFDataSwapTest, WhatAsksForTheLengthOfASwappedOutBufferGetsAllItsBytes)
{
    std::string bytes = randomBytes(5000, 6);
    QFData* data = dataWith(bytes);
    swapOut(data);
    // getLength answers the full 5000 while the block holds only the 4-byte stub.
    EXPECT_EQ(data->getLength(), 5000) << "not the stub's size";

    QFScratchFolder folder;
    QFFilePath* target = QFFilePath::createWithPosixPath(text(folder / "swapped"));
    // Four routes that read a buffer by its length. Each round starts from a fresh swap-out and
    // must see all 5000 bytes, not the stub.
    const std::pair<const char*, std::function<std::string(QFData*)>> readers[] = {
        { "a memory file", [](QFData* swapped) {
             QFFile* file = QFAutorelease(QFNew<QFFile>());
             file->openDataForReading(swapped);
             std::string content = contentOf(file->readDataToEnd());
             file->close();
             return content;
         } },
        { "writing into a memory file", [](QFData* swapped) {
             QFData* copy = QFAutorelease(QFNew<QFData>());
             QFFile* file = QFAutorelease(QFNew<QFFile>());
             file->openDataForWriting(copy);
             file->writeData(swapped);
             file->close();
             return contentOf(copy);
         } },
        { "Base64", [](QFData* swapped) { return contentOf(QFData::createWithBase64String(swapped->getBase64String())); } },
        { "a file", [&](QFData* swapped) {
             swapped->writeToFile(target);
             return readWholeFile(folder / "swapped");
         } },
    };
    for (const auto& [name, read] : readers) {
        swapOut(data);
        std::string seen = read(data);
        EXPECT_TRUE(seen == bytes) << name << " saw " << seen.size() << " bytes";
    }
}

TEST_F(QFDataSwapTest, ReleasingABufferTellsTheSwapFileToForgetIt)
{
    // A single release of this fresh buffer must reach the forget hook exactly once.
    QFData* data = QFNew<QFData>();
    data->setBytes("abc", 3);
    int32_t before = store.forgets;
    data->release();
    EXPECT_EQ(store.forgets, before + 1);
}

// ---------------------------------------------------------------------------------------
// Base64

// Runs a shell command; answers its standard output, and its exit status through `status`.
std::string run(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    int result = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

class QFDataBase64Test : public testing::Test {
protected:
    void SetUp() override
    {
        // command -v prints a path only when base64 can be found, so empty output skips every test
        // of this fixture.
        if (run("command -v base64").empty())
            GTEST_SKIP() << "coreutils base64 is missing";
    }
    QFScratchFolder folder;
};

TEST_F(QFDataBase64Test, EncodingAndDecodingAgreeWithCoreutils)
{
    // Lengths 0 to 20 cover each remainder of length mod 3, and so each padding case, several
    // times. 56, 57 and 58 straddle 57 bytes, the amount one 76-character wrapped line holds. 1000
    // and 4099 run over many groups.
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 20; length++)
        lengths.push_back(length);
    for (size_t length : { 56, 57, 58, 1000, 4099 })
        lengths.push_back(length);
    for (size_t length : lengths) {
        std::string bytes = randomBytes(length, static_cast<uint32_t>(1000 + length));
        writeWholeFile(folder / "plain", bytes);
        // -w0 turns off wrapping, so coreutils gives one unbroken line to compare with
        // getBase64String.
        std::string expected = run("base64 -w0 '" + (folder / "plain") + "'");

        QFString* encoded = dataWith(bytes)->getBase64String();
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(encoded->getCString(), expected) << length;
        EXPECT_TRUE(contentOf(QFData::createWithBase64String(text(expected))) == bytes) << length;
    }
}

TEST_F(QFDataBase64Test, DecodingGivesExactlyTheEncodedByteCount)
{
    // AAEC has no padding and gives 3 bytes, and /w== has two pad characters and gives 1. The
    // empty text gives an empty buffer, not null, since contentOf would otherwise answer <null>.
    EXPECT_EQ(contentOf(QFData::createWithBase64String(QFSTR("AAEC"))), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(contentOf(QFData::createWithBase64String(QFSTR("/w=="))), "\xFF");
    EXPECT_EQ(contentOf(QFData::createWithBase64String(QFSTR(""))), "");
    EXPECT_STREQ(dataWith("\xFF")->getBase64String()->getCString(), "/w==");
}

struct InvalidCase {
    const char* text;
    const char* decoded;
};

TEST_F(QFDataBase64Test, DecodingStopsAtTheFirstCharacterOutsideTheAlphabetWhereCoreutilsRejectsTheText)
{
    // Coreutils must reject every text, and QFData is expected to keep only what precedes the
    // first bad character. A partial group such as QU before the space still yields the byte it
    // completes.
    const InvalidCase cases[] = {
        { "!QUJD", "" },
        { "QUJD!QUJD", "ABC" },
        { "QU JD", "A" },
        { "QUJDRA==\x80QUJD", "ABCD" },
    };
    for (const InvalidCase& c : cases) {
        writeWholeFile(folder / "coded", c.text);
        int status = 0;
        // The output is thrown away; only the exit status matters.
        run("base64 -d '" + (folder / "coded") + "' >/dev/null 2>&1", &status);
        EXPECT_NE(status, 0) << c.text << " is not Base64";
        EXPECT_EQ(contentOf(QFData::createWithBase64String(text(c.text))), c.decoded) << c.text;
    }
}

TEST_F(QFDataBase64Test, AWrappedTextDecodesOnlyItsFirstLine)
{
    // Readers of wrapped Base64 (property lists) remove the line ends before decoding.
    std::string bytes = randomBytes(200, 77);
    writeWholeFile(folder / "plain", bytes);
    // Without -w, coreutils wraps at 76 characters. The first line therefore encodes the first 57
    // of the 200 bytes, and decoding stops at its line end.
    std::string wrapped = run("base64 '" + (folder / "plain") + "'");
    ASSERT_NE(wrapped.find('\n'), std::string::npos);
    EXPECT_TRUE(contentOf(QFData::createWithBase64String(text(wrapped))) == bytes.substr(0, 57));
}

// ---------------------------------------------------------------------------------------
// Files

class QFDataFileTest : public testing::Test {
protected:
    QFFilePath* path(const std::string& name) { return QFFilePath::createWithPosixPath(text(folder / name)); }
    QFScratchFolder folder;
};

TEST_F(QFDataFileTest, ReadingAFileReplacesTheContentAndAnEmptyFileGivesAnEmptyBuffer)
{
    std::string bytes = randomBytes(70000, 9);
    writeWholeFile(folder / "bank", bytes);
    writeWholeFile(folder / "empty", "");
    QFData* data = dataWith("old");
    // readFromFile answers the buffer itself on success. 70000 bytes replace old, and the empty
    // file then leaves the length at 0.
    EXPECT_EQ(data->readFromFile(path("bank")), data);
    EXPECT_TRUE(contentOf(data) == bytes);
    EXPECT_EQ(data->readFromFile(path("empty")), data);
    EXPECT_EQ(data->getLength(), 0);

    EXPECT_TRUE(contentOf(QFData::createWithContentsOfFile(path("bank"))) == bytes);
    // A null path answers null rather than raising an assertion.
    EXPECT_EQ(QFData::createWithContentsOfFile(nullptr), nullptr);
}

TEST_F(QFDataFileTest, AFailedReadLeavesTheContentAndLogsTheSystemError)
{
    QFData* data = dataWith("keep");
    QFData* answer = data;
    // A missing file and a directory both fail to open. Each logs the path with the system error
    // number, answers null, and keeps the earlier content.
    EXPECT_EQ(capturedLog([&] { answer = data->readFromFile(path("missing")); }),
              "Could not open file '" + (folder / "missing") + "' (Lasterror 2)\n");
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(capturedLog([&] { answer = data->readFromFile(QFFilePath::createWithPosixPath(text(folder.path()))); }),
              "Could not open file '" + folder.path() + "' (Lasterror 21)\n");
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(data->readFromFile(nullptr), nullptr);
    EXPECT_EQ(contentOf(data), "keep");
    EXPECT_EQ(capturedLog([&] { answer = QFData::createWithContentsOfFile(path("missing")); }).empty(), false);
    EXPECT_EQ(answer, nullptr);
}

TEST_F(QFDataFileTest, WritingAtomicallyLeavesOnlyTheNewFileAtThePath)
{
    std::string bytes = randomBytes(30000, 12);
    // The second write replaces an existing file, and afterwards the folder holds only the target.
    EXPECT_TRUE(dataWith("first")->writeToFileAtomically(path("take.fenp"), true));
    EXPECT_EQ(readWholeFile(folder / "take.fenp"), "first");
    EXPECT_TRUE(dataWith(bytes)->writeToFileAtomically(path("take.fenp"), true));
    EXPECT_TRUE(readWholeFile(folder / "take.fenp") == bytes);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "take.fenp" }) << "no backup and no temporary file";

    // An empty buffer, which has no handle, still writes and leaves an empty file.
    EXPECT_TRUE(QFAutorelease(QFNew<QFData>())->writeToFileAtomically(path("empty"), true));
    EXPECT_EQ(readWholeFile(folder / "empty"), "");
}

TEST_F(QFDataFileTest, WritingInPlaceReplacesTheContent)
{
    // The old content is longer, so the check shows the file is cut to the new length rather than
    // overwritten only at its start.
    writeWholeFile(folder / "take.fenp", "a much longer old content");
    EXPECT_TRUE(dataWith("new")->writeToFile(path("take.fenp")));
    EXPECT_EQ(readWholeFile(folder / "take.fenp"), "new");
}

TEST_F(QFDataFileTest, AnAtomicWriteThatFailsReportsFailureAndLeavesTheOldFileIntact)
{
    std::string old = randomBytes(2000, 13);
    writeWholeFile(folder / "take.fenp", old);
    QFData* data = dataWith(randomBytes(200000, 14));
    bool written = true;
    std::string log;
    {
        // The limit object is scoped to end before the checks. While it lives, the 200000-byte
        // write is expected to fail.
        QFFileSizeLimit limit(65536);
        log = capturedLog([&] { written = data->writeToFileAtomically(path("take.fenp"), true); });
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(log, "WriteFile failed (Lasterror 27)\n");
    // The old 2000 bytes survive, and no partial file is left beside them.
    EXPECT_TRUE(readWholeFile(folder / "take.fenp") == old);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "take.fenp" });
}

TEST_F(QFDataFileTest, AnInPlaceWriteThatFailsReportsFailure)
{
    QFData* data = dataWith(randomBytes(200000, 15));
    bool written = true;
    std::string log;
    {
        QFFileSizeLimit limit(65536);
        log = capturedLog([&] { written = data->writeToFile(path("take.fenp")); });
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(log, "WriteFile failed (Lasterror 27)\n");
}

TEST_F(QFDataFileTest, APathTheSystemCannotTakeIsRefusedNotCut)
{
    // NAME_MAX + 1 makes one path component too long. Adding /abcdefgh until the length exceeds
    // PATH_MAX makes the whole path too long. Both must fail at open, for atomic and in-place
    // writes alike, rather than be shortened to fit.
    std::string longName = std::string(NAME_MAX + 1, 'a');
    std::string deep = folder.path();
    while (deep.size() <= PATH_MAX)
        deep += "/abcdefgh";
    for (bool atomically : { true, false }) {
        for (const std::string& target : { folder / longName, deep }) {
            bool written = true;
            std::string log = capturedLog([&] { written = dataWith("x")->writeToFileAtomically(QFFilePath::createWithPosixPath(text(target)), atomically); });
            EXPECT_FALSE(written);
            // The log cuts long lines, so the deep path shows only its beginning.
            std::string expected = "Could not open file '" + target + "' (Lasterror 36)\n";
            if (expected.size() < 1024)
                EXPECT_EQ(log, expected);
            else
                EXPECT_EQ(log.substr(0, 1000), expected.substr(0, 1000));
        }
    }
    // A missing parent folder is not created: the open fails and the folder stays empty.
    std::string log = capturedLog([&] { EXPECT_FALSE(dataWith("x")->writeToFile(path("missing/x"))); });
    EXPECT_EQ(log, "Could not open file '" + (folder / "missing/x") + "' (Lasterror 2)\n");
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST_F(QFDataFileTest, WideCharacterNamesArriveAsUTF8)
{
    std::u16string name = u"/\u00DCbung \u266A.fenp";
    std::string prefix = folder.path();
    // The folder prefix is widened byte by byte, which is exact only while the prefix is ASCII.
    std::u16string full(prefix.begin(), prefix.end());
    full += name;
    QFFilePath* wide = QFFilePath::createWithPosixPath(QFString::createWithCharactersAndLength(full.data(), static_cast<int32_t>(full.size())));
    EXPECT_TRUE(dataWith("wide")->writeToFileAtomically(wide, true));
    // The listing shows the name as UTF-8 bytes, and the same wide path then reads the file back.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "\xC3\x9C" "bung \xE2\x99\xAA.fenp" });
    EXPECT_EQ(contentOf(QFData::createWithContentsOfFile(wide)), "wide");
}

// ---------------------------------------------------------------------------------------
// URLs

TEST(QFDataURL, ABodyFromALoopbackServerArrivesWholeWithTheAgentName)
{
    std::string body = randomBytes(100000, 31);
    // Every request gets status 200 and the 100000-byte body.
    QFLoopbackHTTPServer server([&](const std::string&) { return QFLoopbackHTTPServer::response(200, body); });
    QFData* data = QFData::createWithContentsOfURL(text(server.url("/Info.plist")), QFSTR("Fennic"));
    EXPECT_TRUE(contentOf(data) == body);
    // Exactly one request is expected, and its raw header text must carry the agent name passed as
    // the second argument.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("\r\nUser-Agent: Fennic\r\n"), std::string::npos);
}

TEST(QFDataURL, AFileURLAndAnErrorPageGiveTheirBytes)
{
    QFScratchFolder folder;
    writeWholeFile(folder / "local", "from disk");
    // A file URL is read from disk. A 404 body is still returned as data rather than treated as a
    // failure.
    EXPECT_EQ(contentOf(QFData::createWithContentsOfURL(text("file://" + (folder / "local")), nullptr)), "from disk");

    QFLoopbackHTTPServer server([](const std::string&) { return QFLoopbackHTTPServer::response(404, "not here"); });
    EXPECT_EQ(contentOf(QFData::createWithContentsOfURL(text(server.url("/gone")), nullptr)), "not here");
}

TEST(QFDataURL, FailuresAnswerNullAndLogTheLibraryCode)
{
    // A null URL answers null and logs nothing.
    EXPECT_EQ(capturedLog([] { EXPECT_EQ(QFData::createWithContentsOfURL(nullptr, nullptr), nullptr); }), "");

    // The port comes from unusedPort and is expected to have no listener, so the connection fails.
    std::string refused = "http://127.0.0.1:" + std::to_string(QFLoopbackHTTPServer::unusedPort()) + "/";
    QFData* data = nullptr;
    EXPECT_EQ(capturedLog([&] { data = QFData::createWithContentsOfURL(text(refused), nullptr); }),
              "InternetOpenUrl fails (LastError 7) for " + refused + "\n");
    EXPECT_EQ(data, nullptr);

    // The reply promises 1000 bytes but sends nine and closes, so the transfer ends short and must
    // fail.
    QFLoopbackHTTPServer cut([](const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly this");
    });
    EXPECT_EQ(capturedLog([&] { data = QFData::createWithContentsOfURL(text(cut.url("/")), nullptr); }),
              "InternetOpenUrl fails (LastError 18) for " + cut.url("/") + "\n")
        << "a body that breaks off is no body";
    EXPECT_EQ(data, nullptr);

    QFLoopbackHTTPServer empty([](const std::string&) { return QFLoopbackHTTPServer::response(200, ""); });
    // A 200 with an empty body also answers null, unlike an empty file, which gives an empty
    // buffer.
    EXPECT_EQ(QFData::createWithContentsOfURL(text(empty.url("/")), nullptr), nullptr) << "no byte arrived";
}

} // namespace

} // namespace FENNIC_TEST_UNIT
