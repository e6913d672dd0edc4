// Where the resources are (the folder beside the module, else the archive beside it), and the
// files of some types collected from a resource tree on disk or inside an archive.
#include "QFUserInterfaceTestSupport.h"

#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFResourceLocation.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Graphics/QFImageFileTypes.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** A fresh folder for one test, removed with everything in it afterwards. */
class QFLocationScratch {
public:
    QFLocationScratch()
    {
        static int32_t made = 0;
        _path = (std::filesystem::temp_directory_path() / ("fennic-location-" + std::to_string(getpid()) + "-" + std::to_string(++made))).string();
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~QFLocationScratch() { std::filesystem::remove_all(_path); }
    QFLocationScratch(const QFLocationScratch&) = delete;
    QFLocationScratch& operator=(const QFLocationScratch&) = delete;

    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

QFString* locationText(const std::string& value)
{
    return QFString::createWithCString(value.c_str());
}

QFFilePath* locationPath(const std::string& value)
{
    return QFFilePath::createWithPosixPath(locationText(value));
}

std::string locationFileContent(const std::string& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// A resource tree, each file holding its own relative path, in listing order: plain files,
// a sub-folder with a language folder of its own, and two language folders.
const char* const kLocationTree[] = {
    "English.lproj/Help.txt", "English.lproj/Intro.png", "English.lproj/Play.png", "German.lproj/Play.png",
    "Help.txt", "Play.png", "Stop.png", "Sub/Deep.png", "Sub/German.lproj/Deep.png", "Sub/Play.png",
};

void writeLocationTree(const std::string& root)
{
    for (const char* file : kLocationTree) {
        const std::filesystem::path path = std::filesystem::path(root) / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << file;
    }
}

/** Writes the files (relative path, content) into a packed archive at the path. */
void writeLocationArchive(const QFLocationScratch& scratch, const std::string& target, const std::vector<std::pair<std::string, std::string>>& files)
{
    std::filesystem::remove(scratch / "editable.rrr");
    QFFileArchive* archive = QFAutorelease(QFNew<QFFileArchive>());
    archive->openForWritingWithFilePath(locationPath(scratch / "editable.rrr"));
    for (const auto& [name, content] : files) {
        QFFile* file = archive->getFilePathForPosixPath(locationText("/" + name))->createFileForWriting();
        ASSERT_TRUE(file);
        file->writeData(QFData::createWithBytes(content.data(), int32_t(content.size())));
        ASSERT_TRUE(file->close());
    }
    ASSERT_TRUE(archive->writeCompactedToFilePath(locationPath(target)));
    archive->close();
}

std::vector<std::pair<std::string, std::string>> locationTreeFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* file : kLocationTree)
        files.emplace_back(file, file);
    return files;
}

/** Each collected name with the content of its file. */
std::map<std::string, std::string> collectedContents(QFDictionary* files)
{
    std::map<std::string, std::string> contents;
    QFList* keys = files->getKeys();
    for (int32_t i = 0; i < keys->getCount(); i++) {
        auto* key = static_cast<QFString*>(keys->getObjectAtIndex(i));
        QFData* data = QFData::createWithContentsOfFile(static_cast<QFFilePath*>(files->getObjectForKey(key)));
        contents[key->getCString()] = data ? std::string(static_cast<const char*>(data->bytes()), size_t(data->getLength())) : "?";
    }
    return contents;
}

using QFCollected = std::map<std::string, std::string>;

TEST(QFResourceCollection, LanguageFilesWinInLanguageOrderOverPlainFilesOnDiskAndInAnArchive)
{
    QFLocationScratch scratch;
    writeLocationTree(scratch / "Resources");
    writeLocationArchive(scratch, scratch / "Resources.rrr", locationTreeFiles());
    QFFileArchive* archive = QFFileArchive::createWithFilePath(locationPath(scratch / "Resources.rrr"));
    ASSERT_TRUE(archive);

    QFList* german = QFList::createWithObjects(locationText("German"), locationText("English"));
    QFList* english = QFList::createWithObjects(locationText("English"), locationText("German"));
    QFList* hostile = QFList::createWithObjects(locationText(".."), locationText("../German"), locationText("Sub/German"));
    struct Case {
        const char* label;
        QFList* types;
        QFList* languages;
        QFCollected files;
    };
    const Case cases[] = {
        { "German first", QFImageFileTypes(), german,
            { { "Deep", "Sub/German.lproj/Deep.png" }, { "Intro", "English.lproj/Intro.png" }, { "Play", "German.lproj/Play.png" },
                { "Stop", "Stop.png" } } },
        // The sub-folder is collected with the same languages.
        { "English first", QFList::createWithObjects(locationText("png")), english,
            { { "Deep", "Sub/German.lproj/Deep.png" }, { "Intro", "English.lproj/Intro.png" }, { "Play", "English.lproj/Play.png" },
                { "Stop", "Stop.png" } } },
        // Without languages the language folders are left out, and the sub-folder's file,
        // listed later, replaces the plain one.
        { "no languages", QFImageFileTypes(), nullptr, { { "Deep", "Sub/Deep.png" }, { "Play", "Sub/Play.png" }, { "Stop", "Stop.png" } } },
        { "names that leave the tree", QFImageFileTypes(), hostile,
            { { "Deep", "Sub/Deep.png" }, { "Play", "Sub/Play.png" }, { "Stop", "Stop.png" } } },
        { "text files", QFList::createWithObjects(locationText("txt")), german, { { "Help", "English.lproj/Help.txt" } } },
        { "no types", nullptr, german, {} },
    };
    for (QFFilePath* folder : { locationPath(scratch / "Resources"), static_cast<QFFilePath*>(archive->getRootPath()) }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " in " + folder->getPosixPath()->getCString());
            EXPECT_EQ(collectedContents(QFResourceLocation::collectResourceFiles(c.types, folder, c.languages)), c.files);
        }
    }
    EXPECT_EQ(QFResourceLocation::collectResourceFiles(QFImageFileTypes(), nullptr, german)->getKeys()->getCount(), 0);
    EXPECT_EQ(QFResourceLocation::collectResourceFiles(QFImageFileTypes(), locationPath(scratch / "Missing"), german)->getKeys()->getCount(), 0);
}

