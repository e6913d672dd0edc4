/*
 * Tests QFFilePath, which holds one path string with backslashes turned into slashes and derives
 * every part (name, extension, folder, top) from that string. The first group works on text only:
 * parsing, joining file names and types, resolving relative paths, equality and hashing, the
 * archived dictionary form and calls by selector name. The disk group uses a fixture whose scratch
 * folder gives each test an empty place to create, list, size, move, copy and delete files. The
 * last group checks the temporary, home, data and volume folders against environment overrides and
 * the platform's own volume list. The helpers turn std::string values into QFString and QFFilePath
 * objects and back.
 */
#include "QFFoundation/Files/QFFilePath.h"

#include "Platform/Files/QFPlatformVolumes.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

QFString* text(const std::string& value)
{
    // The length is passed explicitly, so every byte of the std::string is taken, including bytes
    // that are not valid UTF-8, as the listing test needs.
    return QFString::createWithBytesAndLength(value.data(), static_cast<int32_t>(value.size()));
}

QFString* wideText(const std::u16string& value)
{
    // Builds the string from UTF-16 code units, so the tests can name characters that have no
    // single-byte form.
    return QFString::createWithCharactersAndLength(value.data(), static_cast<int32_t>(value.size()));
}

QFFilePath* pathFor(const std::string& value)
{
    // The path is created from the text, so any backslashes in it are already slashes in the
    // result.
    return QFFilePath::createWithPosixPath(text(value));
}

// Texts of paths and strings in their UTF-8 form, "<null>" for none.
std::string utf8(QFString* string)
{
    std::string name;
    return QFGetSystemName(string, &name) ? name : "<null>";
}

std::string utf8(QFFilePath* path)
{
    // A null path gives "<null>" without dereferencing it.
    return path ? utf8(path->getPosixPath()) : "<null>";
}

std::vector<std::string> lastComponents(QFList* paths)
{
    std::vector<std::string> names;
    // A null list gives an empty vector, because the loop condition checks the list before each
    // count.
    for (int32_t i = 0; paths && i < paths->getCount(); i++)
        names.push_back(utf8(static_cast<QFFilePath*>(paths->getObjectAtIndex(i))->getLastPathComponent()));
    return names;
}

