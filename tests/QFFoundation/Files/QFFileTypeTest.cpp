/*
 * Tests how QFFileType keeps a name, a title, extensions and HFS codes, how types compare and
 * hash, and how the process-wide registry answers look-ups by extension and by path. It also tests
 * how lists that mix types and extension strings become lists of types, and what QFFilePath
 * answers about names, files and types. The helpers in the anonymous namespace build strings,
 * types and paths, and turn result lists back into std::string vectors so they can be compared
 * directly. The fixture writes one set of files both to a disk folder and into an archive, so a
 * single case table checks both kinds of path.
 */
#include "QFFoundation/Files/QFFileType.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The registry lives for the process: each test names its own extensions (".qft<letter>..."), so
// types registered by one test never answer for another.

namespace FENNIC_TEST_UNIT {

namespace {

// The length is cast to int32_t, so only strings within that range are expected here.
QFString* text(const std::string& value)
{
    return QFString::createWithBytesAndLength(value.data(), int32_t(value.size()));
}

// Returns "<null>" when the conversion fails, so a missing result can be compared as an ordinary
// string.
std::string utf8(QFString* string)
{
    std::string name;
    return QFGetSystemName(string, &name) ? name : "<null>";
}

// A null path yields "<null>" without calling getPosixPath on it.
std::string utf8(QFFilePath* path)
{
    return path ? utf8(path->getPosixPath()) : "<null>";
}

// A null name leaves the type unnamed, which is the case where equality falls back to extensions,
// while the title still becomes "untitled". Extensions and codes are added in the given order, so
// tests can check that order, for example that the last extension added becomes the default.
QFFileType* makeType(const char* name, std::vector<const char*> extensions, std::vector<const char*> codes = {})
{
    QFFileType* type = QFAutorelease(QFNew<QFFileType>());
    if (name)
        type->setName(text(name));
    type->setTitle(text(name ? name : "untitled"));
    for (const char* extension : extensions)
        type->addExtension(text(extension));
    for (const char* code : codes)
        type->addHFSType(text(code));
    return type;
}

// Like makeType, but the type also goes into the process-wide registry, and the returned pointer
// is what later look-ups are expected to give back.
QFFileType* registered(const char* name, std::vector<const char*> extensions, std::vector<const char*> codes = {})
{
    QFFileType* type = makeType(name, extensions, codes);
    QFFileType::registerFileType(type);
    return type;
}

QFFilePath* pathFor(const std::string& value)
{
    return QFFilePath::createWithPosixPath(text(value));
}

// A null list gives an empty vector, and each element is cast to QFString without a check.
std::vector<std::string> strings(QFList* list)
{
    std::vector<std::string> result;
    for (int32_t i = 0; list && i < list->getCount(); i++)
        result.push_back(utf8(static_cast<QFString*>(list->getObjectAtIndex(i))));
    return result;
}

// Keeps only the last component of each path, so the expectations do not depend on where the
// scratch folder lives.
std::vector<std::string> lastComponents(QFList* paths)
{
    std::vector<std::string> result;
    for (int32_t i = 0; paths && i < paths->getCount(); i++)
        result.push_back(utf8(static_cast<QFFilePath*>(paths->getObjectAtIndex(i))->getLastPathComponent()));
    return result;
}

} // namespace

// Extensions stay in insertion order and the default is the last one added: { "midi", "mid" }
// gives "mid", and no extensions gives a null default. Adding the code "MID", an empty extension
// or a null extension each raises an assertion.
TEST(QFFileType, ATypeKeepsItsExtensionsAndCodesAndTheLastExtensionIsTheDefault)
{
    QFFileType* type = makeType("test.midi", { "midi", "mid" }, { "Midi" });
    EXPECT_EQ(strings(type->getExtensions()), (std::vector<std::string> { "midi", "mid" }));
    EXPECT_EQ(utf8(type->getDefaultExtension()), "mid");
    EXPECT_EQ(strings(type->getHFSTypes()), (std::vector<std::string> { "Midi" }));
    EXPECT_EQ(makeType("test.none", {})->getDefaultExtension(), nullptr);
    EXPECT_EQ(raisedExceptionName([&] { type->addHFSType(QFSTR("MID")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { type->addExtension(QFSTR("")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { type->addExtension(nullptr); }), "QFAssertionException");
}

// Named types are equal exactly when their names match, whatever their extensions. Two unnamed
// types compare their extensions case-insensitively. An unnamed type with a single extension
// equals any type that has that extension, on either side of the call.
TEST(QFFileType, EqualityFollowsNamesAndForUnnamedTypesTheirExtensions)
{
    struct Case {
        const char* what;
        QFFileType* left;
        QFFileType* right;
        bool equal;
    };
    const Case cases[] = {
        { "same name", makeType("test.a", { "qfta" }), makeType("test.a", { "other" }), true },
        { "other names", makeType("test.a", { "qfta" }), makeType("test.b", { "qfta" }), false },
        { "unnamed, same extensions", makeType(nullptr, { "x", "y" }), makeType(nullptr, { "x", "y" }), true },
        { "unnamed, other extensions", makeType(nullptr, { "x", "y" }), makeType(nullptr, { "x" , "z" }), false },
        { "unnamed with one extension the other has", makeType(nullptr, { "y" }), makeType("test.c", { "x", "y" }), true },
        { "the other unnamed with one extension this has", makeType("test.c", { "x", "y" }), makeType(nullptr, { "y" }), true },
        { "unnamed with one extension the other lacks", makeType(nullptr, { "z" }), makeType("test.c", { "x", "y" }), false },
        { "extensions match whatever their case", makeType(nullptr, { "Y" }), makeType("test.c", { "y" }), true },
        { "unnamed, same extensions in other cases", makeType(nullptr, { "PNG", "y" }), makeType(nullptr, { "png", "Y" }), true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left->isEqual(c.right), c.equal) << c.what;
        if (c.equal) {
            // Hashes are checked only for equal pairs, because unequal types may still share a
            // hash.
            EXPECT_EQ(c.left->getHash(), c.right->getHash()) << c.what;
        }
    }
    // Comparing with null, or with an object that is not a type, such as a string, gives false.
    EXPECT_FALSE(makeType("test.a", {})->isEqual(nullptr));
    EXPECT_FALSE(makeType(nullptr, { "qfta" })->isEqual(QFSTR("qfta")));
}

TEST(QFFileType, TheTypeRegisteredLaterAnswersForASharedExtension)
{
    QFFileType* first = registered("test.first", { "qftb" }, { "QFT1" });
    QFFileType* second = registered("test.second", { "qftb" }, { "QFT1" });
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("qftb")), second);

    // Registering a type equal to a registered one replaces it and moves it to the end.
    QFFileType* again = registered("test.first", { "qftb" });
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("qftb")), again);
    EXPECT_NE(again, first);
}

// "QFTC" finds the type registered as "qftc". The messages read the repeated look-up as answered
// from a remembered result, and registering "QFTC" must override that memory. Afterwards the
// exact-case "qftc" still finds the first type, so an exact match beats a case-folded one.
TEST(QFFileType, ExtensionsAreFoundWithoutRegardToCase)
{
    QFFileType* type = registered("test.case", { "qftc" });
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("QFTC")), type);
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("QFTC")), type) << "found again, now exactly";
    QFFileType* later = registered("test.case.later", { "QFTC" });
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("QFTC")), later) << "a registration drops what was learnt";
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("qftc")), type) << "the exact form wins";
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("qftc-none")), nullptr);
}

