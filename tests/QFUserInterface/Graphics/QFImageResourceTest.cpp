// Images from the application's resources: by name, by number with their key colours, the
// standard table, refused names, the caches, cursors.
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFCursor.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Shorthand for an autoreleased QFString from a C string, used for resource names and paths.
QFString* text(const char* value)
{
    return QFString::createWithCString(value);
}

// A resource folder: "Play.png" (green with a red pixel), "1003.png" (white with a black
// pixel), "13.png", "Knob.qbf" (2 × 1), "Broken.png" (not a picture) and "Notes.txt".
class QFImageResources : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem(); // starting the graphics makes the fonts: from ours, once per process
        // Every test of this fixture uses the same per-process path, which is why TearDown removes
        // the folder and releases the caches before the next test writes it again.
        std::filesystem::create_directories(_folder);
        writePNG("Play.png", 0xFF00FF00, 0xFFFF0000);
        writePNG("1003.png", 0xFFFFFFFF, 0xFF000000);
        writePNG("13.png", 0xFF123456, 0xFF654321);
        std::ofstream(_folder / "Knob.qbf", std::ios::binary) << std::string("\0\0\0\4\0\2\0\1\xFF\0\0\xFF\0\0\xFF\xFF", 16);
        std::ofstream(_folder / "Broken.png") << "not a picture";
        std::ofstream(_folder / "Notes.txt") << "Knob";
        // From here on, name and number lookups search this folder.
        QFApplication::setResourceDirectory(QFFilePath::createWithPosixPath(text(_folder.c_str())));
    }
    void TearDown() override
    {
        // Without releasing the caches, an image cached by name or number in one test would answer
        // the same lookup in the next, whose files may differ.
        QFApplication::setResourceDirectory(nullptr);
        QFImage::releaseCaches();
        std::filesystem::remove_all(_folder);
    }

    // Writes a 3 × 2 PNG of `fill` with only the top-left pixel set to `corner`, which the tests
    // probe at (0, 0) against (1, 0).
    void writePNG(const char* name, uint32_t fill, uint32_t corner)
    {
        QFPlatformSurface surface = QFPlatformSurface::create(3, 2, QFPlatformPixelFormat::argb32);
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < 3; x++)
                surface.setPixel(x, y, x == 0 && y == 0 ? corner : fill);
        // A fatal assertion in a void helper returns from the helper only; the calling test goes
        // on.
        ASSERT_TRUE(surface.writePNG((_folder / name).string()));
    }

    std::filesystem::path _folder = std::filesystem::temp_directory_path() / ("fennic-resources-" + std::to_string(getpid()));
};

TEST_F(QFImageResources, NamedImagesLoadOnceByTheirTypeAndAreShared)
{
    // The name carries no extension; the lookup finds Knob.qbf and records the name it was asked
    // for as the resource name.
    QFImage* knob = QFImage::getImageNamed(text("Knob"));
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->getSize().width, 2.0f);
    EXPECT_EQ(knob->getSurface()->getPremultipliedPixel(0, 0), 0xFF0000FFu);
    EXPECT_TRUE(knob->getResourceName()->isEqual(text("Knob")));
    // A second lookup answers the cached object instead of loading again.
    EXPECT_EQ(QFImage::getImageNamed(text("Knob")), knob);
    // The extension of an image type is dropped before the search.
    QFImage* play = QFImage::getResourceImageNamed(text("Play.png"));
    ASSERT_TRUE(play);
    EXPECT_EQ(play->getSize().width, 3.0f);
    // PNG images decode to images that are not offscreen, unlike the QBF one.
    EXPECT_FALSE(play->isOffscreen());
}

TEST_F(QFImageResources, NamesThatCannotBeLoadedGiveNullAndAClearReason)
{
    struct Case {
        const char* name;
        const char* reason;
    };
    // Each name fails two ways, as null from the lookup and as an exception with this reason from
    // the initialiser; names with a slash, a backslash or ".." are reported as not found rather
    // than resolved as paths.
    const Case cases[] = {
        { "Missing", "Resource named Missing not found" },
        { "Notes", "Resource named Notes cannot be loaded" }, // found among any type, no picture
        { "Broken", "Resource named Broken cannot be loaded" },
        { "../Play", "Resource named ../Play not found" },
        { "sub/Play", "Resource named sub/Play not found" },
        { "sub\\Play", "Resource named sub\\Play not found" },
        { "..", "Resource named .. not found" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFImage::getResourceImageNamed(text(c.name)), nullptr);
        // A fresh image for each case, so one failed initialisation cannot affect the next.
        QFImage* image = QFAutorelease(QFNew<QFImage>());
        EXPECT_EQ(raisedExceptionReason([&] { image->initWithResourceNamed(text(c.name)); }), c.reason);
    }
    // A null name gives null as well.
    EXPECT_EQ(QFImage::getResourceImageNamed(nullptr), nullptr);
    // Nothing was cached: once the file exists, the name loads.
    std::filesystem::copy_file(_folder / "Play.png", _folder / "Missing.png");
    EXPECT_NE(QFImage::getResourceImageNamed(text("Missing")), nullptr);
}