TEST(QFResourceCollection, ALoopingLinkOrEndlessNestingEndsTheWalkWithWhatWasFound)
{
    QFLocationScratch scratch;
    const std::filesystem::path resources = scratch / "Resources";
    std::filesystem::create_directories(resources);
    std::ofstream(resources / "Play.png") << "play";
    std::filesystem::create_directory_symlink(resources, resources / "Again");
    std::filesystem::path deep = resources;
    for (int32_t level = 1; level <= 20; level++) {
        deep /= "Nest";
        std::filesystem::create_directories(deep);
        std::ofstream(deep / "Level.png") << level;
    }
    std::ofstream(deep / "Bottom.png") << "bottom";

    QFDictionary* files = nullptr;
    const std::string log = capturedLog([&] { files = QFResourceLocation::collectResourceFiles(QFImageFileTypes(), locationPath(resources), nullptr); });
    EXPECT_NE(log.find("nests too deep or holds too many folders"), std::string::npos) << log;
    const QFCollected contents = collectedContents(files);
    EXPECT_EQ(contents.count("Bottom"), 0u);
    EXPECT_EQ(contents.at("Play"), "play");
    EXPECT_EQ(contents.at("Level"), "16") << "sixteen folders below the top, no more";
}

class QFResourceLocationBesideModule : public testing::Test {
protected:
    QFResourceLocation* location() { return QFResourceLocation::createWithModuleFolder(locationPath(_module.path())); }
    std::string relative(QFFilePath* path)
    {
        return path ? std::filesystem::relative(path->getPosixPath()->getCString(), _module.path()).string() : "";
    }

    QFLocationScratch _module;
};

