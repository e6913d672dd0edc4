/*
 * Checks reading and writing a file's modification and creation dates through QFFilePath inside a
 * scratch folder, confirming written times with stat. Setting the modification date also sets the
 * access time, and it creates an empty file when none exists. Setting the creation date is refused
 * with a log line. A missing file or folder gives null dates or false, each logged, and a null
 * date raises an assertion.
 */
#include "QFFoundation/Files/QFFilePath.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFDate.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <sys/stat.h>

namespace FENNIC_TEST_UNIT {

namespace {

class QFFilePathDatesTest : public testing::Test {
protected:
    // Resolves the name inside the fixture's scratch folder, so tests touch only files there.
    QFFilePath* pathFor(const std::string& name)
    {
        return QFFilePath::createWithPosixPath(QFString::createWithCString((folder / name).c_str()));
    }

    QFScratchFolder folder;
};

TEST_F(QFFilePathDatesTest, TheModificationDateIsSetAndReadBack)
{
    writeWholeFile(folder / "take.wav", "RIFF");
    QFFilePath* path = pathFor("take.wav");
    QFDate* millennium = QFDate::createWithTimeInterval(1000000000);
    EXPECT_TRUE(path->setModificationDate(millennium));
    QFDate* read = path->getModificationDate();
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isEqual(millennium));
    struct stat status;
    ASSERT_EQ(::stat((folder / "take.wav").c_str(), &status), 0);
    // stat must report the same whole second for the modification time and also for the access
    // time.
    EXPECT_EQ(status.st_mtime, 1000000000) << "the system sees the same time";
    EXPECT_EQ(status.st_atime, 1000000000) << "and the same last access";
    EXPECT_EQ(readWholeFile(folder / "take.wav"), "RIFF") << "the content stays";
}

TEST_F(QFFilePathDatesTest, TheCreationDateIsThereButCannotBeSet)
{
    writeWholeFile(folder / "take.wav", "RIFF");
    QFFilePath* path = pathFor("take.wav");
    QFDate* created = path->getCreationDate();
    ASSERT_NE(created, nullptr);
    // The file was written just before, so its creation date must lie within 60 seconds of now in
    // either direction.
    EXPECT_LE(std::abs(created->getTimeIntervalSinceNow()), 60.0);
    std::string log = capturedLog([&] { EXPECT_FALSE(path->setCreationDate(QFDate::createWithTimeInterval(0))); });
    EXPECT_NE(log.find("QFFilePath::setCreationDate() should be implemented by all concrete subclasses"), std::string::npos) << log;
}

TEST_F(QFFilePathDatesTest, SettingTheModificationDateOfNoFileMakesAnEmptyOne)
{
    QFFilePath* path = pathFor("new.txt");
    EXPECT_FALSE(path->isFile());
    // No file exists yet, so the call creates an empty one. 86400 seconds is one day after the
    // epoch, which getTimeIntervalSince1970 reads back exactly.
    EXPECT_TRUE(path->setModificationDate(QFDate::createWithTimeInterval(86400)));
    EXPECT_TRUE(path->isFile());
    EXPECT_EQ(readWholeFile(folder / "new.txt"), "");
    EXPECT_EQ(path->getModificationDate()->getTimeIntervalSince1970(), 86400.0);
}

TEST_F(QFFilePathDatesTest, AFileThatCannotBeOpenedHasNoDates)
{
    QFFilePath* path = pathFor("missing.wav");
    std::string log = capturedLog([&] {
        EXPECT_EQ(path->getCreationDate(), nullptr);
        EXPECT_EQ(path->getModificationDate(), nullptr);
    });
    EXPECT_NE(log.find("Cannot open file"), std::string::npos) << log;
    // The parent folder does not exist, so nothing can be created there; the call returns false
    // and logs under setModificationDate.
    log = capturedLog([&] { EXPECT_FALSE(pathFor("no/such/folder/x")->setModificationDate(QFDate::createWithTimeInterval(0))); });
    EXPECT_NE(log.find("setModificationDate"), std::string::npos) << log;
    // A null date trips an assertion, which surfaces as a raised QFAssertionException.
    EXPECT_EQ(raisedExceptionName([&] { path->setModificationDate(nullptr); }), "QFAssertionException");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