bool exists(const std::string& path)
{
    struct stat status;
    // lstat does not follow symbolic links, so a dangling link still counts as existing and a link
    // is never mistaken for its target.
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Paths as text

TEST(QFFilePath, TheStringIsKeptWithSlashesAndItsPartsComeFromIt)
{
    // Each row holds the given text and the expected result of each accessor; "<null>" marks an
    // accessor that returns null.
    struct Case {
        const char* given;
        const char* posixPath;
        const char* lastComponent;
        const char* extension;
        const char* withoutExtension;
        const char* directory;
        const char* top;
        const char* displayName;
    };
    // Worked rows: "C:\Banks\Strings.fenb" becomes "C:/Banks/Strings.fenb" with top "C:";
    // "song.tar.gz" splits only at the last dot, giving "gz" and "song.tar"; a trailing slash
    // gives an empty last component and a directory without the slash; "/" has no directory, and
    // its display name is "/" itself.
    const Case cases[] = {
        { "/Music/Take 1.WAV", "/Music/Take 1.WAV", "Take 1.WAV", "WAV", "Take 1", "/Music", "/", "Take 1.WAV" },
        { "C:\\Banks\\Strings.fenb", "C:/Banks/Strings.fenb", "Strings.fenb", "fenb", "Strings", "C:/Banks", "C:", "Strings.fenb" },
        { "/tmp/fennic/", "/tmp/fennic/", "", "", "", "/tmp/fennic", "/", "" },
        { "/", "/", "", "", "", "<null>", "/", "/" },
        { "/Music", "/Music", "Music", "", "Music", "/", "/", "Music" },
        { "song.tar.gz", "song.tar.gz", "song.tar.gz", "gz", "song.tar", "<null>", "song.tar.gz", "song.tar.gz" },
        { "relative\\take", "relative/take", "take", "", "take", "relative", "relative", "take" },
    };
    for (const Case& c : cases) {
        QFFilePath* path = pathFor(c.given);
        EXPECT_EQ(utf8(path), c.posixPath) << c.given;
        EXPECT_EQ(utf8(path->getLastPathComponent()), c.lastComponent) << c.given;
        EXPECT_EQ(utf8(path->getFileExtension()), c.extension) << c.given;
        EXPECT_EQ(utf8(path->getLastPathComponentWithoutExtension()), c.withoutExtension) << c.given;
        EXPECT_EQ(utf8(path->getDirectory()), c.directory) << c.given;
        EXPECT_EQ(utf8(path->getTopDirectory()), c.top) << c.given;
        EXPECT_EQ(utf8(path->getDisplayName()), c.displayName) << c.given;
    }
    // A null string gives no path object at all, not an empty one.
    EXPECT_EQ(QFFilePath::createWithPosixPath(nullptr), nullptr);
}

TEST(QFFilePath, TheStringIsACopyOfTheGivenText)
{
    // The string stays mutable after the path is made from it, so the later append shows whether
    // the path copied the text or shares it.
    QFString* given = QFAutorelease(QFNew<QFString>());
    given->appendCString("/Music/take.wav");
    QFFilePath* path = QFFilePath::createWithPosixPath(given);
    given->appendCString(".bak");
    EXPECT_EQ(utf8(path), "/Music/take.wav");
}

TEST(QFFilePath, AnEnclosingFolderIsKnownToBeAFolderWithoutAskingTheSystem)
{
    // A folder obtained from getDirectory answers isDirectory as true even on a volume that does
    // not exist, while a path built from the same text checks the disk and answers false.
    QFFilePath* folder = pathFor("/no/such/volume/take.wav")->getDirectory();
    EXPECT_TRUE(folder->isDirectory());
    EXPECT_FALSE(folder->isFile());
    EXPECT_FALSE(pathFor("/no/such/volume")->isDirectory()) << "a path of its own asks the system";
}

TEST(QFFilePath, PartsOfAPathWithoutAStringAreAssertionFailures)
{
    // A default-constructed path has no string. The name and extension accessors raise assertion
    // exceptions, while the folder and join accessors return null and the type checks return
    // false.
    QFFilePath* empty = QFAutorelease(QFNew<QFFilePath>());
    EXPECT_EQ(empty->getPosixPath(), nullptr);
    EXPECT_EQ(raisedExceptionName([&] { empty->getLastPathComponent(); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { empty->getFileExtension(); }), "QFAssertionException");
    EXPECT_EQ(empty->getDirectory(), nullptr);
    EXPECT_EQ(empty->getPathToFileWithName(QFSTR("x")), nullptr);
    EXPECT_FALSE(empty->isFile());
    EXPECT_FALSE(empty->isDirectory());
}

TEST(QFFilePath, AFileNameGetsTheTypeAsExtensionUnlessItHasItInAnyCase)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* type; // null: none
        const char* expected;
    };
    // The type is appended with a dot unless the name already ends in "." plus the type in any
    // case. "imagetif" has no dot before "tif", so it still gets ".tif". A null or empty type adds
    // nothing.
    const Case cases[] = {
        { "/banks", "image", "TIF", "/banks/image.TIF" },
        { "/banks/", "image.tif", "TIF", "/banks/image.tif" },
        { "/banks", "image.Tif", "tIF", "/banks/image.Tif" },
        { "/banks", "imagetif", "tif", "/banks/imagetif.tif" },
        { "/banks", "image", nullptr, "/banks/image" },
        { "/banks", "image", "", "/banks/image" },
    };
    for (const Case& c : cases) {
        QFFilePath* path = pathFor(c.folder)->getPathToFileWithNameAndType(text(c.name), c.type ? text(c.type) : nullptr);
        EXPECT_EQ(utf8(path), c.expected) << c.folder << " " << c.name;
    }
    // Joining never doubles a slash: "/banks" and "/banks/" both give "/banks/a.fenb", and "/"
    // gives "/a".
    EXPECT_EQ(utf8(pathFor("/banks")->getPathToFileWithName(QFSTR("a.fenb"))), "/banks/a.fenb");
    EXPECT_EQ(utf8(pathFor("/banks/")->getPathToFileWithName(QFSTR("a.fenb"))), "/banks/a.fenb");
    EXPECT_EQ(utf8(pathFor("/")->getPathToFileWithName(QFSTR("a"))), "/a");
}

