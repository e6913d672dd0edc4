/*
 * Checks the QFPlatform file-system functions: listing, kinds, creating and deleting folders,
 * copying and moving. Each test runs in its own scratch folder and checks both the results and the
 * errno each failure leaves.
 */
#include "Platform/Files/QFPlatformFileSystem.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

class QFPlatformFileSystemTest : public testing::Test {
protected:
    QFScratchFolder folder;
};

TEST_F(QFPlatformFileSystemTest, ListingIsSortedAsTheOriginalPlatformListsAndSkipsTheDotEntries)
{
    // Digits, mixed case, an underscore and bytes above 0x7F, chosen so the listing order shows
    // how names compare.
    for (const char* name : { "b.txt", "_x", "a.TXT", "Zeta", "A.txt", "10", "9", "\xC3\xA9t\xC3\xA9" })
        writeWholeFile(folder / name, "");
    ASSERT_TRUE(QFPlatformCreateDirectory((folder / "Middle").c_str()));

    std::vector<std::string> names;
    ASSERT_TRUE(QFPlatformListDirectory(folder.path().c_str(), &names));
    // Letters compare as upper case, so "_" follows "Z"; equal names apart from case keep byte order.
    std::vector<std::string> expected { "10", "9", "A.txt", "a.TXT", "b.txt", "Middle", "Zeta", "_x", "\xC3\xA9t\xC3\xA9" };
    EXPECT_EQ(names, expected);
}

TEST_F(QFPlatformFileSystemTest, ListingAFileOrAMissingFolderFailsWithTheSystemError)
{
    writeWholeFile(folder / "file", "");
    // Filled beforehand to show that a failing listing clears the vector.
    std::vector<std::string> names { "stale" };
    EXPECT_FALSE(QFPlatformListDirectory((folder / "file").c_str(), &names));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(QFPlatformListDirectory((folder / "missing").c_str(), &names));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(QFPlatformFileSystemTest, KindsTellFilesFromFoldersAndFollowLinks)
{
    writeWholeFile(folder / "file", "");
    ASSERT_TRUE(QFPlatformCreateDirectory((folder / "dir").c_str()));
    ASSERT_EQ(::symlink((folder / "dir").c_str(), (folder / "linkToDir").c_str()), 0);
    // The link's target is never made, so "dangling" counts as none; /dev/null below counts as
    // file, since anything that is not a folder is reported as file.
    ASSERT_EQ(::symlink((folder / "gone").c_str(), (folder / "dangling").c_str()), 0);

    EXPECT_EQ(QFPlatformGetFileKind((folder / "file").c_str()), QFPlatformFileKind::file);
    EXPECT_EQ(QFPlatformGetFileKind((folder / "dir").c_str()), QFPlatformFileKind::directory);
    EXPECT_EQ(QFPlatformGetFileKind((folder / "linkToDir").c_str()), QFPlatformFileKind::directory);
    EXPECT_EQ(QFPlatformGetFileKind((folder / "dangling").c_str()), QFPlatformFileKind::none);
    EXPECT_EQ(QFPlatformGetFileKind((folder / "missing").c_str()), QFPlatformFileKind::none);
    EXPECT_EQ(QFPlatformGetFileKind("/dev/null"), QFPlatformFileKind::file);
}

TEST_F(QFPlatformFileSystemTest, FoldersAreCreatedOnceAndRemovedOnlyWhenEmpty)
{
    std::string dir = folder / "dir";
    EXPECT_TRUE(QFPlatformCreateDirectory(dir.c_str()));
    // A second create of the same folder fails with EEXIST.
    EXPECT_FALSE(QFPlatformCreateDirectory(dir.c_str()));
    EXPECT_EQ(errno, EEXIST);
    writeWholeFile(dir + "/inside", "");
    EXPECT_FALSE(QFPlatformDeleteDirectory(dir.c_str()));
    EXPECT_EQ(errno, ENOTEMPTY);
    // DeleteFile must refuse a folder even after the folder is empty.
    EXPECT_FALSE(QFPlatformDeleteFile(dir.c_str())) << "a folder is no file";
    EXPECT_TRUE(QFPlatformDeleteFile((dir + "/inside").c_str()));
    EXPECT_TRUE(QFPlatformDeleteDirectory(dir.c_str()));
    EXPECT_EQ(QFPlatformGetFileKind(dir.c_str()), QFPlatformFileKind::none);
    EXPECT_FALSE(QFPlatformDeleteFile(dir.c_str()));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(QFPlatformFileSystemTest, CopyReplacesTheTargetAndKeepsPermissionsAndTimes)
{
    std::string source = folder / "source", target = folder / "target";
    std::string content = randomBytes(200000, 7);
    writeWholeFile(source, content);
    writeWholeFile(target, "old");
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    // Access time, then modification time, in seconds since 1970; only the modification time is
    // checked on the copy.
    const timespec times[2] = { { 1000000000, 0 }, { 1100000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    EXPECT_TRUE(QFPlatformCopyFile(source.c_str(), target.c_str()));
    EXPECT_EQ(readWholeFile(target), content);
    struct stat status;
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_mtime, 1100000000);
    // No temporary file is left beside the target after the copy.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "source", "target" }));
}

TEST_F(QFPlatformFileSystemTest, CopyRefusesFoldersAndMissingSources)
{
    ASSERT_TRUE(QFPlatformCreateDirectory((folder / "dir").c_str()));
    EXPECT_FALSE(QFPlatformCopyFile((folder / "dir").c_str(), (folder / "copy").c_str()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(QFPlatformCopyFile((folder / "missing").c_str(), (folder / "copy").c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "dir" }));
}

TEST_F(QFPlatformFileSystemTest, MoveNeverReplacesAnExistingTarget)
{
    writeWholeFile(folder / "a", "A");
    writeWholeFile(folder / "b", "B");
    // Moving onto an existing file fails with EEXIST and both files keep their content.
    EXPECT_FALSE(QFPlatformMoveFile((folder / "a").c_str(), (folder / "b").c_str()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readWholeFile(folder / "a"), "A");
    EXPECT_EQ(readWholeFile(folder / "b"), "B");

    EXPECT_TRUE(QFPlatformMoveFile((folder / "a").c_str(), (folder / "c").c_str()));
    EXPECT_EQ(readWholeFile(folder / "c"), "A");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "b", "c" }));
}

TEST_F(QFPlatformFileSystemTest, MoveAcrossDevicesCopiesTheFileAndDeletesTheSource)
{
    struct stat here, there;
    // Runs only where /dev/shm is writable and lies on another device than the scratch folder; the
    // target name holds the process id so parallel runs do not collide.
    if (::stat(folder.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable device";
    std::string source = folder / "take";
    std::string target = "/dev/shm/fennic-move-" + std::to_string(::getpid());
    writeWholeFile(source, "across");
    EXPECT_TRUE(QFPlatformMoveFile(source.c_str(), target.c_str()));
    EXPECT_EQ(readWholeFile(target), "across");
    EXPECT_EQ(QFPlatformGetFileKind(source.c_str()), QFPlatformFileKind::none);
    ::unlink(target.c_str());

    ASSERT_TRUE(QFPlatformCreateDirectory((folder / "dir").c_str()));
    // Across devices a folder is not moved; it fails with EXDEV and stays where it was.
    EXPECT_FALSE(QFPlatformMoveFile((folder / "dir").c_str(), target.c_str()));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(QFPlatformGetFileKind((folder / "dir").c_str()), QFPlatformFileKind::directory);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
