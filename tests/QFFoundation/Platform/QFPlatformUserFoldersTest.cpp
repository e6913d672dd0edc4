/*
 * Tests how the per-user folders are found. The data and configuration folders come from the XDG
 * variables, falling back below $HOME when a variable is empty or relative. The documents folder
 * comes from user-dirs.dirs, but only if the folder it names exists. The temporary folder is a
 * private "fennic-<euid>" folder below $TMPDIR or /tmp. The fixture points HOME and TMPDIR into a
 * scratch folder and unsets both XDG variables, so each test sets only what it examines. Planted
 * links check that neither the temporary folder nor the files created in it are ever reached
 * through a link.
 */
#include "Platform/Files/QFPlatformUserFolders.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

class QFPlatformUserFoldersTest : public testing::Test {
protected:
    QFScratchFolder folder;
    QFEnvironmentOverride home { "HOME", folder / "home" };
    // std::nullopt unsets the variable for the fixture's lifetime.
    QFEnvironmentOverride dataHome { "XDG_DATA_HOME", std::nullopt };
    QFEnvironmentOverride configHome { "XDG_CONFIG_HOME", std::nullopt };
    QFEnvironmentOverride temporary { "TMPDIR", folder / "tmp" };

    void SetUp() override
    {
        ASSERT_EQ(::mkdir((folder / "home").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((folder / "tmp").c_str(), 0700), 0);
    }

    // With euid 1000 this gives <scratch>/tmp/fennic-1000, without the trailing slash that
    // QFPlatformGetTemporaryDirectory adds.
    std::string privateFolder() { return folder / ("tmp/fennic-" + std::to_string(::geteuid())); }
};

TEST_F(QFPlatformUserFoldersTest, XDGVariablesNameTheDataAndConfigurationFolders)
{
    QFEnvironmentOverride data("XDG_DATA_HOME", folder / "data/");
    QFEnvironmentOverride config("XDG_CONFIG_HOME", folder / "config");
    std::string path;
    ASSERT_TRUE(QFPlatformGetApplicationDataDirectory(&path));
    // The trailing slash of the variable is dropped from the result.
    EXPECT_EQ(path, folder / "data");
    ASSERT_TRUE(QFPlatformGetConfigurationDirectory(&path));
    EXPECT_EQ(path, folder / "config");
}

TEST_F(QFPlatformUserFoldersTest, EmptyOrRelativeVariablesFallBackBelowTheHomeFolder)
{
    // An empty value is handled like an unset one, and a relative value is ignored the same way.
    QFEnvironmentOverride data("XDG_DATA_HOME", "");
    QFEnvironmentOverride config("XDG_CONFIG_HOME", "relative/config");
    std::string path;
    ASSERT_TRUE(QFPlatformGetApplicationDataDirectory(&path));
    EXPECT_EQ(path, folder / "home/.local/share");
    ASSERT_TRUE(QFPlatformGetConfigurationDirectory(&path));
    EXPECT_EQ(path, folder / "home/.config");
}

TEST_F(QFPlatformUserFoldersTest, DocumentsComeFromTheUserFoldersFileWhenTheFolderExists)
{
    std::string path;
    ASSERT_TRUE(QFPlatformGetDocumentsDirectory(&path));
    EXPECT_EQ(path, folder / "home") << "no user-dirs.dirs: the home folder";

    ASSERT_EQ(::mkdir((folder / "home/.config").c_str(), 0700), 0);
    // The comment line is skipped, $HOME is expanded, and each \" inside the quotes becomes a
    // plain quote, giving the folder name My "Docs".
    writeWholeFile(folder / "home/.config/user-dirs.dirs",
                   "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n");
    ASSERT_TRUE(QFPlatformGetDocumentsDirectory(&path));
    // The file names a folder that is not there yet, so the home folder is still the answer.
    EXPECT_EQ(path, folder / "home") << "the named folder does not exist yet";

    ASSERT_EQ(::mkdir((folder / "home/My \"Docs\"").c_str(), 0700), 0);
    ASSERT_TRUE(QFPlatformGetDocumentsDirectory(&path));
    EXPECT_EQ(path, folder / "home/My \"Docs\"");
}

TEST_F(QFPlatformUserFoldersTest, SpecialFoldersAreWellFormedPathsWhateverTheHomeFolderIs)
{
    // The user folders file names the documents folder below $HOME; /tmp exists, the others not.
    QFEnvironmentOverride config("XDG_CONFIG_HOME", folder / "config");
    ASSERT_EQ(::mkdir((folder / "config").c_str(), 0700), 0);
    // For home "/" this names /tmp, which exists. For /srv/player it names /srv/player/tmp, which
    // does not exist, so the home folder is returned instead.
    writeWholeFile(folder / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/tmp\"\n");
    const struct {
        const char* home;
        const char* data;
        const char* documents;
    } cases[] = {
        { "/", "/.local/share", "/tmp" },
        { "//", "/.local/share", "/tmp" },
        { "/srv//player/", "/srv/player/.local/share", "/srv/player" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        QFEnvironmentOverride homeFolder("HOME", std::string(c.home));
        std::string path;
        ASSERT_TRUE(QFPlatformGetApplicationDataDirectory(&path));
        EXPECT_EQ(path, c.data);
        ASSERT_TRUE(QFPlatformGetDocumentsDirectory(&path));
        EXPECT_EQ(path, c.documents);
    }
}

TEST_F(QFPlatformUserFoldersTest, ATemporaryFolderVariableThatNamesNoFolderFallsBackToTmp)
{
    writeWholeFile(folder / "file", "");
    // The fallback is the real /tmp, not the scratch folder, and the result keeps its trailing
    // slash.
    const std::string fallback = "/tmp/fennic-" + std::to_string(::geteuid()) + "/";
    // A missing path and a path to a regular file both count as naming no folder.
    for (const std::string& variable : { folder / "missing", folder / "file" }) {
        SCOPED_TRACE(variable);
        QFEnvironmentOverride missing("TMPDIR", variable);
        std::string path;
        ASSERT_TRUE(QFPlatformGetTemporaryDirectory(&path));
        EXPECT_EQ(path, fallback);
        struct stat status;
        // lstat is used so that a link in place of the folder would not pass as a directory.
        ASSERT_EQ(::lstat(fallback.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_mode & 077, 0u) << "the same checks as in $TMPDIR";
    }
}

TEST_F(QFPlatformUserFoldersTest, TheTemporaryFolderIsPrivateToTheUserAndEndsWithASlash)
{
    // The folder is made with 0755 in advance. The call tightens it to 0700 rather than refusing
    // it.
    ASSERT_EQ(::mkdir(privateFolder().c_str(), 0755), 0);
    std::string path;
    ASSERT_TRUE(QFPlatformGetTemporaryDirectory(&path));
    EXPECT_EQ(path, privateFolder() + "/");
    struct stat status;
    ASSERT_EQ(::lstat(privateFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u) << "others' access was taken away";

    // Once the folder is removed, the next call creates it again with mode 0700.
    ASSERT_EQ(::rmdir(privateFolder().c_str()), 0);
    ASSERT_TRUE(QFPlatformGetTemporaryDirectory(&path));
    ASSERT_EQ(::lstat(privateFolder().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u) << "made private";
}

TEST_F(QFPlatformUserFoldersTest, APlantedLinkIsNeverUsedAsTheTemporaryFolder)
{
    ASSERT_EQ(::mkdir((folder / "elsewhere").c_str(), 0777), 0);
    // The private folder name is planted as a link to a world-writable folder. Both the lookup and
    // the file creation must fail, and nothing may appear in the linked folder.
    ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), privateFolder().c_str()), 0);
    std::string path;
    EXPECT_FALSE(QFPlatformGetTemporaryDirectory(&path));
    EXPECT_EQ(QFPlatformCreateTemporaryFile("qfminidump.dmp", &path), QFPlatformInvalidFileHandle);
    EXPECT_TRUE(namesIn(folder / "elsewhere").empty());
}

TEST_F(QFPlatformUserFoldersTest, TemporaryFilesAreCreatedPrivateAndNeverThroughALink)
{
    std::string victim = folder / "victim";
    writeWholeFile(victim, "precious");
    std::string folderPath;
    ASSERT_TRUE(QFPlatformGetTemporaryDirectory(&folderPath));
    // A link planted at the file's own name points at the victim file. The created file must take
    // that name without writing through the link.
    ASSERT_EQ(::symlink(victim.c_str(), (folderPath + "qfminidump.dmp").c_str()), 0);

    std::string path;
    QFPlatformFileHandle file = QFPlatformCreateTemporaryFile("qfminidump.dmp", &path);
    ASSERT_NE(file, QFPlatformInvalidFileHandle);
    size_t done = 0;
    EXPECT_TRUE(QFPlatformWriteFile(file, "dump", 4, &done));
    QFPlatformCloseFile(file);

    EXPECT_EQ(path, folderPath + "qfminidump.dmp");
    struct stat status;
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The result is a regular file with mode 0600 at exactly the planted name, and the victim
    // keeps its content.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(readWholeFile(path), "dump");
    EXPECT_EQ(readWholeFile(victim), "precious");
}

TEST_F(QFPlatformUserFoldersTest, TemporaryFileNamesAreOnePathComponent)
{
    // Only a single path component is allowed: empty names, ".", ".." and anything containing a
    // slash fail with EINVAL.
    for (const char* name : { "", ".", "..", "a/b", "../escape" }) {
        errno = 0;
        EXPECT_EQ(QFPlatformCreateTemporaryFile(name, nullptr), QFPlatformInvalidFileHandle) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    // A null name fails as well. errno is not checked in that case.
    EXPECT_EQ(QFPlatformCreateTemporaryFile(nullptr, nullptr), QFPlatformInvalidFileHandle);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
