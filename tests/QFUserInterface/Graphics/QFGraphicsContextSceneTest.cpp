// Antialiased drawing through the context, compared with golden pictures within a tolerance
// (exact pixels are asserted only with antialiasing off).
#include "QFGoldenImage.h"
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFColorGradient.h"
#include "QFUserInterface/Graphics/QFDrawPath.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFRadialColorGradient.h"

#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <numbers>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A channel may differ by 2 and a few pixels by more: the pictures come from the same libraries
// (Debian 12's cairo, pixman and FreeType), and only their rounding may move.
constexpr int32_t kTolerance = 2;

QFColor* rgb(float red, float green, float blue, float alpha = 1)
{
    return QFColor::createWithRedGreenBlueAlpha(red, green, blue, alpha);
}

QFColorGradient* gradientOf(QFColorGradient* gradient, std::initializer_list<QFColor*> colors, float angle)
{
    double position = 0;
    for (QFColor* color : colors) {
        gradient->addColorsAndPositions(color, position);
        position += 1.0 / double(colors.size());
    }
    gradient->addToAngle(angle);
    return gradient;
}

TEST(QFGraphicsContextScene, ShapesStrokesAndClipsMatchTheirGoldenPicture)
{
    QFContextSheet sheet(160, 100, true);
    QFGraphicsContext* gc = sheet.gc;
    gc->setColor(rgb(0.96f, 0.95f, 0.92f));
    gc->fillRect(0, 0, 160, 100);

    // A tab: a rounded path of lines and arcs, filled, then outlined.
    gc->moveTo(8, 60);
    gc->lineTo(8, 20);
    gc->arcTo(20, 20, 12, kPi, 1.5f * kPi, false);
    gc->lineTo(60, 8);
    gc->arcTo(60, 20, 12, 1.5f * kPi, 0, false);
    gc->lineTo(72, 60);
    gc->setColor(rgb(0.55f, 0.7f, 0.9f));
    gc->fillPath();
    gc->setColor(rgb(0.1f, 0.2f, 0.4f));
    gc->setLineWidth(1.5f);
    gc->strokePath();

    // A curve and a translucent disc over it.
    gc->setLineWidth(2);
    gc->setColor(rgb(0.8f, 0.1f, 0.1f));
    gc->moveTo(80, 90);
    gc->curveTo(100, 10, 130, 10, 152, 70);
    gc->strokePath();
    gc->setColor(rgb(0.1f, 0.6f, 0.2f, 0.5f));
    gc->fillCircle(120, 50, 22);
    gc->setLineWidth(0);
    gc->setColor(rgb(0, 0, 0));
    gc->strokeCircle(120, 50, 22);

    // A gradient seen through a circular path clip, translated.
    gc->saveGraphicsState();
    gc->translateBy(10, 66);
    QFDrawPath* lens = QFAutorelease(QFNew<QFDrawPath>());
    lens->addArc(30, 15, 14, 0, 0, false);
    gc->clipToPath(lens);
    gc->setColor(gradientOf(QFAutorelease(QFNew<QFColorGradient>()), { rgb(1, 0.9f, 0.2f), rgb(0.9f, 0.3f, 0.1f) }, 1.0f));
    gc->fillRect(0, 0, 60, 30);
    gc->restoreGraphicsState();

    // Hairlines and a rectangle outline on pixel centres stay crisp.
    gc->setColor(rgb(0.2f, 0.2f, 0.2f));
    gc->strokeRect(2, 2, 156, 96);
    gc->drawLine(80, 4, 156, 4);
    gc->eraseRect(150, 90, 6, 6);

    expectMatchesGolden(sheet.surface, "context-shapes", kTolerance, 40);
}

TEST(QFGraphicsContextScene, GreyTextAndRadialGradientsMatchTheirGoldenPicture)
{
    QFCharacterFormat::setDefaultRenderingStyle(1);
    QFContextSheet sheet(200, 90, true, QFPlatformPixelFormat::rgb24);
    QFCharacterFormat::setDefaultRenderingStyle(0);
    QFGraphicsContext* gc = sheet.gc;
    gc->setColor(gradientOf(QFAutorelease(QFNew<QFColorGradient>()), { rgb(0.95f, 0.95f, 0.97f), rgb(0.75f, 0.78f, 0.85f) }, 0));
    gc->fillRect(0, 0, 200, 90);

    gc->setColor(gradientOf(QFAutorelease(QFNew<QFRadialColorGradient>()),
        { rgb(1, 1, 0.9f), rgb(0.9f, 0.6f, 0.1f), rgb(0.6f, 0.3f, 0.1f), rgb(0.3f, 0.1f, 0.05f) }, 0));
    gc->fillRect(140, 20, 50, 50);

    gc->setColor(rgb(0.05f, 0.05f, 0.2f));
    gc->setFont(createTestFont("Tahoma", 11));
    gc->drawStringAtPoint(QFSTR("Velocity 100, C#4"), 8, 20);
    gc->setFont(createTestFont("Arial", 14, true));
    gc->drawStringInRect(QFSTR("Key Table"), 0, 30, 140, 24, 0x02);
    gc->setColor(rgb(0.5f, 0.1f, 0.1f));
    gc->setFont(createTestFont("Courier New", 12));
    gc->drawStringInRect(QFSTR("0123456789"), 4, 56, 130, 30, 0x21);

    expectMatchesGolden(sheet.surface, "context-text-and-radial", kTolerance, 60);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