TEST(QFFilePath, RelativePathsResolveBelowThePathAndNeverAboveTheTop)
{
    struct Case {
        const char* base;
        const char* relative;
        const char* expected;
    };
    // Backslashes in the relative text count as slashes, and "." and empty parts are dropped. An
    // absolute relative path replaces the base. The base is normalised first, so "/a/./b/.." acts
    // as "/a". Climbing above the root gives null: "/a/b" with "../.." reaches "/", but one more
    // ".." fails.
    const Case cases[] = {
        { "/a/b", "../x", "/a/x" },
        { "/a/b", "..\\x", "/a/x" },
        { "/a/b", "./c/./d", "/a/b/c/d" },
        { "/a/b", "c//d/", "/a/b/c/d" },
        { "/a/b", "/abs/./y/../z", "/abs/z" },
        { "/a/b", "../../..", "<null>" },
        { "/a/b", "../..", "/" },
        { "/", "..", "<null>" },
        { "/a/./b/..", "c", "/a/c" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(pathFor(c.base)->getPathByResolvingRelativePath(text(c.relative))), c.expected) << c.base << " + " << c.relative;
}

TEST(QFFilePath, RemovingSeparatorsDropsSlashesBackslashesAndColons)
{
    // Slashes, backslashes and colons are all removed, and every other character is kept.
    EXPECT_EQ(utf8(QFFilePath::removePathSeparators(QFSTR("a/b\\c:d"))), "abcd");
    QFString* plain = QFSTR("Strings 1.fenb");
    // When there is nothing to remove, the very same string object comes back, not a copy.
    EXPECT_EQ(QFFilePath::removePathSeparators(plain), plain);
    // U+266A on both sides of the slash shows that characters beyond 8 bits survive. The expected
    // bytes are the UTF-8 form of the two notes, and the result is immutable.
    QFString* wide = QFFilePath::removePathSeparators(wideText(u"\u266A/\u266A"));
    EXPECT_EQ(utf8(wide), "\xE2\x99\xAA\xE2\x99\xAA");
    EXPECT_FALSE(wide->isMutable());
}

TEST(QFFilePath, PathsWithTheSameStringAreEqualAndHashAlike)
{
    // Equality compares the normalised string exactly, so the backslash and slash forms match but
    // a different letter case does not. A QFString with the same text is not equal, because only a
    // path equals a path.
    QFFilePath* first = pathFor("C:\\Banks\\a.fenb");
    QFFilePath* second = pathFor("C:/Banks/a.fenb");
    EXPECT_TRUE(first->isEqual(second));
    EXPECT_EQ(first->getHash(), second->getHash());
    EXPECT_FALSE(first->isEqual(pathFor("C:/Banks/A.fenb"))) << "exact comparison";
    EXPECT_FALSE(first->isEqual(QFSTR("C:/Banks/a.fenb")));

    // The dictionary finds the entry through the second path, which shows that equal paths also
    // hash alike.
    QFDictionary* byPath = QFAutorelease(QFNew<QFDictionary>());
    byPath->setObjectForKey(QFSTR("found"), first);
    EXPECT_EQ(byPath->getObjectForKey(second), QFSTR("found"));

    QFFilePath* empty = QFAutorelease(QFNew<QFFilePath>());
    // A path without a string equals only itself, never another empty path.
    EXPECT_TRUE(empty->isEqual(empty));
    EXPECT_FALSE(empty->isEqual(QFAutorelease(QFNew<QFFilePath>())));
}

TEST(QFFilePath, TheClassDeclaresItsArchivedFormAsAToOneRelationship)
{
    // The class description exposes filePathDictionary both as an instance variable and as a
    // to-one relationship to QFDictionary, and this is what archiving relies on.
    QFClassDescription* description = pathFor("/banks")->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFFilePath");
    EXPECT_NE(description->getInstanceVariableForKey(QFSTR("filePathDictionary")), nullptr);
    QFRelationship* relationship = description->getRelationshipForKey(QFSTR("filePathDictionary"));
    ASSERT_NE(relationship, nullptr);
    EXPECT_FALSE(relationship->isToMany());
    EXPECT_EQ(utf8(relationship->getDestinationClassname()), "QFDictionary");
}

TEST(QFFilePath, ItsPartsCanBeAskedForByName)
{
    QFFilePath* path = pathFor("/banks/Strings.fenb");
    // respondsToSelector lists getPosixPath but not getFileExtension, yet a QFMethodInvocation by
    // name still performs both, as the table below shows.
    EXPECT_TRUE(path->respondsToSelector("getPosixPath"));
    EXPECT_FALSE(path->respondsToSelector("getFileExtension")) << "performed, not announced";

    struct Case {
        const char* selector;
        const char* expected;
    };
    const Case cases[] = {
        { "getPosixPath", "/banks/Strings.fenb" },
        { "getFileExtension", "fenb" },
        { "getLastPathComponent", "Strings.fenb" },
        { "getLastPathComponentWithoutExtension", "Strings" },
    };
    for (const Case& c : cases) {
        // The "@" signature asks for an object result; invoke hands it back as a raw value, so it
        // is cast back to the expected class.
        auto* answer = reinterpret_cast<QFString*>(QFMethodInvocation::createWithTarget(path, c.selector, "@", nullptr)->invoke());
        EXPECT_EQ(utf8(answer), c.expected) << c.selector;
    }
    auto* directory = reinterpret_cast<QFFilePath*>(QFMethodInvocation::createWithTarget(path, "getDirectory", "@", nullptr)->invoke());
    EXPECT_EQ(utf8(directory), "/banks");
    EXPECT_EQ(QFMethodInvocation::createWithTarget(path, "isFile", "b", false)->invoke(), 0);
    // A missing file makes getFileSize log its failure, and capturedLog keeps that log line out of
    // the test output.
    capturedLog([&] { EXPECT_EQ(QFMethodInvocation::createWithTarget(path, "getFileSize", "i", 0)->invoke(), 0); });

    QFDictionary* moved = QFDictionary::createWithObjectsAndKeys(QFSTR("/other/Strings.fenb"), QFSTR("posixPath"));
    // Setting the dictionary through a "v@" invocation replaces the path string, and the getter
    // then returns that same dictionary object.
    QFMethodInvocation::createWithTarget(path, "setFilePathDictionary", "v@", moved)->invoke();
    EXPECT_EQ(reinterpret_cast<QFDictionary*>(QFMethodInvocation::createWithTarget(path, "getFilePathDictionary", "@", nullptr)->invoke()), moved);
    EXPECT_EQ(utf8(path), "/other/Strings.fenb");
}

TEST(QFFilePath, TheDescriptionNamesTheLastComponent)
{
    // The description is "Path to " followed by the last component, and a non-ASCII name appears
    // in its UTF-8 form.
    EXPECT_EQ(utf8(pathFor("/banks/Strings.fenb")->getObjectDescription()), "Path to Strings.fenb");
    EXPECT_EQ(utf8(QFFilePath::createWithPosixPath(wideText(u"/b/\u266A.fenb"))->getObjectDescription()), "Path to \xE2\x99\xAA.fenb");
}

TEST(QFFilePath, TheArchivedFormIsADictionaryWithThePosixPath)
{
    // The archived form has exactly one key, posixPath, and it holds the normalised string with
    // slashes.
    QFDictionary* dictionary = pathFor("C:\\Banks\\a.fenb")->getFilePathDictionary();
    ASSERT_EQ(dictionary->getKeys()->getCount(), 1);
    EXPECT_EQ(utf8(static_cast<QFString*>(dictionary->getObjectForKey(QFSTR("posixPath")))), "C:/Banks/a.fenb");

    QFFilePath* decoded = QFAutorelease(QFNew<QFFilePath>());
    // Decoding normalises backslashes in the same way that createWithPosixPath does.
    decoded->initWithFilePathDictionary(QFDictionary::createWithObjectsAndKeys(QFSTR("D:\\Takes\\b.wav"), QFSTR("posixPath")));
    EXPECT_EQ(utf8(decoded), "D:/Takes/b.wav");
    EXPECT_TRUE(decoded->isEqual(pathFor("D:/Takes/b.wav")));

    decoded->setFilePathDictionary(QFDictionary::createWithObjectsAndKeys(QFSTR("/other"), QFSTR("posixPath")));
    EXPECT_EQ(utf8(decoded), "/other");

    // A posixPath value that is not a string leaves the decoded path with no string at all.
    decoded->initWithFilePathDictionary(QFDictionary::createWithObjectsAndKeys(QFList::createWithObjects(QFSTR("x")), QFSTR("posixPath")));
    EXPECT_EQ(decoded->getPosixPath(), nullptr) << "only a string names a path";
}

TEST(QFFilePath, TheArchivedFormFollowsANewString)
{
    QFFilePath* path = pathFor("/old/a.fenb");
    // The dictionary is built once and returned again while the string stays the same;
    // initWithPosixPath makes the next call build a new one.
    QFDictionary* before = path->getFilePathDictionary();
    EXPECT_EQ(path->getFilePathDictionary(), before) << "kept while the string stays";
    path->initWithPosixPath(QFSTR("/new/a.fenb"));
    EXPECT_EQ(utf8(static_cast<QFString*>(path->getFilePathDictionary()->getObjectForKey(QFSTR("posixPath")))), "/new/a.fenb");
}

// ---------------------------------------------------------------------------------------
// The file system

class QFFilePathDiskTest : public testing::Test {
protected:
    // Names are relative to the scratch folder. makeFolder asserts that mkdir succeeded with
    // owner-only permissions.
    QFFilePath* path(const std::string& name) { return pathFor(folder / name); }
    void makeFolder(const std::string& name) { ASSERT_EQ(::mkdir((folder / name).c_str(), 0700), 0); }
    QFScratchFolder folder;
};

// isFile and isDirectory remember a positive answer but ask again after a negative one. The file's
// deletion by plain unlink goes unnoticed by the old path while a fresh path sees it, whereas
// deleteFile and deleteDirectory through the path update its memory.
TEST_F(QFFilePathDiskTest, AnExistingFileOrFolderIsRememberedUntilThePathChangesIt)
{
    QFFilePath* take = path("take.wav");
    EXPECT_FALSE(take->isFile()) << "nothing there yet";
    writeWholeFile(folder / "take.wav", "audio");
    EXPECT_TRUE(take->isFile()) << "a missing file is asked for again";
    EXPECT_FALSE(take->isDirectory());

    ASSERT_EQ(::unlink((folder / "take.wav").c_str()), 0);
    EXPECT_TRUE(take->isFile()) << "another's deletion goes unnoticed";
    EXPECT_FALSE(path("take.wav")->isFile());

    writeWholeFile(folder / "take.wav", "audio");
    EXPECT_TRUE(take->deleteFile());
    EXPECT_FALSE(take->isFile()) << "its own deletion is noticed";

    QFFilePath* sub = path("sub");
    EXPECT_TRUE(sub->createDirectory());
    EXPECT_TRUE(sub->isDirectory());
    EXPECT_FALSE(sub->isFile());
    EXPECT_TRUE(sub->deleteDirectory());
    EXPECT_FALSE(sub->isDirectory());
}

TEST_F(QFFilePathDiskTest, AFolderListsItsEntriesSortedWithoutCase)
{
    // The expected order is that of upper-case forms compared byte by byte: "A.TXT" sorts before
    // "A2" because '.' is below '2', "B" before "B.TXT" as its prefix, and "_x" last because '_'
    // is above 'C'.
    for (const char* name : { "b.txt", "_x", "A.txt", "c", "a2" })
        writeWholeFile(folder / name, "");
    makeFolder("B");
    QFList* content = pathFor(folder.path())->getDirectoryContent();
    EXPECT_EQ(lastComponents(content), (std::vector<std::string> { "A.txt", "a2", "B", "b.txt", "c", "_x" }));
    // Entries are full paths under the listed folder, not bare names.
    EXPECT_EQ(utf8(static_cast<QFFilePath*>(content->getObjectAtIndex(0))), folder / "A.txt");

    // Listing the folder through a trailing-slash path must not produce "//" in the entries.
    EXPECT_EQ(utf8(static_cast<QFFilePath*>(pathFor(folder.path() + "/")->getDirectoryContent()->getObjectAtIndex(0))),
              folder / "A.txt")
        << "no double slash";
    // A file or a missing path lists as null, whereas an empty folder gives an empty list.
    EXPECT_EQ(path("c")->getDirectoryContent(), nullptr) << "a file lists nothing";
    EXPECT_EQ(path("missing")->getDirectoryContent(), nullptr);
    EXPECT_EQ(path("B")->getDirectoryContent()->getCount(), 0);
}

TEST_F(QFFilePathDiskTest, NamesBeyondWindowsLatin1TravelAsUTF8AndComeBackFromTheListing)
{
    // U+266A and U+4E50 have no Windows-1252 byte: an 8-bit detour would lose them.
    QFString* name = wideText(u"\u00DCbung \u266A\u4E50.fenb");
    // The file is written through the path API; writeInt puts four bytes, which is why its size is
    // later 4.
    QFFilePath* written = pathFor(folder.path())->getPathToFileWithName(name);
    QFFile* file = written->createFileForWriting();
    ASSERT_NE(file, nullptr);
    file->writeInt(1);
    file->close();

    // On disk the name is the UTF-8 bytes of the UTF-16 name, for example "\xC3\x9C" for U+00DC,
    // and the listing turns them back into an equal string and path.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "\xC3\x9C" "bung \xE2\x99\xAA\xE4\xB9\x90.fenb" });
    QFList* content = pathFor(folder.path())->getDirectoryContent();
    ASSERT_EQ(content->getCount(), 1);
    auto* listed = static_cast<QFFilePath*>(content->getObjectAtIndex(0));
    EXPECT_TRUE(listed->getLastPathComponent()->isEqual(name));
    EXPECT_TRUE(listed->isEqual(written));
    EXPECT_TRUE(listed->isFile());
    EXPECT_EQ(listed->getFileSize(), 4);
}

TEST_F(QFFilePathDiskTest, NamesThePathFormCannotCarryAreLeftOutOfTheListing)
{
    // A backslash in a name would read as a separator, and the lone byte 0xFF is not valid UTF-8,
    // so neither name can become a path.
    writeWholeFile(folder / "kept", "");
    writeWholeFile(folder / "back\\slash", "");
    writeWholeFile(folder / "latin\xFF", "");
    QFList* content = nullptr;
    std::string log = capturedLog([&] { content = pathFor(folder.path())->getDirectoryContent(); });
    EXPECT_EQ(lastComponents(content), std::vector<std::string> { "kept" });
    // Each skipped name is logged, one line each, in the order the listing reached them.
    EXPECT_EQ(log, "Cannot name '" + (folder / "back\\slash") + "' as a path\nCannot name '" + (folder / "latin\xFF") + "' as a path\n");
}

TEST_F(QFFilePathDiskTest, SizesOfFilesAndFoldersAndTheirFailures)
{
    makeFolder("bank");
    makeFolder("bank/inner");
    writeWholeFile(folder / "bank/a", std::string(10, 'a'));
    writeWholeFile(folder / "bank/inner/b", std::string(20000, 'b'));
    EXPECT_EQ(path("bank/inner/b")->getFileSize(), 20000);
    // The folder size sums the files at every depth: 10 + 20000 = 20010.
    EXPECT_EQ(path("bank")->getDirectorySize(), 20010);

    int32_t size = -1;
    // A failed size logs the system error number and answers 0; a folder cannot be opened as a
    // file either.
    EXPECT_EQ(capturedLog([&] { size = path("missing")->getFileSize(); }),
              "Cannot open file " + (folder / "missing") + " (Lasterror 2)\n");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(capturedLog([&] { size = path("bank")->getFileSize(); }), "Cannot open file " + (folder / "bank") + " (Lasterror 21)\n");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(path("bank")->getMaximumFileSize(), 1073741824);
}

TEST_F(QFFilePathDiskTest, AFolderSizeCountsWhatLinksNameButNeverEntersALinkedFolder)
{
    makeFolder("bank");
    writeWholeFile(folder / "bank/a", std::string(10, 'a'));
    writeWholeFile(folder / "elsewhere", std::string(7, 'e'));
    ASSERT_EQ(::symlink((folder / "bank").c_str(), (folder / "bank/around").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), (folder / "bank/file link").c_str()), 0);
    // 17 = 10 + 7. The link "around" points back at its own folder and is not entered, which also
    // prevents endless recursion, while "file link" counts the 7 bytes of the file it names.
    EXPECT_EQ(path("bank")->getDirectorySize(), 17);
}

