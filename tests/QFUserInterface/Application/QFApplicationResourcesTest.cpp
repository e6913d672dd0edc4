// The application's resources: the folder that ships beside the plug-in, and the look-up of a
// resource by name through the extra, language and plain resource folders.
#include "Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Graphics/QFImageFileTypes.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

QFString* text(const char* value)
{
    return QFString::createWithCString(value);
}

std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

TEST(QFApplicationShippedResources, ThePlugInsBuildFolderHoldsEveryResourceAndTheImagesLoadFromIt)
{
    const std::filesystem::path source = std::filesystem::path(sourceFolderOf(__FILE__)) / "../../../resources";
    const std::filesystem::path shipped = std::filesystem::path(graphicsTestBuildFolder()) / "vst" / "Resources";
    int32_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file())
            continue;
        files++;
        const std::filesystem::path copy = shipped / std::filesystem::relative(entry.path(), source);
        SCOPED_TRACE(copy.string());
        ASSERT_TRUE(std::filesystem::is_regular_file(copy));
        EXPECT_EQ(contentOf(copy), contentOf(entry.path()));
    }
    EXPECT_GE(files, 14) << "the standard images, bitmap 13, MetalBG and the locale list";

    QFApplication::setResourceDirectory(QFFilePath::createWithPosixPath(text(shipped.c_str())));
    for (int32_t number : { 1, 2, 13, 150, 151, 152, 153, 154, 160, 163, 164, 500 }) {
        SCOPED_TRACE(number);
        EXPECT_NE(QFImage::getStandardImageWithId(number), nullptr);
    }
    EXPECT_NE(QFImage::getImageNamed(text("MetalBG")), nullptr);
    QFFilePath* locales = QFApplication::findResource(text("Locales.xml"), nullptr);
    ASSERT_TRUE(locales);
    EXPECT_TRUE(locales->getLastPathComponent()->isEqual(text("Locales.xml")));
    QFApplication::setResourceDirectory(nullptr);
    QFImage::releaseCaches();
}

} // namespace
