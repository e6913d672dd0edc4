/*
 * Checks where an image view draws a 4×2 red image inside a 30×20 frame under each scaling mode.
 * It draws the view onto a white canvas image and compares every pixel with the red rectangle
 * expected at the top-left. It also checks that a view with no image reports an image rect of zero
 * width.
 */
#include "QFUserInterface/Controls/QFImageView.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Expected pixels are compared exactly, as premultiplied values, so an opaque image and canvas
// keep both colours unblended.
constexpr uint32_t kImageViewTestRed = 0xFFFF0000u;
constexpr uint32_t kImageViewTestWhite = 0xFFFFFFFFu;

// Returns an autoreleased opaque image filled edge to edge with one colour; focus is held only
// around the fill, so the context belongs to this image.
QFImage* imageViewTestSolid(float width, float height, QFColor* color)
{
    QFImage* image = QFAutorelease(QFNew<QFImage>());
    image->initOpaqueWithSize(width, height);
    image->lockFocus();
    image->getGraphicsContext()->setColor(color);
    image->getGraphicsContext()->fillRect(0, 0, width, height);
    image->unlockFocus();
    return image;
}

} // namespace

// The image lands at its natural size, fitted keeping its proportions, or stretched to the bounds.
TEST(QFImageViewTest, TheScalingDecidesWhereTheImageLands)
{
    struct Case {
        int32_t scaling;
        int32_t redWidth, redHeight;
    };
    // No scaling keeps the natural 4×2; proportional scaling uses min(30/4, 20/2) = 7.5, giving
    // 30×15; fit stretches to the full 30×20.
    const Case cases[] = { { QFImageScaleNone, 4, 2 }, { QFImageScaleProportionally, 30, 15 }, { QFImageScaleToFit, 30, 20 } };
    for (const Case& c : cases) {
        QFImageView* view = QFAutorelease(QFNew<QFImageView>());
        view->setFrame(0, 0, 30, 20);
        view->setImage(imageViewTestSolid(4, 2, QFColor::createWithRedGreenBlue(1, 0, 0)));
        view->setImageScaling(c.scaling);
        QFImage* canvas = imageViewTestSolid(30, 20, QFColor::createWithRedGreenBlue(1, 1, 1));
        // The view draws while the canvas holds focus, so its output lands in the canvas pixels
        // read below.
        canvas->lockFocus();
        view->drawRect(view->getBounds());
        canvas->unlockFocus();
        const QFPlatformSurface* pixels = canvas->getSurface();
        for (int32_t y = 0; y < 20; y++) {
            for (int32_t x = 0; x < 30; x++) {
                // Red is expected only inside the case's top-left rectangle; every other pixel
                // must stay the canvas's white.
                const bool red = x < c.redWidth && y < c.redHeight;
                ASSERT_EQ(pixels->getPremultipliedPixel(x, y), red ? kImageViewTestRed : kImageViewTestWhite)
                    << "scaling " << c.scaling << " at " << x << "," << y;
            }
        }
    }
    QFImageView* empty = QFAutorelease(QFNew<QFImageView>());
    EXPECT_EQ(empty->getImageRect().width, 0);
}

} // namespace FENNIC_TEST_UNIT