TEST_F(QFFilePathDiskTest, BackupNamesSkipThoseTakenWhenAFreeOneIsWanted)
{
    for (const char* name : { "take.wav", "take.wav~", "take.wav~1" })
        writeWholeFile(folder / name, "");
    QFFilePath* take = path("take.wav");
    // With true, "~" and "~1" are taken, so "~2" is returned. With false, the plain "~" name is
    // returned even though a file already has it.
    EXPECT_EQ(utf8(take->getUnusedBackupPath(0, true)), folder / "take.wav~2");
    EXPECT_EQ(utf8(take->getUnusedBackupPath(0, false)), folder / "take.wav~");

    makeFolder("take.wav~2");
    EXPECT_EQ(utf8(take->getUnusedBackupPath(0, true)), folder / "take.wav~3") << "a folder takes a name too";

    // With a limit of 16, the name is cut to exactly 16 characters while the ".wav~" ending is
    // kept.
    QFString* name = path("a long recording name.wav")->getUnusedBackupPath(16, true)->getLastPathComponent();
    EXPECT_EQ(name->getLength(), 16);
    EXPECT_TRUE(name->hasSuffix(QFSTR(".wav~"))) << utf8(name);
}

TEST_F(QFFilePathDiskTest, DeletingFailuresAreLoggedWithTheSystemError)
{
    makeFolder("full");
    writeWholeFile(folder / "full/x", "");
    bool deleted = true;
    // Every failed delete logs the path and the system error number, then answers false.
    EXPECT_EQ(capturedLog([&] { deleted = path("missing")->deleteFile(); }),
              "deleteFile failed for file '" + (folder / "missing") + "' error 2\n");
    EXPECT_FALSE(deleted);
    EXPECT_EQ(capturedLog([&] { deleted = path("full")->deleteDirectory(); }),
              "deleteFile failed for file '" + (folder / "full") + "' error 39\n");
    EXPECT_FALSE(deleted);
    EXPECT_EQ(capturedLog([&] { deleted = path("full")->deleteFile(); }),
              "deleteFile failed for file '" + (folder / "full") + "' error 21\n")
        << "a folder is no file";
    // The failed attempts left the non-empty folder and its file in place.
    EXPECT_TRUE(exists(folder / "full/x"));
}

