/*
 * Checks QFPlatformOpenFile's mode bits, and the read, write, seek, size, time and close
 * functions, on real files, named pipes, a folder and devices. QFPlatformFileModeTest runs one
 * check per ModeCase, covering access, creation and truncation. openPipe opens the other end of a
 * pipe from a helper thread after about two seconds, so an open that would block ends in a failure
 * instead of a hang.
 */
#include "Platform/Files/QFPlatformFile.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

class QFPlatformFileTest : public testing::Test {
protected:
    QFScratchFolder folder;
};

// lstat, so a dangling link also counts as existing.
bool exists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

TEST_F(QFPlatformFileTest, RefusedModesAnswerTheInvalidHandleWithoutTouchingTheFileSystem)
{
    // Each mode must fail with EINVAL and leave no file, so the mode is checked before anything is
    // created.
    const int32_t refused[] = {
        3,                                  // access 3
        80,                                 // sharing 5
        QFFileModeCreate | 0x70 | 1,        // sharing 7
        QFFileModeCreate | QFFileModeKeepExisting | 3,
    };
    std::string path = folder / "never";
    for (int32_t mode : refused) {
        errno = 0;
        EXPECT_EQ(QFPlatformOpenFile(path.c_str(), mode), QFPlatformInvalidFileHandle) << mode;
        EXPECT_EQ(errno, EINVAL) << mode;
        EXPECT_FALSE(exists(path)) << mode;
    }
}

// Opens the pipe with the mode. Should the opening wait for the other end after all, the other
// end is opened after a while, so the test fails instead of hanging; `waited` tells.
QFPlatformFileHandle openPipe(const std::string& pipe, int32_t mode, int otherEnd, bool* waited)
{
    std::atomic<bool> opened { false };
    std::atomic<bool> rescued { false };
    // Checks every 10 ms, 200 times, for about 2 s in all; if the open still has not returned, the
    // thread opens the other end so the waiting open returns.
    std::thread rescue([&] {
        for (int i = 0; i < 200 && !opened; i++)
            ::usleep(10000);
        if (!opened) {
            rescued = true;
            int other = ::open(pipe.c_str(), otherEnd); // meets the waiting opening
            if (other != -1)
                ::close(other);
        }
    });
    QFPlatformFileHandle file = QFPlatformOpenFile(pipe.c_str(), mode);
    // errno is saved at once and put back after the join, because the helper's own open and close
    // could change it.
    int error = errno;
    opened = true;
    rescue.join();
    *waited = rescued;
    errno = error;
    return file;
}

TEST_F(QFPlatformFileTest, OpeningNeverWaitsForTheOtherEndOfANamedPipe)
{
    std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    bool waited = false;
    // Opening for reading with no writer must return at once; a read then succeeds with zero
    // bytes.
    QFPlatformFileHandle reader = openPipe(pipe, QFFileModeReading, O_WRONLY, &waited);
    EXPECT_FALSE(waited) << "reading waited for a writer";
    ASSERT_NE(reader, QFPlatformInvalidFileHandle);
    char byte;
    size_t done = 1;
    EXPECT_TRUE(QFPlatformReadFile(reader, &byte, 1, &done)) << "without a writer the pipe reads as ended";
    EXPECT_EQ(done, 0u);
    QFPlatformCloseFile(reader);

    errno = 0;
    // With no reader, opening for writing must fail at once with ENXIO rather than wait.
    QFPlatformFileHandle writer = openPipe(pipe, QFFileModeWriting, O_RDONLY, &waited);
    EXPECT_FALSE(waited) << "writing waited for a reader";
    EXPECT_EQ(writer, QFPlatformInvalidFileHandle);
    EXPECT_EQ(errno, ENXIO) << "no reader";
    if (writer != QFPlatformInvalidFileHandle)
        QFPlatformCloseFile(writer);
}

TEST_F(QFPlatformFileTest, AFolderDoesNotOpenAsAFile)
{
    // All three modes refuse a folder with EISDIR.
    for (int32_t mode : { QFFileModeReading, QFFileModeWriting, QFFileModeAppending }) {
        errno = 0;
        EXPECT_EQ(QFPlatformOpenFile(folder.path().c_str(), mode), QFPlatformInvalidFileHandle) << mode;
        EXPECT_EQ(errno, EISDIR) << mode;
    }
}

struct ModeCase {
    const char* name;
    int32_t mode;
    bool existsBefore;
    int openError;       // 0: opens
    // Size in bytes right after opening: 11, the length of "old content", when the file is kept,
    // or 0 when it is created or truncated.
    int64_t sizeAfterOpen;
    bool canRead;
    bool canWrite;
};

// Joins the fixture with the parameters, so each case gets its own scratch folder.
class QFPlatformFileModeTest : public QFPlatformFileTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(QFPlatformFileModeTest, ModeBitsChooseAccessAndCreation)
{
    const ModeCase& c = GetParam();
    std::string path = folder / "file";
    if (c.existsBefore)
        writeWholeFile(path, "old content");
    QFPlatformFileHandle file = QFPlatformOpenFile(path.c_str(), c.mode);
    if (c.openError != 0) {
        EXPECT_EQ(file, QFPlatformInvalidFileHandle);
        EXPECT_EQ(errno, c.openError);
        EXPECT_EQ(exists(path), c.existsBefore);
        return;
    }
    ASSERT_NE(file, QFPlatformInvalidFileHandle);
    int64_t size = -1;
    EXPECT_TRUE(QFPlatformGetFileSize(file, &size));
    EXPECT_EQ(size, c.sizeAfterOpen);
    char byte;
    size_t done = 0;
    // A read answers only whether it succeeds, so on an empty file opened for appending it
    // succeeds with zero bytes.
    EXPECT_EQ(QFPlatformReadFile(file, &byte, 1, &done), c.canRead);
    EXPECT_EQ(QFPlatformWriteFile(file, "x", 1, &done), c.canWrite);
    EXPECT_TRUE(QFPlatformCloseFile(file));
}

