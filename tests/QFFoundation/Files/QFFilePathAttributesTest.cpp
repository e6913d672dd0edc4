/*
 * Checks how QFFilePath turns a POSIX file's owner, group and permission bits into an attribute
 * dictionary, and back again. The dictionary's rights entry gives an access number for each
 * account: the owner, the group and "Everyone". Each test starts from a scratch file set to mode
 * 0640, with its owner and group names recorded. It then reads attributes or writes them with
 * setFileAttributes and compares the mode that stat reports. In the rights numbers used here, 8 is
 * read, 4 is write, 2 is execute or enter, and 1 is full control.
 */
#include "QFFoundation/Files/QFFilePath.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

QFString* text(const std::string& value)
{
    // Passes the byte count explicitly instead of relying on a terminating zero in the data.
    return QFString::createWithBytesAndLength(value.data(), static_cast<int32_t>(value.size()));
}

std::string userNamed(uid_t user)
{
    passwd* account = ::getpwuid(user);
    // Falls back to the numeric id in decimal when the user database has no entry (uid 1234 gives
    // "1234"), so an expectation still has a key.
    return account ? account->pw_name : std::to_string(user);
}

std::string groupNamed(gid_t group)
{
    struct group* account = ::getgrgid(group);
    return account ? account->gr_name : std::to_string(group);
}

// Builds an autoreleased dictionary from account name to rights number, the same shape that is
// read back under QFWindowsFileRightsKey.
QFDictionary* rights(const std::map<std::string, int32_t>& entries)
{
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    for (const auto& [account, bits] : entries)
        dictionary->setObjectForKey(QFNumber::createWithInt(bits), text(account));
    return dictionary;
}

// Flattens the rights entry into an ordered map so whole expectations compare with one EXPECT_EQ.
// Without a rights entry the loop never runs and the map is empty. Keys and values are cast to
// string and number unchecked.
std::map<std::string, int32_t> rightsOf(QFDictionary* attributes)
{
    std::map<std::string, int32_t> entries;
    auto* dictionary = static_cast<QFDictionary*>(attributes->getObjectForKey(QFSTR("QFWindowsFileRightsKey")));
    for (int32_t i = 0; dictionary && i < dictionary->getKeys()->getCount(); i++) {
        QFObject* key = dictionary->getKeys()->getObjectAtIndex(i);
        entries[static_cast<QFString*>(key)->getCString()] = static_cast<QFNumber*>(dictionary->getObjectForKey(key))->getIntValue();
    }
    return entries;
}

// Wraps a rights map as the only entry of an attribute dictionary, leaving owner, group and hidden
// untouched.
QFDictionary* withRights(const std::map<std::string, int32_t>& entries)
{
    return QFDictionary::createWithObjectsAndKeys(rights(entries), QFSTR("QFWindowsFileRightsKey"));
}

class QFFilePathAttributesTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeWholeFile(file, "take");
        // 0640 is the baseline that later tests compare against: owner read and write, group read,
        // others nothing.
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        path = QFFilePath::createWithPosixPath(text(file));
        struct stat status;
        // Owner and group names come from the file itself, so expectations match whatever owner
        // and group the file system assigned.
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        owner = userNamed(status.st_uid);
        group = groupNamed(status.st_gid);
    }

    uint32_t mode()
    {
        struct stat status;
        // Masks to 07777, which keeps the permission, set-id and sticky bits but drops the
        // file-type bits. A failed stat gives 0xFFFFFFFF, which matches no expected mode.
        return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFF;
    }

    QFScratchFolder folder;
    std::string file = folder / "take.wav";
    QFFilePath* path = nullptr;
    std::string owner, group;
};