TEST_F(QFImageResources, KeyColoursGoByNumber)
{
    struct Case {
        int32_t number;
        const char* key; // "white", "green" or ""
    };
    // The table pins the numbers down point by point: 1000 and 5000 give white, 999, 150 and 102
    // give green, while 159, 149, 101, 13 and 1 give no key colour.
    const Case cases[] = {
        { 1000, "white" }, { 5000, "white" }, { 999, "green" }, { 150, "green" }, { 159, "" },
        { 149, "" }, { 102, "green" }, { 101, "" }, { 13, "" }, { 1, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        QFColor* key = QFImage::getKeyColorForId(c.number);
        // Both key colours have green 1 and equal red and blue, so a red component of 1 tells
        // white from green.
        const std::string name = !key ? "" : key->getRedComponent() == 1 ? "white" : "green";
        EXPECT_EQ(name, c.key);
        if (key) {
            EXPECT_EQ(key->getGreenComponent(), 1.0f);
            EXPECT_EQ(key->getBlueComponent(), key->getRedComponent());
        }
    }
}

TEST_F(QFImageResources, StandardImagesComeByNameThenByNumberAndAreCachedUnderTheirNumber)
{
    // 150 is looked up by its table name first, so the result is the image cached as "Play", and
    // it answers 150 as its resource number.
    QFImage* play = QFImage::getStandardImageWithId(150);
    ASSERT_TRUE(play);
    EXPECT_EQ(play, QFImage::getImageNamed(text("Play"))) << "the table's name came first";
    EXPECT_EQ(play->getResourceId(), 150);
    // Repeated lookups by number return the cached object.
    EXPECT_EQ(QFImage::getStandardImageWithId(150), play);

    // 1003 loads from "1003.png"; being 1000 or more it is keyed white, so it reports itself not
    // opaque.
    QFImage* arrow = QFImage::getStandardImageWithId(1003);
    ASSERT_TRUE(arrow);
    EXPECT_FALSE(arrow->isOpaque()) << "a keyed bitmap";
    EXPECT_EQ(arrow->getResourceId(), 1003);
    // The sheet locks its context's focus, so drawAtPoint draws into it: the black corner is drawn
    // and its white neighbour is left at 0.
    QFContextSheet sheet(4, 4);
    arrow->drawAtPoint(0, 0);
    EXPECT_EQ(sheet.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(sheet.pixel(1, 0), 0u) << "white is the cursor's key colour";

    QFImage* thirteen = QFImage::getStandardImageWithId(13);
    ASSERT_TRUE(thirteen);
    EXPECT_TRUE(thirteen->isOpaque());
    // 77 loads nothing and leaves nothing in the cache.
    EXPECT_EQ(QFImage::getStandardImageWithId(77), nullptr);
    EXPECT_EQ(QFImage::getCachedImageWithId(77), nullptr);
    EXPECT_EQ(QFImage::getStandardImageWithId(151), nullptr) << "\"Stop\" is not in the folder";

    // createWithStandardId makes a separate image with the same pixels instead of returning the
    // cached one; 78 gives null.
    QFImage* copy = QFImage::createWithStandardId(13);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, thirteen);
    EXPECT_EQ(copy->getSurface()->getPremultipliedPixel(0, 0), thirteen->getSurface()->getPremultipliedPixel(0, 0));
    EXPECT_EQ(QFImage::createWithStandardId(78), nullptr);
}

TEST_F(QFImageResources, CursorsPairAStandardImageWithItsHotSpot)
{
    QFImage* image = QFImage::getStandardImageWithId(1003);
    // The cursor holds the image object itself and keeps the hot spot as given, as floats.
    QFCursor* cursor = QFCursor::createWithImageAndHotSpot(image, 6, 7);
    EXPECT_EQ(cursor->getImage(), image);
    EXPECT_EQ(cursor->getHotSpotX(), 6.0f);
    EXPECT_EQ(cursor->getHotSpotY(), 7.0f);
    // The cursor's image keeps its standard number, 1003.
    EXPECT_EQ(cursor->getImage()->getResourceId() + 1000, 2003);
}

// A native window needs a delegate; this one declines every event.
class QFIgnoringDelegate : public QFPlatformNativeWindowDelegate {
public:
    bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent&) override { return false; }
};

