/*
 * Checks QFPlatformFileReplacement, which writes new content through getHandle into a temporary
 * file beside the target and puts it in place on commit. The tests check that the target is
 * untouched until commit and that abandoning or failing leaves no temporary file. They also cover
 * links, permissions, rejected names and kinds of file. Leftovers of a save killed in another
 * process are made with the gUnfinishedSave role run through QFTestPeer; later saves are expected
 * to remove them only when they are old, no longer held, and named by this target's pattern.
 */
#include "Platform/Files/QFPlatformFileReplacement.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// A save that goes on writing until it is killed.
QFTestPeerRole gUnfinishedSave("unfinished-save", [](const std::vector<std::string>& arguments) {
    // Runs in the peer process: it begins a replacement of the path in its first argument, writes
    // four bytes, reports "writing" and pauses, so its temporary file stays open until the test
    // kills it.
    QFPlatformFileReplacement replacement;
    size_t done = 0;
    // Exit status 1 if beginning or writing fails; the test then reads no "writing" line.
    if (!replacement.begin(arguments.at(0).c_str()) || !QFPlatformWriteFile(replacement.getHandle(), "half", 4, &done))
        return 1;
    QFTestPeerSay("writing");
    ::pause(); // until the test ends the process
    return 0;
});

class QFPlatformFileReplacementTest : public testing::Test {
protected:
    // The count of bytes written is ignored; only the call's success is answered.
    bool writeString(QFPlatformFileReplacement& replacement, const std::string& content)
    {
        size_t done = 0;
        return QFPlatformWriteFile(replacement.getHandle(), content.data(), content.size(), &done);
    }

    // Saves the target once, as the next save after a killed one does.
    void save(const std::string& path = {})
    {
        // A fresh replacement for each save; an empty path means the fixture's target.
        QFPlatformFileReplacement replacement;
        ASSERT_TRUE(replacement.begin((path.empty() ? target : path).c_str()));
        ASSERT_TRUE(writeString(replacement, "saved"));
        ASSERT_TRUE(replacement.commit());
    }

    // The names in the folder other than the target's.
    std::vector<std::string> others()
    {
        // Only "song.fenp" is dropped, so the list also holds folders and links made by a test.
        std::vector<std::string> names = namesIn(folder.path());
        names.erase(std::remove(names.begin(), names.end(), "song.fenp"), names.end());
        return names;
    }

    // Starts a save of the path in another process and answers its temporary file's name.
    std::string startUnfinishedSave(std::unique_ptr<QFTestPeer>& peer, const std::string& path)
    {
        // The names present before the peer starts, so its temporary file is found as the one new
        // name.
        const std::vector<std::string> before = others();
        peer = std::make_unique<QFTestPeer>("unfinished-save", std::vector<std::string> { path });
        // The peer reports "writing" only after its write succeeds, so by then the temporary file
        // exists.
        EXPECT_EQ(peer->readLine(10), "writing");
        // The first name that is new is taken; if the peer made nothing, the failure is recorded
        // and an empty name is answered, which callers check.
        for (const std::string& name : others()) {
            if (std::find(before.begin(), before.end(), name) == before.end())
                return name;
        }
        ADD_FAILURE() << "no temporary file";
        return {};
    }

