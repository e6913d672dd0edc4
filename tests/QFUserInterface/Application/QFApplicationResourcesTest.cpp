// The application's resources: the folder that ships beside the plug-in, and the look-up of a
// resource by name through the extra, language and plain resource folders.
#include "Graphics/QFGraphicsTestSupport.h"
#include "QFUserInterfaceTestSupport.h"

#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Graphics/QFImageFileTypes.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Turns a C literal into the QFString that the resource and image calls take.
QFString* text(const char* value)
{
    return QFString::createWithCString(value);
}

// Reads the whole file as raw bytes so that a copy and its source compare byte for byte; a file
// that cannot be opened reads as an empty string.
std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Walks every regular file under the repository's resources folder and checks for an identical
// copy at the same relative path under the build's vst/Resources folder. It then points the
// application at that copy and loads images and the locale list from it.
TEST(QFApplicationShippedResources, ThePlugInsBuildFolderHoldsEveryResourceAndTheImagesLoadFromIt)
{
    const std::filesystem::path source = std::filesystem::path(sourceFolderOf(__FILE__)) / "../../../resources";
    const std::filesystem::path shipped = std::filesystem::path(graphicsTestBuildFolder()) / "vst" / "Resources";
    int32_t files = 0;
    // The walk is recursive, and directories are skipped, so only files are counted and compared.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file())
            continue;
        files++;
        // A file at a/b.png under the source folder is expected at a/b.png under the shipped
        // folder.
        const std::filesystem::path copy = shipped / std::filesystem::relative(entry.path(), source);
        SCOPED_TRACE(copy.string());
        // The test stops at the first missing copy, since a missing file would otherwise read as
        // an empty string in the comparison below.
        ASSERT_TRUE(std::filesystem::is_regular_file(copy));
        EXPECT_EQ(contentOf(copy), contentOf(entry.path()));
    }
    // The lower bound catches a walk over an empty or wrong folder, where the loop above would
    // pass without checking anything.
    EXPECT_GE(files, 14) << "the standard images, bitmap 13, MetalBG and the locale list";

    // The resource folder is a static setting, so it must be reset at the end, or later tests
    // would look up resources here.
    QFApplication::setResourceDirectory(QFFilePath::createWithPosixPath(text(shipped.c_str())));
    for (int32_t number : { 1, 2, 13, 150, 151, 152, 153, 154, 160, 163, 164, 500 }) {
        SCOPED_TRACE(number);
        EXPECT_NE(QFImage::getStandardImageWithId(number), nullptr);
    }
    EXPECT_NE(QFImage::getImageNamed(text("MetalBG")), nullptr);
    // With no list of types, the name has to carry its own extension.
    QFFilePath* locales = QFApplication::findResource(text("Locales.xml"), nullptr);
    ASSERT_TRUE(locales);
    EXPECT_TRUE(locales->getLastPathComponent()->isEqual(text("Locales.xml")));
    // Both the static folder and the image caches are cleared, so later tests load nothing from
    // this folder.
    QFApplication::setResourceDirectory(nullptr);
    QFImage::releaseCaches();
}

// A resource tree: plain files, language folders for German and English, and two extra
// folders (a document's folder and the language folder inside it).
class QFResourceLookUp : public testing::Test {
protected:
    // Each file holds its own relative path as its content, and its folders are created first. The
    // plain resource folder is set for the whole test.
    void SetUp() override
    {
        for (const char* file : { "Resources/Play.png", "Resources/Stop.png", "Resources/Help.txt", "Resources/German.lproj/Play.png",
                 "Resources/German.lproj/Intro.png", "Resources/English.lproj/Play.png", "Resources/English.lproj/Help.txt",
                 "Resources/English.lproj/Intro.png", "Document/Stop.png",
                 "Document/German.lproj/Stop.png" }) {
            std::filesystem::create_directories((_root / file).parent_path());
            std::ofstream(_root / file) << file;
        }
        QFApplication::setResourceDirectory(path("Resources"));
    }
    void TearDown() override
    {
        // The static folder is reset before the tree it points into is deleted.
        QFApplication::setResourceDirectory(nullptr);
        std::filesystem::remove_all(_root);
    }

    // Builds an absolute QFFilePath for a path inside the temporary tree.
    QFFilePath* path(const char* relative) { return QFFilePath::createWithPosixPath(text((_root / relative).c_str())); }
    /** The found file relative to the tree, or "" for none. */
    std::string found(QFFilePath* file)
    {
        return file ? std::filesystem::relative(file->getPosixPath()->getCString(), _root).string() : "";
    }

    // The process id keeps separate test processes from sharing one tree.
    std::filesystem::path _root = std::filesystem::temp_directory_path() / ("fennic-lookup-" + std::to_string(getpid()));
};

