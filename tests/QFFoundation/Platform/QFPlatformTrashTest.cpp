/*
 * Tests moving files and folders into the per-user trash below $XDG_DATA_HOME/Trash. The item
 * itself goes into files/, and a .trashinfo record goes into info/ holding the percent-encoded
 * original path and a local deletion time. A second item with a name already in the trash gets a
 * numeric suffix, and the trash folder is left with no group or other access. The fixture points
 * XDG_DATA_HOME at a folder that does not exist yet, so the call under test must create the trash
 * itself.
 */
#include "Platform/Files/QFPlatformTrash.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace FENNIC_TEST_UNIT {

namespace {

// "YYYY-MM-DDThh:mm:ss": digits where the pattern has "9", the other characters as they stand.
bool isLocalDateTime(const std::string& text)
{
    // Each '9' accepts any digit and every other character must match as it stands, so only the
    // shape is checked and a month of 99 would pass.
    const std::string pattern = "9999-99-99T99:99:99";
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // The pattern character decides which test applies: a digit test for '9', an exact match
        // for everything else.
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

class QFPlatformTrashTest : public testing::Test {
protected:
    QFScratchFolder folder;
    QFEnvironmentOverride dataHome { "XDG_DATA_HOME", folder / "data" };
    std::string trash = folder / "data/Trash";

    void SetUp() override { ASSERT_EQ(::mkdir((folder / "work").c_str(), 0700), 0); }
};

TEST_F(QFPlatformTrashTest, AFileGoesToTheTrashWithARecordOfWhereItCameFrom)
{
    // The space and the percent sign force the Path= line to encode them, as %20 and %25.
    std::string item = folder / "work/take 1%.wav";
    writeWholeFile(item, "audio");
    ASSERT_TRUE(QFPlatformMoveToTrash(item.c_str()));

    EXPECT_EQ(namesIn(folder / "work"), std::vector<std::string> {});
    EXPECT_EQ(readWholeFile(trash + "/files/take 1%.wav"), "audio");
    std::string record = readWholeFile(trash + "/info/take 1%.wav.trashinfo");
    // The record must read "[Trash Info]\nPath=<encoded path>\nDeletionDate=<time>\n".
    std::string head = "[Trash Info]\nPath=" + (folder / "work/take%201%25.wav") + "\nDeletionDate=";
    ASSERT_EQ(record.substr(0, head.size()), head);
    ASSERT_EQ(record.back(), '\n');
    // What lies between the head and the final newline must be exactly the 19-character date and
    // time.
    EXPECT_TRUE(isLocalDateTime(record.substr(head.size(), record.size() - head.size() - 1))) << record;
}

TEST_F(QFPlatformTrashTest, ASecondItemOfTheSameNameIsNumbered)
{
    // The same name is trashed twice, and the second copy gets ".2" appended after its extension.
    for (const char* content : { "first", "second" }) {
        writeWholeFile(folder / "work/take.wav", content);
        ASSERT_TRUE(QFPlatformMoveToTrash((folder / "work/take.wav").c_str()));
    }
    EXPECT_EQ(readWholeFile(trash + "/files/take.wav"), "first");
    EXPECT_EQ(readWholeFile(trash + "/files/take.wav.2"), "second");
    // The expected order is byte order, since '2' sorts before 't'.
    EXPECT_EQ(namesIn(trash + "/info"), (std::vector<std::string> { "take.wav.2.trashinfo", "take.wav.trashinfo" }));
}

TEST_F(QFPlatformTrashTest, AFolderGoesWholeAndTheTrashIsPrivate)
{
    ASSERT_EQ(::mkdir((folder / "work/session").c_str(), 0755), 0);
    writeWholeFile(folder / "work/session/a", "a");
    // Even with a trailing slash on the path, the folder lands in the trash under its own name,
    // "session".
    ASSERT_TRUE(QFPlatformMoveToTrash((folder / "work/session/").c_str()));
    EXPECT_EQ(readWholeFile(trash + "/files/session/a"), "a");
    struct stat status;
    ASSERT_EQ(::stat(trash.c_str(), &status), 0);
    // The 077 mask keeps only the group and other permission bits, and all of them must be clear.
    EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST_F(QFPlatformTrashTest, NothingMovesForAMissingItemOrAPlantedTrashLink)
{
    EXPECT_FALSE(QFPlatformMoveToTrash((folder / "work/missing").c_str()));
    EXPECT_EQ(errno, ENOENT);
    // The root folder cannot be trashed, and the call reports EINVAL.
    EXPECT_FALSE(QFPlatformMoveToTrash("/"));
    EXPECT_EQ(errno, EINVAL);

    ASSERT_EQ(::mkdir((folder / "data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder / "elsewhere").c_str(), 0777), 0);
    // Trash is replaced by a link to a world-writable folder. The move must fail, leaving the item
    // in place and the linked folder empty.
    ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), trash.c_str()), 0);
    writeWholeFile(folder / "work/take.wav", "audio");
    EXPECT_FALSE(QFPlatformMoveToTrash((folder / "work/take.wav").c_str()));
    EXPECT_EQ(readWholeFile(folder / "work/take.wav"), "audio");
    EXPECT_TRUE(namesIn(folder / "elsewhere").empty());
}

TEST(QFPlatformTrash, TheHomeTrashIsAWellFormedPathWhateverTheDataFolderIs)
{
    struct Case {
        std::optional<std::string> dataHome;
        std::string home;
        std::string trash;
    };
    // Repeated and trailing slashes collapse, so "/" gives "/Trash". An unset or relative
    // XDG_DATA_HOME falls back to $HOME/.local/share.
    const Case cases[] = {
        { "/", "/home/lead", "/Trash" },
        { "/data/", "/home/lead", "/data/Trash" },
        { "//data//share", "/home/lead", "/data/share/Trash" },
        { std::nullopt, "/", "/.local/share/Trash" },
        { std::nullopt, "/home/lead/", "/home/lead/.local/share/Trash" },
        { "relative/data", "/", "/.local/share/Trash" },
    };
    for (const Case& c : cases) {
        QFEnvironmentOverride home("HOME", c.home);
        QFEnvironmentOverride dataHome("XDG_DATA_HOME", c.dataHome);
        std::string trash;
        ASSERT_TRUE(QFPlatformGetHomeTrashDirectory(&trash));
        EXPECT_EQ(trash, c.trash) << c.dataHome.value_or("(unset)") << " with home " << c.home;
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