TEST_F(QFImageResources, CursorsBecomePointerShapesOfTheImageAsDrawnElseTheArrow)
{
    // The fake display records each request as a string, which the cases check by its ending.
    QFPlatformFakeDisplay display(nullptr);
    // The cursors go (and free their shapes) before the display does.
    QFAutoreleasePoolScope pool;
    QFImage* hand = QFImage::getStandardImageWithId(1003);
    ASSERT_TRUE(hand);
    QFImage* empty = QFAutorelease(QFNew<QFImage>());
    struct Case {
        QFImage* image;
        float x, y;
        const char* shape; // the end of the request that made it
        const char* log; // part of what was logged, or ""
    };
    // Hot spots are truncated (1.9, 0.2 → 1, 0) and held inside the 3 × 2 image (7, 9 → 2, 1; NaN
    // and −∞ → 0, 0); a null image and an image without pixels both fall back to the theme arrow,
    // the latter with a log line.
    const Case cases[] = {
        { hand, 1.9f, 0.2f, " image 3x2 hot 1,0", "" },
        { hand, 7, 9, " image 3x2 hot 2,1", "" }, // held inside the image
        { hand, NAN, -INFINITY, " image 3x2 hot 0,0", "" },
        { nullptr, 6, 6, " theme left_ptr", "" },
        { empty, 2, 2, " theme left_ptr", "QFCursor: Cannot load CURS resource 1000." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        QFCursor* cursor = QFCursor::createWithImageAndHotSpot(c.image, c.x, c.y);
        // Clears earlier requests so each case counts only its own.
        display.clearRequests();
        const QFPlatformCursor* shape = nullptr;
        // capturedLog returns what getPlatformCursor logged while it ran.
        const std::string log = capturedLog([&] { shape = cursor->getPlatformCursor(display); });
        ASSERT_TRUE(shape);
        EXPECT_EQ(log.find(c.log) != std::string::npos, true) << log;
        // Cases with an empty log text also require no output at all, since finding "" always
        // succeeds.
        if (!*c.log) {
            EXPECT_EQ(log, "");
        }
        ASSERT_EQ(display.getRequests().size(), 1u);
        const std::string& request = display.getRequests().back();
        EXPECT_EQ(request.substr(request.size() - std::strlen(c.shape)), c.shape);
        // The shape is kept in the cursor: the second call returns the same pointer and sends no
        // request.
        EXPECT_EQ(cursor->getPlatformCursor(display), shape) << "made once";
        EXPECT_EQ(display.getRequests().size(), 1u);
    }

    // The shape has the image's pixels as drawn: white, the key colour, is transparent.
    const QFPlatformSurface* drawn = hand->getDrawnSurface();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->getPremultipliedPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(drawn->getPremultipliedPixel(1, 0), 0u);
    EXPECT_EQ(hand->getSurface()->getPremultipliedPixel(1, 0), 0xFFFFFFFFu) << "the image keeps its pixels";

    // A new image makes a new shape; a window shows the cursor's shape.
    display.addForeignWindow(0x1e00001, 0, { 0, 0, 400, 300 });
    QFIgnoringDelegate delegate;
    // The child is made inside the foreign window added above, named by the same id.
    auto window = QFPlatformNativeWindow::createChild(display, 0x1e00001, { 0, 0, 100, 100 }, &delegate);
    ASSERT_TRUE(window);
    QFCursor* cursor = QFCursor::createWithImageAndHotSpot(nullptr, 2, 2);
    const QFPlatformCursor* arrow = cursor->getPlatformCursor(display);
    ASSERT_TRUE(arrow);
    // Keeps the arrow's id so the window's cursor can be shown to differ once the image changes.
    const uint32_t arrowId = arrow->getId();
    // After setImage the window gets a shape whose id differs from the arrow's and equals the one
    // the cursor now answers.
    cursor->setImage(hand);
    cursor->setInWindow(*window);
    EXPECT_NE(display.getWindowCursor(window->getId()), 0u);
    EXPECT_NE(display.getWindowCursor(window->getId()), arrowId);
    EXPECT_EQ(display.getWindowCursor(window->getId()), cursor->getPlatformCursor(display)->getId());
}

TEST_F(QFImageResources, StoppingTheGraphicsReleasesTheCaches)
{
    // Starting the graphics and loading 150 puts it in the cache; stopping empties it.
    QFImageStartGraphics();
    QFImage* play = QFImage::getStandardImageWithId(150);
    ASSERT_TRUE(play);
    QFImageStopGraphics();
    EXPECT_EQ(QFImage::getCachedImageWithId(150), nullptr);
    // A second stop without a start is accepted, and a start after it makes images loadable again.
    QFImageStopGraphics();
    QFImageStartGraphics();
    EXPECT_NE(QFImage::getStandardImageWithId(150), nullptr);
    QFImageStopGraphics();
}

} // namespace