TEST_F(QFFilePathDiskTest, DeletingAFoldersContentRemovesLinksButNeverWhatTheyName)
{
    makeFolder("outside");
    writeWholeFile(folder / "outside/keep", "precious");
    makeFolder("bank");
    makeFolder("bank/inner");
    makeFolder("bank/inner/deeper");
    writeWholeFile(folder / "bank/a", "");
    writeWholeFile(folder / "bank/inner/b", "");
    writeWholeFile(folder / "bank/inner/deeper/c", "");
    ASSERT_EQ(::symlink((folder / "outside").c_str(), (folder / "bank/inner/link").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "bank/dangling").c_str()), 0);

    // The content is removed at every depth. Links are deleted as links, the dangling one
    // included, and the folder they name keeps its file.
    EXPECT_TRUE(path("bank")->deleteDirectoryContent());
    EXPECT_EQ(namesIn(folder / "bank"), std::vector<std::string> {});
    EXPECT_EQ(readWholeFile(folder / "outside/keep"), "precious");
    // Only an existing folder has content to delete; a file or a missing path answers false.
    EXPECT_FALSE(path("outside/keep")->deleteDirectoryContent()) << "a file has no content to delete";
    EXPECT_FALSE(path("missing")->deleteDirectoryContent());
}

TEST_F(QFFilePathDiskTest, MakingAFolderPathMakesEveryMissingFolder)
{
    // Every missing folder along the path is created. An existing folder and a trailing slash also
    // succeed.
    QFFilePath* deep = path("a/b/c");
    EXPECT_TRUE(deep->createDirectoryPath());
    EXPECT_TRUE(exists(folder / "a/b/c"));
    EXPECT_TRUE(deep->createDirectoryPath()) << "an existing folder is fine";
    EXPECT_TRUE(path("d/e/")->createDirectoryPath()) << "a final slash names the same folder";
    EXPECT_TRUE(exists(folder / "d/e"));

    writeWholeFile(folder / "file", "");
    bool made = true;
    // A path that is itself a file fails at once, while a file further up the path fails when that
    // ancestor cannot be made a folder, and the log names it.
    EXPECT_EQ(capturedLog([&] { made = path("file")->createDirectoryPath(); }),
              "QFFilePath::createDirectoryPath() failed because path is a file!\n");
    EXPECT_FALSE(made);
    EXPECT_EQ(capturedLog([&] { made = path("file/x/y")->createDirectoryPath(); }),
              "QFFilePath::createDirectoryPath() failed because createDirectory() of path:'" + (folder / "file") + "' failed!\n");
    EXPECT_FALSE(made);

    // A relative path whose every folder is missing has nothing to be made in.
    EXPECT_EQ(capturedLog([&] { made = pathFor("fennic-no-such-folder/y")->createDirectoryPath(); }),
              "QFFilePath::createDirectoryPath() failed because createDirectory() of path:'fennic-no-such-folder' failed!\n");
    EXPECT_FALSE(made);
    // The failure must not leave a partly made folder in the working directory.
    EXPECT_FALSE(exists("fennic-no-such-folder"));
}