// Look-ups read the type as it is now: an extension added after registering is found at once.
TEST(QFFileType, ChangingARegisteredTypeIsSeenByTheNextLookUp)
{
    QFFileType* type = registered("test.change", { "qftd" });
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("qftd2")), nullptr);
    type->addExtension(QFSTR("qftd2"));
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("qftd2")), type);
}

// The extension is matched case-insensitively ("Strings.QFTE"). Where no type is registered,
// getRegisteredFileTypeForPath gives null, but getFileTypeForPath makes a fresh unnamed type
// titled "Unknown" that holds the path's extension, or none if the path has no extension. Two such
// types with different extensions are unequal, since unnamed types compare by extensions.
TEST(QFFileType, APathGetsItsRegisteredTypeOrANewUnknownOne)
{
    QFFileType* type = registered("test.path", { "qfte" });
    EXPECT_EQ(QFFileType::getFileTypeForPath(pathFor("/banks/Strings.QFTE")), type);
    EXPECT_EQ(QFFileType::getRegisteredFileTypeForPath(pathFor("/banks/Strings.qfte-x")), nullptr);

    QFFileType* none = QFFileType::getFileTypeForPath(pathFor("/banks/README"));
    EXPECT_EQ(none->getName(), nullptr);
    EXPECT_EQ(utf8(none->getTitle()), "Unknown");
    EXPECT_EQ(none->getExtensions()->getCount(), 0);
    QFFileType* one = QFFileType::getFileTypeForPath(pathFor("/banks/a.qftunknown1"));
    QFFileType* other = QFFileType::getFileTypeForPath(pathFor("/banks/b.qftunknown2"));
    EXPECT_EQ(strings(one->getExtensions()), (std::vector<std::string> { "qftunknown1" }));
    EXPECT_FALSE(one->isEqual(other));

    QFFilePath* empty = QFAutorelease(QFNew<QFFilePath>());
    // An empty path has no registered type, and asking it for a type of any kind raises an
    // assertion.
    EXPECT_EQ(QFFileType::getRegisteredFileTypeForPath(empty), nullptr);
    EXPECT_EQ(raisedExceptionName([&] { QFFileType::getFileTypeForPath(empty); }), "QFAssertionException");
}