TEST_F(QFResourceLocationBesideModule, TheFolderWinsOverTheArchiveWhichIsOpenedOnceAndThenServesImages)
{
    // Neither: the missing folder, which look-ups find empty.
    QFResourceLocation* nothing = location();
    // With neither a Resources folder nor an archive beside the module, the location still answers
    // the Resources folder path, so look-ups there simply find nothing.
    EXPECT_EQ(relative(nothing->getResourceDirectory()), "Resources");
    EXPECT_EQ(nothing->getArchive(), nullptr);
    // A null module folder gives no resource directory at all, rather than a relative Resources
    // path.
    EXPECT_EQ(QFResourceLocation::createWithModuleFolder(nullptr)->getResourceDirectory(), nullptr);

    // Both: the folder, and the archive stays closed.
    writeLocationTree(_module / "Resources");
    writeLocationArchive(_module, _module / "Resources.rrr", { { "Logo.png", "x" } });
    QFResourceLocation* both = location();
    EXPECT_EQ(relative(both->getResourceDirectory()), "Resources");
    EXPECT_EQ(both->getArchive(), nullptr);

    // The archive alone: its root, opened once.
    std::filesystem::remove_all(_module / "Resources");
    // A 2 × 1 image with two distinct pixels, written as PNG, whose bytes become Logo.png inside
    // the archive; pixel (1, 0) is read back after loading to show the real file was decoded.
    QFPlatformSurface surface = QFPlatformSurface::create(2, 1, QFPlatformPixelFormat::argb32);
    surface.setPixel(0, 0, 0xFF112233);
    surface.setPixel(1, 0, 0xFF445566);
    ASSERT_TRUE(surface.writePNG(_module / "logo.png"));
    writeLocationArchive(_module, _module / "Resources.rrr", { { "Logo.png", locationFileContent(_module / "logo.png") }, { "German.lproj/Stop.png", "s" } });
    QFResourceLocation* archived = location();
    QFFilePath* root = archived->getResourceDirectory();
    // The archive's root comes back as an archive file path whose POSIX form is "/", not as a disk
    // path.
    ASSERT_TRUE(dynamic_cast<QFFileArchiveFilePath*>(root));
    EXPECT_STREQ(root->getPosixPath()->getCString(), "/");
    QFFileArchive* archive = archived->getArchive();
    ASSERT_TRUE(archive);
    // Asking a second time gives the same root and the same archive object, which is what "opened
    // once" means here.
    EXPECT_EQ(archived->getResourceDirectory()->getPosixPath()->getLength(), 1);
    EXPECT_EQ(archived->getArchive(), archive) << "opened once";

    // Look-ups and images work inside the archive as in a folder.
    QFApplication::setResourceDirectory(root);
    QFFilePath* found = QFApplication::findResource(locationText("Logo"), QFImageFileTypes());
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->getPosixPath()->getCString(), "/Logo.png");
    QFImage* logo = QFImage::getImageNamed(locationText("Logo"));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->getSurface()->getPremultipliedPixel(1, 0), 0xFF445566u);
    EXPECT_STREQ(QFResourceLocation::getLocalizedFolder(root, locationText("German"))->getPosixPath()->getCString(), "/German.lproj");
    // Global state is reset, and the image cache emptied, so later tests in the process do not
    // find this archive or its cached logo.
    QFApplication::setResourceDirectory(nullptr);
    QFImage::releaseCaches();

    // A folder made later wins at once.
    std::filesystem::create_directories(_module / "Resources");
    EXPECT_EQ(relative(archived->getResourceDirectory()), "Resources");
}