TEST_F(QFFilePathDiskTest, MakingFoldersForAStringReadsBackslashesAndStopsAtAFile)
{
    // Backslashes in the string count as separators, so three nested folders are made under the
    // scratch folder.
    EXPECT_TRUE(QFFilePath::createDirectoriesForString(text(folder.path() + "\\x\\y\\z")));
    EXPECT_TRUE(exists(folder / "x/y/z"));
    EXPECT_TRUE(QFFilePath::createDirectoriesForString(text(folder / "x/y/")));

    writeWholeFile(folder / "x/file", "");
    // A file in the middle of the path stops the creation, and nothing is made beneath it.
    EXPECT_FALSE(QFFilePath::createDirectoriesForString(text(folder / "x/file/inner")));
    EXPECT_FALSE(exists(folder / "x/file/inner"));
    EXPECT_FALSE(QFFilePath::createDirectoriesForString(QFSTR("fennic-no-such-folder/y")));
}

TEST_F(QFFilePathDiskTest, MovingIntoAFolderTakesTheNewPlaceAndNeverReplaces)
{
    makeFolder("into");
    writeWholeFile(folder / "take.wav", "audio");
    QFFilePath* take = path("take.wav");
    // Moving onto a folder keeps the file name inside it, and the path object itself changes to
    // the new place.
    EXPECT_TRUE(take->moveToPath(path("into")));
    EXPECT_EQ(utf8(take), folder / "into/take.wav");
    EXPECT_EQ(readWholeFile(folder / "into/take.wav"), "audio");
    EXPECT_FALSE(exists(folder / "take.wav"));

    EXPECT_TRUE(take->moveToPath(path("renamed.wav")));
    EXPECT_EQ(utf8(take), folder / "renamed.wav");

    writeWholeFile(folder / "other.wav", "other");
    bool moved = true;
    // An existing target is never overwritten: the move fails, logs the system error, and leaves
    // both the path and the other file unchanged.
    EXPECT_EQ(capturedLog([&] { moved = take->moveToPath(path("other.wav")); }),
              "Cannot move '" + (folder / "renamed.wav") + "' to '" + (folder / "other.wav") + "' (Lasterror 17)\n");
    EXPECT_FALSE(moved);
    EXPECT_EQ(utf8(take), folder / "renamed.wav");
    EXPECT_EQ(readWholeFile(folder / "other.wav"), "other");
}