TEST(QFFileType, ListsOfTypesOrExtensionsBecomeListsOfTypes)
{
    QFFileType* byExtension = registered("test.list.ext", { "qftf" });
    QFFileType* byCode = registered("test.list.code", { "qftg" }, { "QFTG" });
    QFFileType* given = makeType("test.list.given", { "qfth" });

    QFList* onlyTypes = QFList::createWithObjects(given, byCode);
    // A list that holds only types comes back as the same list object, and a null list gives null.
    EXPECT_EQ(QFFileType::getFileTypesForTypesOrExtensions(onlyTypes), onlyTypes);
    EXPECT_EQ(QFFileType::getFileTypesForTypesOrExtensions(nullptr), nullptr);

    QFList* mixed = QFList::createWithObjects(given, QFSTR(""));
    // The result is a new list. The empty string adds no entry, so only the given type remains.
    QFList* types = QFFileType::getFileTypesForTypesOrExtensions(mixed);
    ASSERT_NE(types, mixed);
    ASSERT_EQ(types->getCount(), 1);
    EXPECT_EQ(types->getObjectAtIndex(0), given);

    // Each string becomes a registered type: "QFTG" matches byCode, whose extension and code both
    // match it. The unregistered "qftnone" becomes an "Unknown" type carrying that extension.
    types = QFFileType::getFileTypesForTypesOrExtensions(QFList::createWithObjects(QFSTR("qftf"), QFSTR("QFTG"), QFSTR("qftnone")));
    ASSERT_EQ(types->getCount(), 3);
    EXPECT_EQ(types->getObjectAtIndex(0), byExtension);
    EXPECT_EQ(types->getObjectAtIndex(1), byCode);
    auto* unknown = static_cast<QFFileType*>(types->getObjectAtIndex(2));
    EXPECT_EQ(utf8(unknown->getTitle()), "Unknown");
    EXPECT_EQ(strings(unknown->getExtensions()), (std::vector<std::string> { "qftnone" }));
}

TEST(QFFileType, ExtensionsOfTypesAreListedOnceAndTakenOffNames)
{
    QFFileType* wave = makeType("test.wave", { "wav", "wave" });
    QFFileType* aiff = makeType("test.aiff", { "aif", "wav" });
    // Extensions are merged in first-seen order, so the shared "wav" appears only once.
    EXPECT_EQ(strings(QFFileType::getExtensionsForFileTypes(QFList::createWithObjects(wave, aiff))),
        (std::vector<std::string> { "wav", "wave", "aif" }));

    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        { "take.wav", "take" },
        { "take.WAVE", "take" },
        { "take.mid", "take" },
        { "take.txt", "take.txt" },
        { "take", "take" },
    };
    // The list mixes a type with a bare extension string. An extension from either is stripped,
    // whatever its case ("take.WAVE"). Names with other extensions ("take.txt") or with none come
    // back unchanged.
    QFList* listed = QFList::createWithObjects(wave, QFSTR("mid"));
    for (const Case& c : cases)
        EXPECT_EQ(utf8(QFFileType::getNameByDeletingExtensionOfTypes(text(c.name), listed)), c.expected) << c.name;
}

// ---------------------------------------------------------------------------------------
// What paths answer about types, on disk and inside an archive alike

TEST(QFFilePathFileTypes, ThePathOfANameForATypeCarriesOneOfItsExtensions)
{
    // A name that already ends in one of the type's extensions keeps it in its own case
    // ("song.MIDI"). Any other name gets the default "mid" appended, even after another extension:
    // "song.txt" becomes "song.txt.mid". A null type leaves the name as given.
    QFFileType* midi = makeType("test.midi", { "midi", "mid" });
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        { "song", "/music/song.mid" },
        { "song.MIDI", "/music/song.MIDI" },
        { "song.mid", "/music/song.mid" },
        { "song.txt", "/music/song.txt.mid" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(pathFor("/music")->getPathToFileWithNameForFileType(text(c.name), midi)), c.expected) << c.name;
    EXPECT_EQ(utf8(pathFor("/music")->getPathToFileWithNameForFileType(QFSTR("song"), nullptr)), "/music/song");
}