// A file that starts like an archive but holds nothing more cannot be opened; the location logs
// this and falls back to the Resources folder path.
TEST_F(QFResourceLocationBesideModule, ADamagedArchiveLeavesTheMissingFolderForGood)
{
    std::ofstream(_module / "Resources.rrr") << "QFFA but nothing more";
    QFResourceLocation* damaged = location();
    const std::string log = capturedLog([&] { EXPECT_EQ(relative(damaged->getResourceDirectory()), "Resources"); });
    EXPECT_NE(log.find("Resources.rrr cannot be opened"), std::string::npos) << log;
    EXPECT_EQ(damaged->getArchive(), nullptr);

    // A valid archive written afterwards is not picked up by the same location, which does not try
    // again; only a new location opens it.
    writeLocationArchive(_module, _module / "Resources.rrr", { { "Logo.png", "x" } });
    EXPECT_EQ(relative(damaged->getResourceDirectory()), "Resources") << "tried once";
    EXPECT_EQ(damaged->getArchive(), nullptr);
    EXPECT_TRUE(dynamic_cast<QFFileArchiveFilePath*>(location()->getResourceDirectory())) << "a new location opens it";
}

// Badge.dat holds PNG bytes under an extension that is not an image type, so the look-up among
// image types fails and the logged fallback loads it anyway.
TEST_F(QFResourceLocationBesideModule, AnImageFoundOnlyAmongOtherTypesIsLoadedTheOldWay)
{
    std::filesystem::create_directories(_module / "Resources");
    QFPlatformSurface surface = QFPlatformSurface::create(1, 1, QFPlatformPixelFormat::argb32);
    surface.setPixel(0, 0, 0xFF0000FF);
    ASSERT_TRUE(surface.writePNG(_module / "Resources/Badge.dat"));
    QFApplication::setResourceDirectory(locationPath(_module / "Resources"));
    QFImage* badge = nullptr;
    const std::string log = capturedLog([&] { badge = QFImage::getImageNamed(locationText("Badge")); });
    EXPECT_NE(log.find("QFImage::initWithResourceNamed() asking the application failed. Trying the old way."), std::string::npos) << log;
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->getSurface()->getPremultipliedPixel(0, 0), 0xFF0000FFu);
    // Asking again gives the very same image object, so the fallback result is cached like any
    // other.
    EXPECT_EQ(QFImage::getImageNamed(locationText("Badge")), badge);
    QFApplication::setResourceDirectory(nullptr);
    QFImage::releaseCaches();
}

} // namespace

namespace {

// An empty fixture whose name marks these tests as run each in a process of its own, since they
// change the current locale and the application's resource directory.
class QFResourceCollectionInOwnProcess : public testing::Test {
};

TEST_F(QFResourceCollectionInOwnProcess, TheApplicationsResourcesOfTypesFollowTheCurrentThenTheDefaultLanguage)
{
    QFLocationScratch scratch;
    writeLocationTree(scratch / "Resources");
    QFApplication::setResourceDirectory(locationPath(scratch / "Resources"));
    // Both locales are made; only the German one is kept, because the English case uses the
    // default locale instead.
    QFMakeLocale("English", {});
    QFLocale* german = QFMakeLocale("German", {});
    QFTestApplication* application = QFNew<QFTestApplication>();
    struct Case {
        bool german;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        { true, { "English.lproj/Intro.png", "German.lproj/Play.png", "Stop.png", "Sub/German.lproj/Deep.png" } },
        { false, { "English.lproj/Intro.png", "English.lproj/Play.png", "Stop.png", "Sub/Deep.png" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.german);
        // German first gives German copies where they exist; the default locale gives the English
        // and plain copies, as the expected lists show.
        QFLocale::setCurrentLocale(c.german ? german : QFLocale::getDefaultLocale());
        QFList* resources = application->getResourcesOfTypes(QFList::createWithObjects(locationText("png")));
        std::vector<std::string> files;
        for (int32_t i = 0; i < resources->getCount(); i++) {
            QFString* posix = static_cast<QFFilePath*>(resources->getObjectAtIndex(i))->getPosixPath();
            // Paths are made relative to the Resources folder so they can be compared with the
            // tree's own names.
            files.push_back(std::filesystem::relative(posix->getCString(), scratch / "Resources").string());
        }
        // Sorted because the order getResourcesOfTypes answers in is not part of what is checked.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
    }
    // The application is released and the resource directory cleared so nothing leaks into the
    // rest of the process.
    QFRelease(application);
    QFApplication::setResourceDirectory(nullptr);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