TEST_F(QFFilePathAttributesTest, OwnerGroupAndRightsComeFromTheModesThreeClasses)
{
    QFDictionary* attributes = path->getFileAttributes();
    ASSERT_NE(attributes, nullptr);
    // The name take.wav has no leading dot, so hidden reads false.
    EXPECT_FALSE(static_cast<QFNumber*>(attributes->getObjectForKey(QFSTR("QFWindowsFileHidden")))->getBoolValue());
    EXPECT_STREQ(static_cast<QFString*>(attributes->getObjectForKey(QFSTR("QFWindowsFileOwnerKey")))->getCString(), owner.c_str());
    EXPECT_STREQ(static_cast<QFString*>(attributes->getObjectForKey(QFSTR("QFWindowsFileGroupKey")))->getCString(), group.c_str());
    // rw- r-- ---; a group named like the owner is the owner's name already.
    std::map<std::string, int32_t> expected { { owner, 12 }, { "Everyone", 0 } };
    expected.emplace(group, 8);
    EXPECT_EQ(rightsOf(attributes), expected);

    // Opens the folder to 0755: owner rwx reads as 8+4+2+1 = 15, and r-x for group and others
    // reads as 8+2 = 10.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    std::map<std::string, int32_t> folderRights { { owner, 15 }, { "Everyone", 10 } };
    folderRights.emplace(group, 10);
    EXPECT_EQ(rightsOf(QFFilePath::createWithPosixPath(text(folder.path()))->getFileAttributes()), folderRights)
        << "all three of read, write and enter are full control";
}

TEST_F(QFFilePathAttributesTest, AFileIsHiddenWhenItsNameBeginsWithADot)
{
    std::string hidden = folder / ".take.wav";
    writeWholeFile(hidden, "");
    QFDictionary* attributes = QFFilePath::createWithPosixPath(text(hidden))->getFileAttributes();
    EXPECT_TRUE(static_cast<QFNumber*>(attributes->getObjectForKey(QFSTR("QFWindowsFileHidden")))->getBoolValue());
}

TEST_F(QFFilePathAttributesTest, SettingTheRightsOfAnAccountWritesItsClassOfTheMode)
{
    struct Case {
        std::string account;
        int32_t bits;
        uint32_t mode;
    } cases[] = {
        { "Everyone", 8, 0644 },
        { "Everyone", 2, 0641 },
        { "Everyone", 12, 0646 },
        { "Everyone", 0, 0640 },
        { owner, 1, 0740 },
        { owner, 15, 0740 },
        { owner, 8, 0440 },
        { owner, 0, 0040 },
    };
    // Each case resets to 0640 so that only the named account's class changes. Everyone 2 sets
    // only others' execute (0641); owner 1, full control, alone grants rwx (0740); owner 0 clears
    // the owner class (0040).
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        EXPECT_TRUE(path->setFileAttributes(withRights({ { c.account, c.bits } }))) << c.account << " " << c.bits;
        EXPECT_EQ(mode(), c.mode) << c.account << " " << c.bits;
    }
    // Skipped when the group name equals the owner name, since that key would address the owner's
    // class. 6 is write plus execute, so the group class becomes -wx and 0640 becomes 0630.
    if (group != owner) {
        EXPECT_TRUE(path->setFileAttributes(withRights({ { group, 6 } })));
        EXPECT_EQ(mode(), 0630u);
    }
}

TEST_F(QFFilePathAttributesTest, WhatWasReadSetsBackWithoutAChange)
{
    // 0751 gives each class a different value, so a round trip that drops or swaps any class shows
    // up in the mode.
    ASSERT_EQ(::chmod(file.c_str(), 0751), 0);
    EXPECT_TRUE(path->setFileAttributes(path->getFileAttributes()));
    EXPECT_EQ(mode(), 0751u);
}