INSTANTIATE_TEST_SUITE_P(Modes, QFPlatformFileModeTest,
    testing::Values(
        ModeCase { "ReadingAMissingFile", QFFileModeReading, false, ENOENT, 0, false, false },
        ModeCase { "ReadingAnExistingFile", QFFileModeReading, true, 0, 11, true, false },
        ModeCase { "WritingTruncates", QFFileModeWriting, true, 0, 0, false, true },
        ModeCase { "WritingCreates", QFFileModeWriting, false, 0, 0, false, true },
        ModeCase { "AppendingKeepsTheContent", QFFileModeAppending, true, 0, 11, true, true },
        ModeCase { "AppendingCreates", QFFileModeAppending, false, 0, 0, true, true },
        ModeCase { "WritingWithoutCreateNeedsTheFile", 1, false, ENOENT, 0, false, false }),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST_F(QFPlatformFileTest, TheNotInheritedBitClosesTheHandleInChildProcesses)
{
    std::string path = folder / "file";
    writeWholeFile(path, "x");
    QFPlatformFileHandle inherited = QFPlatformOpenFile(path.c_str(), QFFileModeReading);
    QFPlatformFileHandle kept = QFPlatformOpenFile(path.c_str(), QFFileModeReading | QFFileModeNotInherited);
    // Without QFFileModeNotInherited the handle must not have FD_CLOEXEC set.
    EXPECT_EQ(::fcntl(inherited, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(kept, F_GETFD) & FD_CLOEXEC, 0);
    QFPlatformCloseFile(inherited);
    QFPlatformCloseFile(kept);
}

TEST_F(QFPlatformFileTest, ReadingStopsAtTheEndAndTellsTheCountRead)
{
    std::string path = folder / "file";
    writeWholeFile(path, "0123456789");
    QFPlatformFileHandle file = QFPlatformOpenFile(path.c_str(), QFFileModeReading);
    char buffer[20];
    size_t done = 0;
    // Seeking answers the new offset. A 20-byte read from offset 4 of the 10-byte file gives the 6
    // bytes left and succeeds, and at the end a read succeeds with 0 bytes.
    EXPECT_EQ(QFPlatformSeekFile(file, 4, QFPlatformSeekOrigin::start), 4);
    EXPECT_TRUE(QFPlatformReadFile(file, buffer, sizeof buffer, &done));
    EXPECT_EQ(std::string(buffer, done), "456789");
    EXPECT_EQ(QFPlatformSeekFile(file, 0, QFPlatformSeekOrigin::end), 10);
    EXPECT_TRUE(QFPlatformReadFile(file, buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 0u);
    QFPlatformCloseFile(file);
}

TEST_F(QFPlatformFileTest, WritingToAFullDeviceFailsWithItsErrorCode)
{
    // Mode 1 opens for writing without creating, so a system lacking /dev/full gets no new file
    // there.
    QFPlatformFileHandle file = QFPlatformOpenFile("/dev/full", 1);
    if (file == QFPlatformInvalidFileHandle)
        GTEST_SKIP() << "no /dev/full here";
    // Starts at 99 to show that a failing write sets the count to 0.
    size_t done = 99;
    errno = 0;
    EXPECT_FALSE(QFPlatformWriteFile(file, "abc", 3, &done));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(done, 0u);
    QFPlatformCloseFile(file);
}

TEST_F(QFPlatformFileTest, TheModificationTimeIsSetAndReadBackInSecondsSince1970)
{
    std::string path = folder / "file";
    QFPlatformFileHandle file = QFPlatformOpenFile(path.c_str(), QFFileModeAppending);
    ASSERT_NE(file, QFPlatformInvalidFileHandle);
    constexpr int64_t kMillennium = 946684800; // 2000-01-01 00:00:00 UTC
    EXPECT_TRUE(QFPlatformSetFileModificationTime(file, kMillennium));
    int64_t creation = 0, modification = 0;
    EXPECT_TRUE(QFPlatformGetFileTimes(file, &creation, &modification));
    EXPECT_EQ(modification, kMillennium);
    // Birth time where the file system keeps one (it was just made), else the write time.
    EXPECT_TRUE(creation == kMillennium || (creation > kMillennium && creation <= ::time(nullptr)));
    QFPlatformCloseFile(file);

    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, kMillennium);
    // The access time is set to the same value as the modification time.
    EXPECT_EQ(status.st_atime, kMillennium);
}

TEST_F(QFPlatformFileTest, QueriesOnAClosedHandleFail)
{
    int64_t size = 0, creation = 0, modification = 0;
    EXPECT_FALSE(QFPlatformGetFileSize(QFPlatformInvalidFileHandle, &size));
    EXPECT_FALSE(QFPlatformGetFileTimes(QFPlatformInvalidFileHandle, &creation, &modification));
    EXPECT_FALSE(QFPlatformFlushFile(QFPlatformInvalidFileHandle));
    // errno is checked only after the last call, the seek, which must leave EBADF.
    EXPECT_EQ(QFPlatformSeekFile(QFPlatformInvalidFileHandle, 0, QFPlatformSeekOrigin::start), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