    void setAge(const std::string& name, time_t seconds)
    {
        // Access and modification times are both set to the given number of seconds ago.
        // AT_SYMLINK_NOFOLLOW ages a link itself rather than song.fenp, to which the link in
        // ASaveRemovesOnlyItsOwnTemporaryFiles points.
        const timespec times[2] = { { ::time(nullptr) - seconds, 0 }, { ::time(nullptr) - seconds, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    QFScratchFolder folder;
    // The fixture's own target; helpers use it when no other path is given.
    std::string target = folder / "song.fenp";
};

TEST_F(QFPlatformFileReplacementTest, ACommittedReplacementLeavesOnlyTheNewFile)
{
    writeWholeFile(target, "old");
    QFPlatformFileReplacement replacement;
    ASSERT_TRUE(replacement.begin(target.c_str()));
    // begin must leave the old content in place; only commit changes what the target holds.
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
        // The limit lasts for this block only. errno is read inside the block, before the limit's
        // destructor runs and could change it; 100000 bytes against a 4096-byte limit must fail
        // with EFBIG.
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
    // target is a link to real/song.fenp; after commit the link must still be a link, and real's
    // folder must hold only the replaced file.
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

    // umask answers the old mask, which is restored once the new file exists; 0666 with mask 022
    // gives the 0644 expected below.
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
    // With mask 022 a new file would be 0644, yet the temporary file of a 0600 target must start
    // no wider than 0600.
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
    // setPermissions must narrow the open temporary file at once, as fstat on the handle shows
    // before commit.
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
    // One component of NAME_MAX + 1 bytes, and a path grown by 9-byte components until it exceeds
    // PATH_MAX; both must fail with ENAMETOOLONG and leave the folder empty.
    std::string longName = folder / std::string(NAME_MAX + 1, 'a');
    std::string longPath = folder.path();
    while (longPath.size() <= PATH_MAX)
        longPath += "/abcdefgh";
    for (const std::string& path : { longName, longPath }) {
        QFPlatformFileReplacement replacement;
        // Cleared so the check sees only what begin sets.
        errno = 0;
        EXPECT_FALSE(replacement.begin(path.c_str()));
        EXPECT_EQ(errno, ENAMETOOLONG);
    }
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST_F(QFPlatformFileReplacementTest, FoldersAndDevicesAreNeverReplaced)
{
    QFPlatformFileReplacement replacement;
    // A folder gives EISDIR, a device EINVAL, and a missing parent ENOENT; commit with nothing
    // begun fails.
    EXPECT_FALSE(replacement.begin(folder.path().c_str()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(replacement.begin("/dev/null"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(replacement.begin((folder / "missing/x").c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(replacement.commit()) << "nothing begun";
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST_F(QFPlatformFileReplacementTest, TheNextSaveRemovesWhatAKilledSaveLeftOnceNoOneWritesIt)
{
    writeWholeFile(target, "old");
    std::unique_ptr<QFTestPeer> peer;
    const std::string left = startUnfinishedSave(peer, target);
    ASSERT_FALSE(left.empty());
    // The age, in seconds, given to a leftover so it counts as old.
    constexpr time_t kHour = 3600;

    setAge(left, kHour);
    // While the peer is alive, even an hour-old temporary file stays.
    save();
    EXPECT_EQ(others(), std::vector<std::string> { left }) << "the temporary file of a save in progress went";

    peer->kill(SIGKILL);
    // The peer is dead before the next save looks at the folder.
    peer->wait(10);
    ASSERT_EQ(others(), std::vector<std::string> { left });
    // Dead but freshly written: it still stays.
    setAge(left, 0);
    save();
    EXPECT_EQ(others(), std::vector<std::string> { left }) << "a file written a moment ago went";

    // Dead and an hour old: this save removes it and writes the target.
    setAge(left, kHour);
    save();
    EXPECT_TRUE(others().empty());
    EXPECT_EQ(readWholeFile(target), "saved");
}

TEST_F(QFPlatformFileReplacementTest, ASaveRemovesOnlyItsOwnTemporaryFiles)
{
    writeWholeFile(target, "old");
    // What a killed save of another file in the folder left.
    std::unique_ptr<QFTestPeer> peer;
    // A leftover of other.fenp, killed at once; it must survive a save of song.fenp.
    const std::string another = startUnfinishedSave(peer, folder / "other.fenp");
    ASSERT_FALSE(another.empty());
    peer->kill(SIGKILL);
    peer->wait(10);
    // Names of this target's pattern that are no such temporary file, or no longer one.
    const std::string own = startUnfinishedSave(peer, target);
    ASSERT_FALSE(own.empty());
    peer->kill(SIGKILL);
    peer->wait(10);
    // This target's own leftover is deleted; its name only serves as the pattern for the near
    // misses below.
    ASSERT_EQ(::unlink((folder / own).c_str()), 0);
    // The test takes the last 12 characters of a temporary name to be its varying part. Every near
    // miss below is either one character off in length, or has a 12-character tail that is not
    // alphanumeric, is a link, or is a folder.
    const std::string prefix = own.substr(0, own.size() - 12);
    const std::string longer = own + "x";
    const std::string shorter = own.substr(0, own.size() - 1);
    const std::string notAlphanumeric = prefix + "abcdef-ghijk";
    const std::string link = prefix + "linklinklink";
    const std::string subfolder = prefix + "folderfolder";
    for (const std::string& name : { longer, shorter, notAlphanumeric, std::string(".fennic-abcdefABCDEF") })
        writeWholeFile(folder / name, "someone's");
    ASSERT_EQ(::symlink("song.fenp", (folder / link).c_str()), 0);
    ASSERT_EQ(::mkdir((folder / subfolder).c_str(), 0700), 0);
    std::vector<std::string> kept { another, longer, shorter, notAlphanumeric, ".fennic-abcdefABCDEF", link, subfolder };
    // Another user's file named as ours stays too (only a privileged test can make one).
    const std::string foreign = prefix + "ForeignOwner";
    // Only a process running as root can hand a file to another owner, so this case is added only
    // then.
    if (::geteuid() == 0) {
        writeWholeFile(folder / foreign, "theirs");
        ASSERT_EQ(::chown((folder / foreign).c_str(), 65534, 65534), 0);
        kept.push_back(foreign);
    }
    // Every kept name is an hour old, so it is the name, kind or owner that must keep each one,
    // not its age.
    for (const std::string& name : kept)
        setAge(name, 3600);
    save();
    // Sorted to match the order that others() is expected to answer.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(others(), kept);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