TEST_F(QFFilePathDiskTest, CopyingAFileReplacesTheTargetButAFolderIsNotCopied)
{
    makeFolder("into");
    writeWholeFile(folder / "take.wav", "audio");
    writeWholeFile(folder / "old.wav", "old");
    QFFilePath* take = path("take.wav");
    // Copying onto a folder keeps the name, and copying onto an existing file replaces its
    // content. Unlike a move, the source path is unchanged.
    EXPECT_TRUE(take->copyToPath(path("into")));
    EXPECT_EQ(readWholeFile(folder / "into/take.wav"), "audio");
    EXPECT_TRUE(take->copyToPath(path("old.wav")));
    EXPECT_EQ(readWholeFile(folder / "old.wav"), "audio");
    EXPECT_EQ(utf8(take), folder / "take.wav") << "the path stays";

    bool copied = true;
    // A folder source refuses to copy, logs, and creates nothing.
    EXPECT_EQ(capturedLog([&] { copied = path("into")->copyToPath(path("copy")); }),
              "Cannot copy '" + (folder / "into") + "' to '" + (folder / "copy") + "' (Lasterror 21)\n");
    EXPECT_FALSE(copied);
    EXPECT_FALSE(exists(folder / "copy"));
}

TEST_F(QFFilePathDiskTest, AFileIsFoundNextToAnotherPathOnlyWhenItExists)
{
    makeFolder("takes");
    writeWholeFile(folder / "takes/take.wav", "");
    QFFilePath* stored = pathFor("/moved/elsewhere/take.wav");
    // The stored path's last component is looked for in the other path's folder, and the result is
    // returned only if that file exists.
    EXPECT_EQ(utf8(stored->findFileNextTo(path("takes/song.fenp"))), folder / "takes/take.wav");
    EXPECT_EQ(pathFor("/moved/missing.wav")->findFileNextTo(path("takes/song.fenp")), nullptr);
    EXPECT_EQ(stored->findFileNextTo(pathFor("song.fenp")), nullptr) << "no folder to look in";
    // "..", "." and a trailing slash leave no usable file name, so nothing is found.
    for (const char* name : { "/moved/..", "/moved/.", "/moved/" })
        EXPECT_EQ(pathFor(name)->findFileNextTo(path("takes/song.fenp")), nullptr) << name << " names no file";
}

TEST_F(QFFilePathDiskTest, AnItemMovedToTheTrashLeavesItsPlace)
{
    // With XDG_DATA_HOME pointed into the scratch folder, the trash lands at data/Trash/files
    // under it.
    QFEnvironmentOverride dataHome("XDG_DATA_HOME", folder / "data");
    writeWholeFile(folder / "take.wav", "audio");
    QFFilePath* take = path("take.wav");
    ASSERT_TRUE(take->isFile());
    EXPECT_TRUE(take->moveToRecycler());
    EXPECT_FALSE(take->isFile());
    EXPECT_EQ(readWholeFile(folder / "data/Trash/files/take.wav"), "audio");

    bool moved = true;
    // A second move fails because the file is already gone, and the system error is logged.
    EXPECT_EQ(capturedLog([&] { moved = take->moveToRecycler(); }),
              "Cannot move '" + (folder / "take.wav") + "' to the trash (Lasterror 2)\n");
    EXPECT_FALSE(moved);
}