namespace {

// The standard images committed in resources/, drawn by tools/fennic-standard-images.
class QFStandardImages : public testing::Test {
protected:
    void SetUp() override
    {
        // Points at the resources folder three levels above this source file's folder.
        const std::string folder = sourceFolderOf(__FILE__) + "/../../../resources";
        QFApplication::setResourceDirectory(QFFilePath::createWithPosixPath(text(folder.c_str())));
    }
    void TearDown() override
    {
        QFApplication::setResourceDirectory(nullptr);
        // Releasing the caches keeps these committed images from answering lookups in other tests.
        QFImage::releaseCaches();
    }
};

TEST_F(QFStandardImages, EveryStandardNumberLoadsByItsNameOrNumber)
{
    struct Case {
        int32_t number;
        float width, height;
        bool clearCorner; // buttons are drawn on transparency
    };
    const Case cases[] = {
        { 1, 16, 16, true }, { 2, 16, 16, true }, { 150, 20, 16, true }, { 151, 20, 16, true },
        { 152, 20, 16, true }, { 153, 20, 16, true }, { 154, 20, 16, true }, { 160, 20, 16, true },
        { 163, 20, 16, true }, { 164, 20, 16, true }, { 500, 64, 64, false }, { 13, 16, 16, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        QFImage* image = QFImage::getStandardImageWithId(c.number);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getSize().width, c.width);
        EXPECT_EQ(image->getSize().height, c.height);
        EXPECT_EQ(image->getResourceId(), c.number);
        // 64 × 64 holds the largest case, 500, whole.
        QFContextSheet sheet(64, 64);
        image->drawAtPoint(0, 0);
        // Buttons must leave (0, 0) transparent; for the others the expression holds only when the
        // pixel's alpha byte is 0xFF, that is, when the corner is opaque.
        EXPECT_EQ(sheet.pixel(0, 0), c.clearCorner ? 0u : sheet.pixel(0, 0) | 0xFF000000u);
    }
    // "MetalBG" is loaded by name alone, without a number.
    QFImage* metal = QFImage::getImageNamed(text("MetalBG"));
    ASSERT_TRUE(metal);
    EXPECT_EQ(metal->getSize().width, 64.0f);
}

} // namespace

namespace {

TEST_F(QFImageResources, ArchivesKeepTheResourceNameAndRefuseOtherImages)
{
    QFImage* play = QFImage::getImageNamed(text("Play"));
    ASSERT_TRUE(play);
    // Both archiver kinds, unkeyed and keyed, run through the same checks.
    for (QFCoder* archiver : { static_cast<QFCoder*>(QFAutorelease(QFNew<QFArchiver>())),
             static_cast<QFCoder*>(QFAutorelease(QFNew<QFKeyValueArchiver>())) }) {
        SCOPED_TRACE(archiver->isKeyedArchiver() ? "keyed" : "unkeyed");
        // The archive keeps the resource name; decoding loads "Play" again from the folder, so
        // width and corner pixel match the original.
        QFData* data = archiver->getDataForRootObject(play);
        ASSERT_TRUE(data);
        auto* read = dynamic_cast<QFImage*>(archiver->getRootObjectForData(data));
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->getResourceName()->isEqual(text("Play")));
        EXPECT_EQ(read->getSize().width, 3.0f);
        EXPECT_EQ(read->getSurface()->getPremultipliedPixel(0, 0), play->getSurface()->getPremultipliedPixel(0, 0));
    }
    // An offscreen image has no resource name to archive, and the unkeyed archiver raises with a
    // not-implemented reason.
    QFImage* offscreen = QFImage::createTransparentImageWithSize(2, 2);
    QFArchiver* unkeyed = QFAutorelease(QFNew<QFArchiver>());
    EXPECT_EQ(raisedExceptionReason([&] { unkeyed->getDataForRootObject(offscreen); }),
        "Function at line 691 not implemented yet in QFUserInterface/QFImage.");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