TEST_F(QFFilePathAttributesTest, ARefusedAttributeLeavesTheFileAsItWas)
{
    struct Case {
        const char* what;
        QFDictionary* attributes;
    } cases[] = {
        { "an account that does not exist", withRights({ { "Everyone", 14 }, { "no-such-account-here", 8 } }) },
        { "a hidden flag the name does not carry", QFDictionary::createWithObjectsAndKeys(
              QFNumber::createWithBool(true), QFSTR("QFWindowsFileHidden"), rights({ { "Everyone", 14 } }), QFSTR("QFWindowsFileRightsKey")) },
        { "an owner that does not exist", QFDictionary::createWithObjectsAndKeys(text("no-such-account-here"), QFSTR("QFWindowsFileOwnerKey")) },
        { "a group that does not exist", QFDictionary::createWithObjectsAndKeys(text("no-such-group-here"), QFSTR("QFWindowsFileGroupKey")) },
        { "rights that are not a dictionary", QFDictionary::createWithObjectsAndKeys(QFSTR("all"), QFSTR("QFWindowsFileRightsKey")) },
    };
    // Each case must be refused as a whole. The first case pairs a valid Everyone entry with an
    // unknown account, yet the mode must still read 0640, so nothing is applied partly.
    for (const Case& c : cases) {
        bool applied = true;
        capturedLog([&] { applied = path->setFileAttributes(c.attributes); });
        EXPECT_FALSE(applied) << c.what;
        EXPECT_EQ(mode(), 0640u) << c.what;
    }
    // Runs only when a "nobody" account exists and does not own the file, so it names neither the
    // owner class nor, usually, the group class.
    if (::getpwnam("nobody") && owner != "nobody") {
        bool applied = true;
        capturedLog([&] { applied = path->setFileAttributes(withRights({ { "nobody", 8 } })); });
        EXPECT_FALSE(applied) << "an account that is neither owner nor group has no class of the mode";
        EXPECT_EQ(mode(), 0640u);
    }
}

TEST_F(QFFilePathAttributesTest, TheHiddenFlagAloneIsAcceptedWhereTheNameSaysSo)
{
    // A false hidden flag agrees with a name that has no leading dot, so it is accepted and the
    // mode is left alone.
    EXPECT_TRUE(path->setFileAttributes(QFDictionary::createWithObjectsAndKeys(QFNumber::createWithBool(false), QFSTR("QFWindowsFileHidden"))));
    EXPECT_EQ(mode(), 0640u);
}

TEST_F(QFFilePathAttributesTest, GivingAFileAwayTakesPrivilegeAndDropsItsSetIdBits)
{
    passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no account named nobody";
    // Setting the group the file already has succeeds even without privilege.
    EXPECT_TRUE(path->setFileAttributes(QFDictionary::createWithObjectsAndKeys(text(group), QFSTR("QFWindowsFileGroupKey"))))
        << "its own group";
    // Sets the set-user-id bit so the test can see whether it survives the change of owner.
    ASSERT_EQ(::chmod(file.c_str(), 04750), 0);
    QFDictionary* attributes = QFDictionary::createWithObjectsAndKeys(
        text("nobody"), QFSTR("QFWindowsFileOwnerKey"), rights({ { "Everyone", 8 } }), QFSTR("QFWindowsFileRightsKey"));
    bool applied = false;
    capturedLog([&] { applied = path->setFileAttributes(attributes); });
    struct stat status;
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Without root the change of owner is refused, and the Everyone rights sent with it are not
    // applied either: owner and mode stay exactly as before.
    if (::geteuid() != 0) {
        EXPECT_FALSE(applied);
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_mode & 07777, 04750u) << "unchanged";
        return;
    }
    // As root, 0750 plus Everyone read gives 0754, and the 04000 bit is gone.
    EXPECT_TRUE(applied);
    EXPECT_EQ(status.st_uid, nobody->pw_uid);
    EXPECT_EQ(status.st_mode & 07777, 0754u) << "the rights applied, the set-user-id bit gone";
}

TEST_F(QFFilePathAttributesTest, APathWithoutStringOrFileHasNoAttributes)
{
    // A default-constructed path has no path string, so it yields null instead of a dictionary.
    QFFilePath* empty = QFAutorelease(QFNew<QFFilePath>());
    EXPECT_EQ(empty->getFileAttributes(), nullptr);
    QFDictionary* missing = nullptr;
    // A path to a missing file instead yields an empty dictionary and logs a failure that names
    // the path.
    std::string log = capturedLog([&] { missing = QFFilePath::createWithPosixPath(text(folder / "gone"))->getFileAttributes(); });
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getKeys()->getCount(), 0);
    EXPECT_NE(log.find("failed for " + folder / "gone"), std::string::npos) << log;
}

} // namespace

} // namespace FENNIC_TEST_UNIT