TEST_F(QFFilePathDiskTest, APathLongerThanTheSystemTakesIsRefusedNotCut)
{
    std::string deep = folder.path();
    // Appending nine-byte segments until the text exceeds PATH_MAX gives a path too long as a
    // whole; the second case has a single component of NAME_MAX + 1 bytes.
    while (deep.size() <= PATH_MAX)
        deep += "/abcdefgh";
    std::string longName = folder / std::string(NAME_MAX + 1, 'n');
    for (const std::string& name : { deep, longName }) {
        QFFilePath* tooLong = pathFor(name);
        EXPECT_FALSE(tooLong->isFile());
        EXPECT_FALSE(tooLong->isDirectory());
        EXPECT_FALSE(tooLong->createDirectory());
        EXPECT_FALSE(tooLong->createDirectoryPath());
        EXPECT_FALSE(QFFilePath::createDirectoriesForString(text(name)));
        // The log cuts its lines at 1023 bytes, so the error shows for the shorter name only.
        std::string opening = capturedLog([&] { EXPECT_EQ(QFFile::createForWritingAtPath(tooLong), nullptr); });
        std::string sizing = capturedLog([&] { EXPECT_EQ(tooLong->getFileSize(), 0); });
        std::string deleting = capturedLog([&] { EXPECT_FALSE(tooLong->deleteFile()); });
        if (name == longName) {
            EXPECT_EQ(opening.substr(0, opening.find('\n')), "Could not open file '" + longName + "' (Lasterror 36)");
            EXPECT_EQ(sizing, "Cannot open file " + longName + " (Lasterror 36)\n");
            EXPECT_EQ(deleting, "deleteFile failed for file '" + longName + "' error 36\n");
        }
    }
    // No operation cut the names down to something shorter and created it.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> {}) << "nothing made under a shorter name";
}

TEST_F(QFFilePathDiskTest, ThePathOpensItsFiles)
{
    QFFilePath* take = path("take.bin");
    // Opening a missing file for reading gives null and logs, which capturedLog keeps out of the
    // output.
    capturedLog([&] { EXPECT_EQ(take->createFileForReading(), nullptr); });
    QFFile* file = take->createFileForWriting();
    ASSERT_NE(file, nullptr);
    // The opened file keeps the very path object that opened it.
    EXPECT_EQ(file->getFilePath(), take);
    EXPECT_TRUE(file->writeInt(7));
    file->close();
    file = take->createFileForAppending();
    ASSERT_NE(file, nullptr);
    // Appending starts after the four bytes written by writeInt.
    EXPECT_EQ(file->getPosition(), 4);
    int32_t value = 0;
    file = take->createFileForReading();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->readInt(&value));
    EXPECT_EQ(value, 7);
}

// ---------------------------------------------------------------------------------------
// Special folders and volumes

TEST_F(QFFilePathDiskTest, TheTemporaryFolderIsTheUsersOwnAndEndsWithASlash)
{
    // The temporary folder is TMPDIR plus "fennic-", the user id and a trailing slash, and it is
    // created if needed.
    QFEnvironmentOverride temporary("TMPDIR", folder.path());
    QFFilePath* temporaryFolder = QFFilePath::getTemporaryDirectory();
    EXPECT_EQ(utf8(temporaryFolder), folder / ("fennic-" + std::to_string(::getuid()) + "/"));
    EXPECT_TRUE(temporaryFolder->isDirectory());
}

TEST_F(QFFilePathDiskTest, DocumentsAndApplicationDataFollowTheUsersFolders)
{
    makeFolder("home");
    makeFolder("config");
    QFEnvironmentOverride home("HOME", folder / "home");
    QFEnvironmentOverride config("XDG_CONFIG_HOME", folder / "config");
    QFEnvironmentOverride data("XDG_DATA_HOME", folder / "data");
    // The home folder follows HOME, and application data follows XDG_DATA_HOME even though that
    // folder was not created beforehand.
    EXPECT_EQ(utf8(QFFilePath::getHomeDirectory()), folder / "home");
    EXPECT_EQ(utf8(QFFilePath::getApplicationDataDirectory()), folder / "data");
}

TEST(QFFilePath, VolumesAreThePlatformsMountPointsAsPaths)
{
    // Each mask, including 0 and a combination of two kinds, must give the platform's mount points
    // in the same order, converted to paths.
    for (uint32_t mask : { 0u, QFVolumeKindFixed, QFVolumeKindRemote | QFVolumeKindRAMDisk }) {
        std::vector<std::string> expected = QFPlatformGetVolumePaths(mask);
        QFList* paths = QFFilePath::getVolumePaths(mask);
        std::vector<std::string> found;
        for (int32_t i = 0; i < paths->getCount(); i++)
            found.push_back(utf8(static_cast<QFFilePath*>(paths->getObjectAtIndex(i))));
        EXPECT_EQ(found, expected) << mask;
    }
}

} // namespace FENNIC_TEST_UNIT