TEST_F(QFResourceLookUp, ExtraFoldersComeFirstInTheOrderAddedAndLeaveAgain)
{
    // Making the test application registers it as the current one, which the next line checks; the
    // extra folders are held by this instance.
    QFTestApplication* application = QFNew<QFTestApplication>();
    ASSERT_EQ(QFApplication::getApplication(), application);
    QFList* images = QFList::createWithObjects(text("png"));
    EXPECT_EQ(found(QFApplication::findResource(text("Stop"), images)), "Resources/Stop.png");
    // The language folder is added before its parent, and the null entry adds nothing, which
    // leaves two folders.
    application->addResourceDirectory(path("Document/German.lproj"));
    application->addResourceDirectory(path("Document"));
    application->addResourceDirectory(nullptr);
    EXPECT_EQ(application->getExtraResourceDirectories()->getCount(), 2);
    // Both extra folders hold Stop.png, and the one added first is searched first.
    EXPECT_EQ(found(QFApplication::findResource(text("Stop"), images)), "Document/German.lproj/Stop.png");
    // A name that already carries its extension still finds the same file when the matching type
    // is given.
    EXPECT_EQ(found(application->findResourceWithNameAndType(text("Stop.png"), text("png"))), "Document/German.lproj/Stop.png");
    // Play.png is in no extra folder, so the look-up falls through to the plain folder; with no
    // type given, any type matches.
    EXPECT_EQ(found(application->findResourceWithNameAndType(text("Play"), nullptr)), "Resources/Play.png");
    // Removal matches by path: a new QFFilePath object for the same folder takes it out.
    application->removeResourceDirectory(path("Document/German.lproj"));
    EXPECT_EQ(found(QFApplication::findResource(text("Stop"), images)), "Document/Stop.png");
    application->removeResourceDirectory(path("Document"));
    application->removeResourceDirectory(path("Document")); // not there: nothing changes
    application->removeResourceDirectory(nullptr);
    EXPECT_EQ(application->getExtraResourceDirectories()->getCount(), 0);
    // With both extra folders gone, the look-up is back to the plain folder.
    EXPECT_EQ(found(QFApplication::findResource(text("Stop"), images)), "Resources/Stop.png");
    QFRelease(application);
}

// The language folder is <language>.lproj inside the resource folder, and it is returned even when
// it does not exist, as for Swedish. An empty name, or a name with a slash or "..", gives no
// folder.
TEST_F(QFResourceLookUp, LanguageFoldersAreNamedAfterTheLanguageAndRefuseOtherPaths)
{
    QFTestApplication* application = QFNew<QFTestApplication>();
    struct Case {
        const char* language;
        const char* folder; // relative to the tree, "" for none
    };
    const Case cases[] = {
        { "German", "Resources/German.lproj" }, { "Swedish", "Resources/Swedish.lproj" }, { "", "" },
        { "../Evil", "" }, { "a/b", "" }, { "..", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // found turns a null result into "", so the "" rows expect null.
        EXPECT_EQ(found(application->getLocalizedResourceDirectory(text(c.language))), c.folder);
    }
    EXPECT_EQ(application->getLocalizedResourceDirectory(nullptr), nullptr);
    QFRelease(application);
}

} // namespace

namespace {

// The same tree as QFResourceLookUp, under a fixture of its own.
class QFResourceLanguagesInOwnProcess : public QFResourceLookUp {
};

TEST_F(QFResourceLanguagesInOwnProcess, TheCurrentLanguageWinsOverTheDefaultLanguageAndThePlainFolder)
{
    // English is made first and stays the default locale; German is kept so it can be made the
    // current one.
    QFMakeLocale("English", {});
    QFLocale* german = QFMakeLocale("German", {});
    struct Case {
        bool german; // the current locale; English is the default one
        bool application;
        const char* name;
        const char* types; // an extension, or null for any type
        const char* file;
    };
    // Order of the look-up: the current language's folder, then the default language's folder,
    // then the plain folder. Help has no German copy, so German finds English/Help.txt; Stop is in
    // no language folder, so it comes from the plain folder.
    const Case cases[] = {
        { true, false, "Play", "png", "Resources/German.lproj/Play.png" },
        { true, true, "Play", "png", "Resources/German.lproj/Play.png" },
        { true, true, "Help", nullptr, "Resources/English.lproj/Help.txt" }, // the default language's
        { true, false, "Stop", "png", "Resources/Stop.png" },
        { false, true, "Play", "png", "Resources/English.lproj/Play.png" },
        { false, false, "Intro", "png", "Resources/English.lproj/Intro.png" },
        { false, true, "Help", "png", "" }, // a text file is no picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.german ? " German" : " English") + (c.application ? " application" : ""));
        QFLocale::setCurrentLocale(c.german ? german : QFLocale::getDefaultLocale());
        // Half of the rows run without any application, which shows that the look-up works without
        // one.
        QFTestApplication* application = c.application ? QFNew<QFTestApplication>() : nullptr;
        QFList* types = c.types ? QFList::createWithObjects(text(c.types)) : nullptr;
        EXPECT_EQ(found(QFApplication::findResource(text(c.name), types)), c.file);
        QFRelease(application);
    }
    // Images load through the same look-up.
    QFLocale::setCurrentLocale(german);
    std::filesystem::remove(_root / "Resources/German.lproj/Play.png");
    const std::filesystem::path source = std::filesystem::path(sourceFolderOf(__FILE__)) / "../../../resources/Play.png";
    std::filesystem::copy_file(source, _root / "Resources/German.lproj/Play.png");
    QFImage* play = QFImage::getImageNamed(text("Play"));
    ASSERT_TRUE(play);
    EXPECT_GT(play->getSize().width, 0.0f);
    // The cached image came from the temporary tree, so the caches are released before TearDown
    // deletes it.
    QFImage::releaseCaches();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
