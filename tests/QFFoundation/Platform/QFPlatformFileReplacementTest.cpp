#include "Platform/Files/QFPlatformFileReplacement.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class QFPlatformFileReplacementTest : public testing::Test {
protected:
    bool writeString(QFPlatformFileReplacement& replacement, const std::string& content)
    {
        size_t done = 0;
        return QFPlatformWriteFile(replacement.getHandle(), content.data(), content.size(), &done);
    }

    QFScratchFolder folder;
    std::string target = folder / "song.fenp";
};

TEST_F(QFPlatformFileReplacementTest, ACommittedReplacementLeavesOnlyTheNewFile)
{
    writeWholeFile(target, "old");
    QFPlatformFileReplacement replacement;
    ASSERT_TRUE(replacement.begin(target.c_str()));
    EXPECT_EQ(readWholeFile(target), "old") << "the target is untouched until the commit";
    ASSERT_TRUE(writeString(replacement, "new content"));
    EXPECT_TRUE(replacement.commit());
    EXPECT_EQ(readWholeFile(target), "new content");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "song.fenp" }));
}

TEST_F(QFPlatformFileReplacementTest, AnAbandonedReplacementLeavesTheOldFileAndNoTemporaryFile)
{
    writeWholeFile(target, "old");
    {
        QFPlatformFileReplacement replacement;
        ASSERT_TRUE(replacement.begin(target.c_str()));
        ASSERT_TRUE(writeString(replacement, "half"));
    }
    EXPECT_EQ(readWholeFile(target), "old");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "song.fenp" }));
}

TEST_F(QFPlatformFileReplacementTest, AWriteThatFailsForWantOfSpaceLeavesTheOldFileIntact)
{
    std::string old = randomBytes(1000, 3);
    writeWholeFile(target, old);
    QFPlatformFileReplacement replacement;
    ASSERT_TRUE(replacement.begin(target.c_str()));
    bool written;
    int error;
    {
        QFFileSizeLimit limit(4096);
        written = writeString(replacement, randomBytes(100000, 4));
        error = errno;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    replacement.abandon();
    EXPECT_EQ(readWholeFile(target), old);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "song.fenp" }));
}

TEST_F(QFPlatformFileReplacementTest, ARenameThatFailsRemovesTheTemporaryFile)
{
    writeWholeFile(target, "old");
    QFPlatformFileReplacement replacement;
    ASSERT_TRUE(replacement.begin(target.c_str()));
    ASSERT_TRUE(writeString(replacement, "new"));
    // Something else puts a folder where the file was while the new content is written.
    ASSERT_EQ(::unlink(target.c_str()), 0);
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    EXPECT_FALSE(replacement.commit());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "song.fenp" }));
}

TEST_F(QFPlatformFileReplacementTest, ALinkedTargetIsReplacedThroughTheLinkWhichStays)
{
    ASSERT_EQ(::mkdir((folder / "real").c_str(), 0700), 0);
    std::string real = folder / "real/song.fenp";
    writeWholeFile(real, "old");
    ASSERT_EQ(::symlink(real.c_str(), target.c_str()), 0);

    QFPlatformFileReplacement replacement;
    ASSERT_TRUE(replacement.begin(target.c_str()));
    ASSERT_TRUE(writeString(replacement, "new"));
    ASSERT_TRUE(replacement.commit());

    struct stat status;
    ASSERT_EQ(::lstat(target.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(readWholeFile(real), "new");
    EXPECT_EQ(namesIn(folder / "real"), (std::vector<std::string> { "song.fenp" }));
}

TEST_F(QFPlatformFileReplacementTest, TheReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask)
{
    writeWholeFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    QFPlatformFileReplacement replacement;
    ASSERT_TRUE(replacement.begin(target.c_str()));
    ASSERT_TRUE(replacement.commit());
    struct stat status;
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);

    mode_t mask = ::umask(022);
    std::string fresh = folder / "fresh";
    ASSERT_TRUE(replacement.begin(fresh.c_str()));
    ASSERT_TRUE(replacement.commit());
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(QFPlatformFileReplacementTest, TheNewContentIsNeverReadableByMoreThanTheFinishedFile)
{
    mode_t mask = ::umask(022);
    writeWholeFile(target, "secret");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    struct stat status;
    QFPlatformFileReplacement replacing;
    ASSERT_TRUE(replacing.begin(target.c_str()));
    ASSERT_EQ(::fstat(replacing.getHandle(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "while the new content of a private file is written";
    replacing.abandon();

    std::string copy = folder / "copy";
    QFPlatformFileReplacement copying;
    ASSERT_TRUE(copying.begin(copy.c_str()));
    copying.setPermissions(0600);
    ASSERT_EQ(::fstat(copying.getHandle(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "narrowed as soon as the permissions are known";
    ASSERT_TRUE(copying.commit());
    ::umask(mask);
    ASSERT_EQ(::stat(copy.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(QFPlatformFileReplacementTest, NamesLongerThanTheSystemAllowsAreRefusedBeforeAnythingIsMade)
{
    std::string longName = folder / std::string(NAME_MAX + 1, 'a');
    std::string longPath = folder.path();
    while (longPath.size() <= PATH_MAX)
        longPath += "/abcdefgh";
    for (const std::string& path : { longName, longPath }) {
        QFPlatformFileReplacement replacement;
        errno = 0;
        EXPECT_FALSE(replacement.begin(path.c_str()));
        EXPECT_EQ(errno, ENAMETOOLONG);
    }
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST_F(QFPlatformFileReplacementTest, FoldersAndDevicesAreNeverReplaced)
{
    QFPlatformFileReplacement replacement;
    EXPECT_FALSE(replacement.begin(folder.path().c_str()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(replacement.begin("/dev/null"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(replacement.begin((folder / "missing/x").c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(replacement.commit()) << "nothing begun";
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

} // namespace
