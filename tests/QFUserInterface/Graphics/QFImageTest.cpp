// Images: the QBF reader, offscreen surfaces, compositing into a context, sizes and caches.
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Objects/QFException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A QBF file: header (2 unread bytes, D, W, H big-endian), D − 4 bytes of gap, then the pixels
// given top row first as straight ARGB, stored bottom row first as little-endian words.
std::vector<uint8_t> qbf(uint16_t width, uint16_t height, const std::vector<uint32_t>& topDown, uint16_t offset = 4)
{
    // Eight header bytes: two filler bytes, then D, W and H, each as two big-endian bytes.
    std::vector<uint8_t> bytes { 0x51, 0x42, uint8_t(offset >> 8), uint8_t(offset), uint8_t(width >> 8), uint8_t(width),
        uint8_t(height >> 8), uint8_t(height) };
    // D counts from byte 4, so D = 4 puts the pixels right after the header; a larger D pads with
    // 0xEE, e.g. D = 12 adds 8 filler bytes.
    bytes.resize(4 + size_t(offset), 0xEE);
    // Rows go bottom row first, each pixel as four bytes, low byte first; 0x80FF0000, for one, is
    // stored as 00 00 FF 80.
    for (int32_t y = height - 1; y >= 0; y--) {
        for (int32_t x = 0; x < width; x++) {
            const uint32_t argb = topDown[size_t(y) * width + size_t(x)];
            for (int32_t shift = 0; shift < 32; shift += 8)
                bytes.push_back(uint8_t(argb >> shift));
        }
    }
    return bytes;
}

// A fresh autoreleased image with no contents, for the init methods under test.
QFImage* newImage()
{
    return QFAutorelease(QFNew<QFImage>());
}

// Builds an image from QBF bytes; bad bytes raise from initWithQBFBytes.
QFImage* qbfImage(const std::vector<uint8_t>& bytes)
{
    QFImage* image = newImage();
    image->initWithQBFBytes(bytes.data(), bytes.size());
    return image;
}

TEST(QFImageQBF, PixelsArePlacedTopDownFromTheirBottomUpRows)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t width, height;
        std::vector<uint32_t> premultiplied; // top row first
    };
    // The last case hand-written: 1 × 2, bottom pixel (bytes 8 to 11) first.
    const std::vector<uint8_t> oneByTwo { 0, 0, 0, 4, 0, 1, 0, 2, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF };
    // Expected pixels are listed top row first and premultiplied: the half-red case's straight
    // 0x80FF0000 halves red to 0x80800000.
    const Case cases[] = {
        { "2 x 1", qbf(2, 1, { 0xFF0000FF, 0xFF00FF00 }), 2, 1, { 0xFF0000FF, 0xFF00FF00 } },
        { "half red", { 0, 0, 0, 4, 0, 1, 0, 1, 0x00, 0x00, 0xFF, 0x80 }, 1, 1, { 0x80800000 } },
        { "gap before the pixels", qbf(1, 1, { 0xFFFFFFFF }, 12), 1, 1, { 0xFFFFFFFF } },
        { "2 x 2", qbf(2, 2, { 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004 }), 2, 2,
            { 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004 } },
        { "1 x 2 bottom-up", oneByTwo, 1, 2, { 0xFF00FF00, 0xFF0000FF } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFImage* image = qbfImage(c.bytes);
        ASSERT_TRUE(image->getSurface());
        EXPECT_EQ(image->getSize().width, float(c.width));
        EXPECT_EQ(image->getSize().height, float(c.height));
        // QBF images are offscreen and never report themselves opaque, even when every pixel is.
        EXPECT_TRUE(image->isOffscreen());
        EXPECT_FALSE(image->isOpaque());
        for (int32_t y = 0; y < c.height; y++)
            for (int32_t x = 0; x < c.width; x++)
                EXPECT_EQ(image->getSurface()->getPremultipliedPixel(x, y), c.premultiplied[size_t(y * c.width + x)]) << x << "," << y;
    }
}

