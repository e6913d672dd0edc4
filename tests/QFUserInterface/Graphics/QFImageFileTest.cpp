// Image files by type: the eight file types, and files of each kind read through QFImage
// against the independent decoder of Python's imaging library.
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Graphics/QFImageFileTypes.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Wraps a POSIX path string in a QFFilePath; the tests use it both for paths that never touch the
// disk and for real files written to a temporary folder.
QFFilePath* pathOf(const std::string& text)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(text.c_str()));
}

// QFImageFileTypes must answer the same list object on every call, holding eight types in a fixed
// order, each with the name, title, extensions and HFS codes listed below.
TEST(QFImageFileTypes, EightTypesInTheirOrderMadeOnce)
{
    struct Case {
        const char* name;
        const char* title;
        const char* extensions;
        const char* codes;
    };
    const Case cases[] = {
        { "global.image.tiff", "TIFF (Tagged Image File Format)", "tif tiff", "TIFF tiff" },
        { "global.image.png", "PNG (Portable Network Graphic)", "png", "" },
        { "global.image.gif", "GIF (Graphics Interchange Format)", "gif", "" },
        { "global.image.bmp", "BMP (Windows Bitmap)", "bmp", "" },
        { "global.image.jpeg", "JPEG", "jpg jpe jpeg", "JPEG" },
        { "global.image.qbf", "QBF (Quintara Bitmap Format)", "qbf", "" },
        { "global.image.ico", "ICO (Windows Icon)", "ico", "" },
        { "global.image.tga", "TGA (Targa)", "tga", "" },
    };
    QFList* types = QFImageFileTypes();
    ASSERT_EQ(types->getCount(), 8);
    EXPECT_EQ(QFImageFileTypes(), types);
    // Joins the list's strings with single spaces, so an empty list gives "" and rows without
    // codes compare against the empty string.
    const auto joined = [](QFList* list) {
        std::string text;
        for (int32_t i = 0; i < list->getCount(); i++)
            text += (i ? " " : "") + std::string(static_cast<QFString*>(list->getObjectAtIndex(i))->getCString());
        return text;
    };
    for (int32_t i = 0; i < 8; i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto* type = static_cast<QFFileType*>(types->getObjectAtIndex(i));
        EXPECT_STREQ(type->getName()->getCString(), c.name);
        EXPECT_STREQ(type->getTitle()->getCString(), c.title);
        EXPECT_EQ(joined(type->getExtensions()), c.extensions);
        EXPECT_EQ(joined(type->getHFSTypes()), c.codes);
    }
    // Each single-type getter returns one shared object, and the JPEG getter's object is the very
    // fifth entry of the list.
    EXPECT_EQ(QFQBFFileType(), QFQBFFileType());
    EXPECT_EQ(QFJPEGFileType(), types->getObjectAtIndex(4));
}

TEST(QFImageFileTypes, FilesAreImagesByTheirType)
{
    // Registers the image types first, since QFIsImageFile judges a path by the type its extension
    // belongs to; alternative extensions such as ".jpe" and ".tiff" count as well.
    QFRegisterImageFileTypes();
    struct Case {
        const char* path;
        bool image;
    };
    const Case cases[] = {
        { "/a/photo.jpe", true },
        { "/a/anim.gif", true },
        { "/a/skin.qbf", true },
        { "/a/scan.tiff", true },
        { "/a/icon.ico", true },
        { "/a/notes.txt", false },
        { "/a/noextension", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QFIsImageFile(pathOf(c.path)), c.image);
    }
    // A null path is answered with false.
    EXPECT_FALSE(QFIsImageFile(nullptr));
}

// Python draws one picture (opaque colours, a transparent and a half-transparent pixel where
// the format keeps alpha), saves it in each format, decodes each file again and prints the
// premultiplied pixels it decoded.
constexpr const char* kWriter = R"(
import sys, os
from PIL import Image
folder = sys.stdin.read().strip()
w, h = 5, 3
colors = [(255,0,0,255),(0,255,0,255),(0,0,255,255),(255,255,255,255),(0,0,0,255),
          (10,120,230,255),(200,100,50,255),(255,0,255,0),(255,0,0,128),(9,99,199,255),
          (128,128,128,255),(1,2,3,255),(250,240,230,255),(60,70,80,255),(0,128,0,255)]
img = Image.new('RGBA', (w, h))
img.putdata(colors)
def save(name, image, **kw):
    path = os.path.join(folder, name)
    image.save(path, **kw)
    return path