TEST(QFFilePathFileTypes, TheTypeOfAPathCanBeAskedForByName)
{
    QFFileType* type = registered("test.byname", { "qfti" });
    QFFilePath* path = pathFor("/x/y.qfti");
    EXPECT_EQ(path->getFileType(), type);
    // getFileType can also be reached by name through QFMethodInvocation, with "@" as its
    // signature, and it returns the same object as the direct call.
    EXPECT_EQ(reinterpret_cast<QFFileType*>(QFMethodInvocation::createWithTarget(path, "getFileType", "@", nullptr)->invoke()), type);
}

// Writes the same six files into "a" on disk and under "/a" in the archive "bank.fena". Each file
// holds its own relative name as content. The set includes a nested folder, an extensionless
// "take", a mixed-case extension and a ".wav" file.
class QFFilePathFileTypesTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "a/take.qftj", "a/Loop.QFTJ", "a/take", "a/take.wav", "a/deep/inner.qftj", "a/zz.qftj" })
            files.push_back(name);
        // Creating "a/deep" must come first, because the writes below put files in both "a" and
        // "a/deep".
        QFFilePath::createDirectoriesForString(text(folder / "a/deep"));
        for (const std::string& name : files)
            writeWholeFile(folder / name, name);
        archivePath = pathFor(folder / "bank.fena");
        archive = QFAutorelease(QFNew<QFFileArchive>());
        // The archive has to be open for writing before files can be written through its paths.
        archive->openForWritingWithFilePath(archivePath);
        for (const std::string& name : files)
            QFData::createWithBytes(name.data(), int32_t(name.size()))->writeToFile(archive->getFilePathForPosixPath(text("/" + name)));
    }

    QFScratchFolder folder;
    std::vector<std::string> files;
    QFFilePath* archivePath = nullptr;
    QFFileArchive* archive = nullptr;
};

// Names match case-sensitively ("loop" does not find "Loop.QFTJ"), but the type's extension does
// not depend on case. A name that already carries the extension is accepted, and a null type looks
// for the name exactly. Only files directly in the folder count, not subfolders or their contents.
// Each case runs against the disk folder and the archive folder alike.
TEST_F(QFFilePathFileTypesTest, AFileIsFoundByNameAndTypeWithoutRegardToTheTypesCase)
{
    struct Case {
        const char* name;
        const char* type; // null: none
        const char* expected;
    };
    const Case cases[] = {
        { "take", "qftj", "take.qftj" },
        { "take", "QFTJ", "take.qftj" },
        { "Loop", "qftj", "Loop.QFTJ" },
        { "loop", "qftj", "<null>" },   // names keep their case
        { "take.qftj", "qftj", "take.qftj" },
        { "take", nullptr, "take" },
        { "take", "aiff", "<null>" },
        { "inner", "qftj", "<null>" }, // only this folder
        { "deep", nullptr, "<null>" },  // files only
    };
    QFFilePath* folders[] = { pathFor(folder / "a"), archive->getFilePathForPosixPath(QFSTR("/a")) };
    for (QFFilePath* where : folders) {
        for (const Case& c : cases) {
            QFFilePath* found = where->findFileWithNameAndType(text(c.name), c.type ? text(c.type) : nullptr);
            EXPECT_EQ(found ? utf8(found->getLastPathComponent()) : "<null>", c.expected) << c.name << " in " << utf8(where);
        }
    }
    // A folder that does not exist in the archive gives null rather than raising.
    EXPECT_EQ(archive->getFilePathForPosixPath(QFSTR("/missing"))->findFileWithNameAndType(QFSTR("take"), nullptr), nullptr);
}

// On disk the search includes "inner.qftj" from "a/deep". The archive list has only the direct
// entries of "/a", in the order they were written. A plain file path, or an archive folder that
// does not exist, gives an empty list rather than null.
TEST_F(QFFilePathFileTypesTest, FilesOfATypeAreFoundBelowADiskFolderAndInAnArchiveFolder)
{
    QFFileType* type = registered("test.find", { "qftj" });
    EXPECT_EQ(lastComponents(pathFor(folder / "a")->findFilesOfType(type)),
        (std::vector<std::string> { "inner.qftj", "Loop.QFTJ", "take.qftj", "zz.qftj" }));
    EXPECT_EQ(lastComponents(archive->getFilePathForPosixPath(QFSTR("/a"))->findFilesOfType(type)),
        (std::vector<std::string> { "take.qftj", "Loop.QFTJ", "zz.qftj" }));
    EXPECT_EQ(pathFor(folder / "a/take")->findFilesOfType(type)->getCount(), 0);
    EXPECT_EQ(archive->getFilePathForPosixPath(QFSTR("/none"))->findFilesOfType(type)->getCount(), 0);
}

} // namespace FENNIC_TEST_UNIT