TEST(QFImageQBF, BadInputIsRefusedBeforeAnyPixelAndLeavesNoImage)
{
    // qbf() writes exactly the pixel bytes, so dropping the last leaves the data one byte short.
    std::vector<uint8_t> truncated = qbf(2, 1, { 1, 2 });
    truncated.pop_back();
    std::vector<uint8_t> wide { 0, 0, 0, 4, 0x27, 0x11, 0, 1 }; // 10001 × 1
    // Gives the over-wide header all its pixel bytes, so it is the size check that must refuse it.
    wide.resize(4 + 4 + 4 * 10001);
    std::vector<uint8_t> farOffset = qbf(1, 1, { 1 });
    // Raising D's high byte moves the start of the pixels far past the end of the data.
    farOffset[2] = 0xFF;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The checks come in order: header length, then a size from 1 × 1 to 10000 × 5000 (0x1389 is
    // height 5001), then pixel length; the last case claims the largest size and offset with no
    // pixels and must still be refused by the length check.
    const Case cases[] = {
        { "empty", {}, "QBF data shorter than its header" },
        { "short header", { 0, 0, 0, 4, 0, 1, 0 }, "QBF data shorter than its header" },
        { "zero width", { 0, 0, 0, 4, 0, 0, 0, 1 }, "QBF image size outside 1 x 1 to 10000 x 5000" },
        { "zero height", { 0, 0, 0, 4, 0, 1, 0, 0 }, "QBF image size outside 1 x 1 to 10000 x 5000" },
        { "too wide", wide, "QBF image size outside 1 x 1 to 10000 x 5000" },
        { "too tall", { 0, 0, 0, 4, 0, 1, 0x13, 0x89 }, "QBF image size outside 1 x 1 to 10000 x 5000" },
        { "one byte short", truncated, "QBF pixel data shorter than the image" },
        { "offset past the end", farOffset, "QBF pixel data shorter than the image" },
        { "largest claim, no pixels", { 0, 0, 0xFF, 0xFF, 0x27, 0x10, 0x13, 0x88 }, "QBF pixel data shorter than the image" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFImage* image = newImage();
        // Runs the init twice, once for the exception's name and once for its reason; the image
        // stays without a surface and with size 0.
        EXPECT_EQ(raisedExceptionName([&] { image->initWithQBFBytes(c.bytes.data(), c.bytes.size()); }), "QFResourceException");
        EXPECT_EQ(raisedExceptionReason([&] { image->initWithQBFBytes(c.bytes.data(), c.bytes.size()); }), c.reason);
        EXPECT_EQ(image->getSurface(), nullptr);
        EXPECT_EQ(image->getSize().width, 0.0f);
    }
}

TEST(QFImageOffscreen, ClearsToTransparentWhiteItsBackgroundColourOrOpaqueWhite)
{
    QFImage* transparent = newImage();
    // Transparent white, premultiplied, is all zero.
    transparent->initTransparentWithSize(3, 2);
    EXPECT_EQ(transparent->getSurface()->getPremultipliedPixel(2, 1), 0x00000000u) << "transparent white, premultiplied";
    EXPECT_FALSE(transparent->isOpaque());

    QFImage* white = newImage();
    white->initOpaqueWithSize(3, 2);
    EXPECT_EQ(white->getSurface()->getPremultipliedPixel(0, 0), 0xFFFFFFFFu);

    QFImage* red = newImage();
    // The background colour is what clearRect fills with while focus is locked; after unlocking,
    // no context is current.
    red->initOpaqueWithSize(3, 2);
    red->setBackgroundColor(QFColor::createWithRedGreenBlue(1, 0, 0));
    red->lockFocus();
    red->clearRect(0, 0, 3, 2);
    red->unlockFocus();
    EXPECT_EQ(red->getSurface()->getPremultipliedPixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), nullptr);
}

TEST(QFImageOffscreen, ViewsDrawIntoItBetweenLockAndUnlock)
{
    QFImage* image = newImage();
    image->initTransparentWithSize(4, 4);
    // lockFocus makes the image's context current and saves its state, so drawing through
    // getCurrentContext lands in the surface.
    image->lockFocus();
    QFGraphicsContext::getCurrentContext()->setColor(QFColor::createWithRedGreenBlue(0, 0, 1));
    QFGraphicsContext::getCurrentContext()->fillRect(1, 1, 2, 2);
    image->unlockFocus();
    EXPECT_EQ(image->getSurface()->getPremultipliedPixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(image->getSurface()->getPremultipliedPixel(0, 0), 0u);
    EXPECT_EQ(image->getGraphicsContext()->getStateCount(), 1) << "the lock's saved state is restored";
}

TEST(QFImageOffscreen, SizesAreNaturalUntilScaled)
{
    QFImage* image = newImage();
    image->initTransparentWithSize(40, 20);
    EXPECT_EQ(image->getBounds().width, 40.0f);
    // Setting the natural size records no scaled size (width 0); only a different size is kept,
    // and resetScaledSize returns to natural.
    image->setScaledSize(40, 20);
    EXPECT_EQ(image->getScaledSize().width, 0.0f) << "the natural size is no scaled size";
    image->setScaledSize(20, 10);
    EXPECT_EQ(image->getScaledSize().width, 20.0f);
    image->resetScaledSize();

    struct Case {
        float maximumWidth, maximumHeight, width, height;
    };
    // 40 × 20 into 10 × 10: factors 0.25 and 0.5, and the smaller, 0.25, gives 10 × 5; into 30 ×
    // 5: 0.75 and 0.25 again give 10 × 5.
    const Case cases[] = {
        { 10, 10, 10, 5 }, // both too large: the stronger factor
        { 30, 5, 10, 5 },
        { 100, 100, 0, 0 }, // fits: natural size
        { 10, 100, 0, 0 }, // one side fits: its factor is 0
    };
    for (const Case& c : cases) {
        // Folds both maxima into one traced number: 30 and 5 show as 30005.
        SCOPED_TRACE(c.maximumWidth * 1000 + c.maximumHeight);
        image->scaleToFit(c.maximumWidth, c.maximumHeight);
        EXPECT_EQ(image->getScaledSize().width, c.width);
        EXPECT_EQ(image->getScaledSize().height, c.height);
    }
    // The description shows the natural size, not the scaled one.
    EXPECT_STREQ(image->getObjectDescription()->getCString(), "QFImage (40 x 20)");
}

TEST(QFImageOffscreen, ResourceImagesRefuseFocusAndClearing)
{
    QFImage* image = newImage();
    // An image without a surface locks nothing: no context becomes current and clearRect does
    // nothing, yet a negative width still fails the assertion.
    image->lockFocus();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), nullptr);
    image->clearRect(0, 0, 1, 1);
    image->unlockFocus();
    EXPECT_EQ(raisedExceptionName([&] { image->clearRect(0, 0, -1, 1); }), "QFAssertionException");
}