files = {
  'png': save('picture.png', img),
  'tga': save('picture.tga', img),
  'tiff': save('picture.tiff', img),
  'ico': save('picture.ico', img, sizes=[(w, h)]),
  'bmp': save('picture.bmp', img.convert('RGB')),
  'gif': save('picture.gif', img.convert('RGB').quantize(256, dither=Image.Dither.NONE)),
  'jpg': save('picture.jpg', img.convert('RGB'), quality=95, subsampling=0),
}
for kind, path in files.items():
    decoded = Image.open(path)
    decoded.load()
    decoded = decoded.convert('RGBA')
    values = []
    for r, g, b, a in decoded.getdata():
        p = lambda c: (c * a + 127) // 255
        values.append('%08x' % (a << 24 | p(r) << 16 | p(g) << 8 | p(b)))
    print(path, decoded.size[0], decoded.size[1], ' '.join(values))
)";

TEST(QFImageFile, EveryKindReadsAsTheIndependentDecoderReadsIt)
{
    // The process id in the folder name keeps concurrent test runs from sharing files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("fennic-images-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The script reads the folder from standard input and prints one line per file: its path,
    // width and height, then width × height premultiplied ARGB values in hex, row by row; a failed
    // import or save shows in the status and output.
    const QFPythonResult python = runPython(kWriter, folder.string());
    ASSERT_EQ(python.status, 0) << python.output;
    std::istringstream lines(python.output);
    std::string path;
    int32_t kinds = 0;
    int32_t width, height;
    // Reading token by token, each pass consumes one file's line: the three header fields here and
    // exactly width × height hex values in the nested loops below, so the next pass starts at the
    // next path.
    while (lines >> path >> width >> height) {
        SCOPED_TRACE(path);
        kinds++;
        const bool jpeg = path.ends_with(".jpg");
        QFImage* image = QFImage::createWithContentsOfFile(pathOf(path));
        ASSERT_TRUE(image);
        EXPECT_FALSE(image->isOffscreen());
        EXPECT_TRUE(image->isOpaque());
        ASSERT_EQ(image->getSize().width, float(width));
        ASSERT_EQ(image->getSize().height, float(height));
        for (int32_t y = 0; y < height; y++) {
            for (int32_t x = 0; x < width; x++) {
                std::string hex;
                lines >> hex;
                // Python rounded each channel as (c × a + 127) / 255 to match the premultiplied
                // form getPremultipliedPixel returns; the half-transparent red (255, 0, 0, 128)
                // gives (32640 + 127) / 255 = 128, expected as 0x80800000.
                const uint32_t expected = uint32_t(std::stoul(hex, nullptr, 16));
                const uint32_t actual = image->getSurface()->getPremultipliedPixel(x, y);
                // Compares the four 8-bit channels one by one so the tolerance applies per
                // channel: JPEG may differ by 2 between decoders, every other format must match
                // exactly.
                for (int32_t shift = 0; shift < 32; shift += 8) {
                    const int32_t difference = int32_t((expected >> shift) & 0xFF) - int32_t((actual >> shift) & 0xFF);
                    EXPECT_LE(std::abs(difference), jpeg ? 2 : 0) << x << "," << y << ": " << std::hex << actual << " against " << expected;
                }
            }
        }
    }
    // The script writes seven files (PNG, TGA, TIFF, ICO, BMP, GIF, JPEG); QBF is not among them
    // and is tested below.
    EXPECT_EQ(kinds, 7);
    std::filesystem::remove_all(folder);
}

TEST(QFImageFile, QBFFilesGoToOurReaderAndBadFilesGiveNoImage)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("fennic-qbf-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Writes the bytes verbatim in binary mode and returns the file's path for pathOf.
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    };
    // The explicit length of 12 keeps the embedded zero bytes, which a plain C string would end
    // at.
    const std::string halfRed("\0\0\0\4\0\1\0\1\0\0\xFF\x80", 12);
    QFImage* image = QFImage::createWithContentsOfFile(pathOf(write("half.qbf", halfRed)));
    ASSERT_TRUE(image);
    // A .qbf file goes to the QBF reader, whose images are offscreen; the decoded formats above
    // are not.
    EXPECT_TRUE(image->isOffscreen());
    EXPECT_EQ(image->getSurface()->getPremultipliedPixel(0, 0), 0x80800000u);

    // Loading by file answers null instead of raising: for a QBF one byte short, a PNG-named text
    // file, an empty JPEG and a path that does not exist.
    EXPECT_EQ(QFImage::createWithContentsOfFile(pathOf(write("short.qbf", halfRed.substr(0, 11)))), nullptr);
    EXPECT_EQ(QFImage::createWithContentsOfFile(pathOf(write("text.png", "not a picture"))), nullptr);
    EXPECT_EQ(QFImage::createWithContentsOfFile(pathOf(write("empty.jpg", ""))), nullptr);
    EXPECT_EQ(QFImage::createWithContentsOfFile(pathOf((folder / "missing.png").string())), nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