// Pixel probes of a 2 × 2 image (red, green / blue, white) drawn into a 20 × 20 sheet.
class QFImageCompositing : public testing::Test {
protected:
    // The fixture's 2 × 2 QBF image: red and green on top, blue and white below.
    QFImage* image = qbfImage(qbf(2, 2, { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF }));
};

TEST_F(QFImageCompositing, DrawsTheOverlapOfTheSourceAtThePoint)
{
    struct Probe {
        int32_t x, y;
        uint32_t pixel;
    };
    struct Case {
        const char* name;
        QFRect source;
        float x, y;
        std::vector<Probe> probes;
    };
    // "whole" at (5, 6) puts red at (5, 6) and white at (6, 7); "fractions truncated" takes source
    // (0, 0, 1, 1) to destination (8, 9), so only red lands; a source past the image draws
    // nothing.
    const Case cases[] = {
        { "whole", { 0, 0, 2, 2 }, 5, 6, { { 5, 6, 0xFFFF0000 }, { 6, 6, 0xFF00FF00 }, { 5, 7, 0xFF0000FF }, { 6, 7, 0xFFFFFFFF }, { 7, 7, 0 } } },
        { "half outside", { 1, 1, 2, 2 }, 3, 3, { { 3, 3, 0xFFFFFFFF }, { 4, 3, 0 }, { 3, 4, 0 } } },
        { "negative size normalised", { 1, 1, -1, -1 }, 3, 3, { { 3, 3, 0xFFFFFFFF }, { 2, 2, 0 }, { 4, 3, 0 } } },
        { "fractions truncated", { 0.9f, 0.2f, 1.5f, 1.7f }, 8.8f, 9.9f, { { 8, 9, 0xFFFF0000 }, { 9, 9, 0 } } },
        { "outside", { 5, 5, 2, 2 }, 0, 0, { { 0, 0, 0 }, { 1, 1, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFContextSheet sheet(20, 20);
        // Operation 2 is the blending mode of the next test.
        image->compositeRectToPoint(c.source.x, c.source.y, c.source.width, c.source.height, c.x, c.y, 2);
        for (const Probe& p : c.probes)
            EXPECT_EQ(sheet.pixel(p.x, p.y), p.pixel) << p.x << "," << p.y;
    }
}

TEST_F(QFImageCompositing, OperationsCopyBlendAndHalveAlpha)
{
    // Half-transparent red, premultiplied 0x80800000.
    QFImage* halfRed = qbfImage(qbf(1, 1, { 0x80FF0000 }));
    struct Case {
        int32_t operation;
        uint32_t pixel;
    };
    // Over opaque blue: copy replaces, over blends, 3 and 4 blend at a quarter.
    const Case cases[] = {
        { 1, 0x80800000 },
        { 2, 0xFF80007F },
        { 3, 0xFF4000BF },
        { 4, 0xFF4000BF },
    };
    // Over opaque blue with operation 2, red becomes 0x80 and blue 0xFF × (1 − 0.5) ≈ 0x7F; red
    // and blue are compared within 1, alpha exactly, green not at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        QFContextSheet sheet(4, 4);
        sheet->setColor(QFColor::createWithRedGreenBlue(0, 0, 1));
        sheet->fillRect(0, 0, 4, 4);
        halfRed->compositeToPoint(1, 1, c.operation);
        EXPECT_NEAR(double(sheet.pixel(1, 1) & 0xFF), double(c.pixel & 0xFF), 1);
        EXPECT_NEAR(double((sheet.pixel(1, 1) >> 16) & 0xFF), double((c.pixel >> 16) & 0xFF), 1);
        EXPECT_EQ(sheet.pixel(1, 1) >> 24, c.pixel >> 24);
        // Only the target pixel changes; (0, 0) stays blue.
        EXPECT_EQ(sheet.pixel(0, 0), 0xFF0000FFu);
    }
}

TEST_F(QFImageCompositing, TheKeyColourIsNotDrawnAndTheScaledSizeIsUsed)
{
    QFContextSheet sheet(20, 20);
    // The image's background colour acts as its key colour: its green pixels are skipped while
    // drawing.
    image->setBackgroundColor(QFColor::createWithRedGreenBlue(0, 1, 0));
    image->drawAtPoint(0, 0);
    EXPECT_EQ(sheet.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(sheet.pixel(1, 0), 0u) << "the key colour stays transparent";
    image->setBackgroundColor(nullptr);
    // At 8 × 8 each source pixel covers 4 × 4, so from (10, 10) green spans x 14 to 17 and y 10 to
    // 13, and white covers (17, 17).
    image->setScaledSize(8, 8);
    image->drawAtPoint(10, 10);
    EXPECT_EQ(sheet.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(sheet.pixel(16, 11), 0xFF00FF00u);
    EXPECT_EQ(sheet.pixel(17, 17), 0xFFFFFFFFu);
}

TEST_F(QFImageCompositing, DestinationsBeyondTheUnclippedAreaAreSkipped)
{
    QFImage* big = newImage();
    big->initTransparentWithSize(12000, 2);
    QFContextSheet sheet(4, 4);
    // Past (10000, 5000) from the origin nothing is drawn, translated or not.
    image->compositeToPoint(10000, 0, 2);
    image->compositeToPoint(0, 5000, 2);
    // After translating by −10001 the point 10001 lands at x 0 and is drawn, so the limit applies
    // to the translated position.
    sheet->translateBy(-10001, 0);
    image->compositeToPoint(10001, 0, 2);
    EXPECT_EQ(sheet.pixel(0, 0), 0xFFFF0000u) << "translated back into view";
    sheet->translateBy(10001, 0);
    // Clipped to 2 × 2, a draw at (2, 2) lies wholly outside and leaves the pixel empty.
    sheet->clipToRect({ 0, 0, 2, 2 });
    image->compositeToPoint(2, 2, 2);
    EXPECT_EQ(sheet.pixel(2, 2), 0u);
}

TEST(QFImageCopy, CopiesWhatTheCurrentImageContextShows)
{
    QFContextSheet sheet(6, 6);
    QFImage* source = qbfImage(qbf(2, 2, { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF }));
    // The source covers sheet pixels (2, 2) to (3, 3).
    source->drawAtPoint(2, 2);
    QFImage* copy = newImage();
    // Rect (3, 2, 3, 2) copies sheet columns 3 to 5 and rows 2 to 3: copy (0, 0) is sheet (3, 2),
    // green; (0, 1) is (3, 3), white; (1, 0) is (4, 2), transparent, which the opaque copy shows
    // as black.
    copy->initWithCurrentContextRect(3, 2, 3, 2);
    ASSERT_TRUE(copy->getSurface());
    EXPECT_TRUE(copy->isOpaque());
    EXPECT_EQ(copy->getSurface()->getPremultipliedPixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(copy->getSurface()->getPremultipliedPixel(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(copy->getSurface()->getPremultipliedPixel(1, 0), 0xFF000000u) << "transparent black on an opaque copy";
    // Copying leaves the sheet's context current.
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), sheet.gc);
}

TEST(QFImageCopy, WithoutACurrentContextItIsNotImplemented)
{
    QFImage* copy = newImage();
    // Without a current context the copy raises not implemented, while a fractional width raises
    // the assertion instead.
    EXPECT_EQ(raisedExceptionName([&] { copy->initWithCurrentContextRect(0, 0, 2, 2); }), "QFNotImplementedException");
    EXPECT_EQ(raisedExceptionName([&] { copy->initWithCurrentContextRect(0, 0, 0.5f, 2); }), "QFAssertionException");
}

// Size errors of offscreen images are fatal errors, which a process reports once.
TEST(QFImageOffscreenInOwnProcess, TooLargeIsReportedAndTheImageStaysEmpty)
{
    // Routes fatal errors to recordFatalError, so the test can read the message from gFatalText.
    QFSetFatalErrorHook(&recordFatalError);
    QFImage* image = newImage();
    // 10001 is past the 10000-wide limit; the image keeps no surface, and drawing it draws
    // nothing.
    image->initTransparentWithSize(10001, 10);
    EXPECT_STREQ(gFatalText, "Cannot create offscreen image. Maybe your displayed objects are too large.");
    EXPECT_EQ(image->getSurface(), nullptr);
    QFContextSheet sheet(4, 4);
    image->drawAtPoint(0, 0);
    EXPECT_EQ(sheet.pixel(0, 0), 0u);
}

TEST(QFImageOffscreenInOwnProcess, TooSmallIsReportedAndTheImageStaysEmpty)
{
    QFSetFatalErrorHook(&recordFatalError);
    QFImage* image = newImage();
    // Half a pixel is too small; the image still counts as offscreen though it has no surface.
    image->initOpaqueWithSize(0.5f, 10);
    EXPECT_STREQ(gFatalText, "Cannot create image of size (0.500000,10.000000): Too small.");
    EXPECT_EQ(image->getSurface(), nullptr);
    EXPECT_TRUE(image->isOffscreen());
}

TEST(QFImageCaches, NumberedImagesAnswerTheirNumberAndGoAtRelease)
{
    QFImage* image = newImage();
    image->initTransparentWithSize(2, 2);
    EXPECT_EQ(image->getResourceId(), 0);
    // Caching under a number also sets the image's resource number; releasing the caches removes
    // it and resets the number to 0.
    QFImage::cacheImageWithId(image, 150);
    EXPECT_EQ(image->getResourceId(), 150);
    EXPECT_EQ(QFImage::getCachedImageWithId(150), image);
    QFImage::releaseCaches();
    EXPECT_EQ(QFImage::getCachedImageWithId(150), nullptr);
    EXPECT_EQ(image->getResourceId(), 0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
