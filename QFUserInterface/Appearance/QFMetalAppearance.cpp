/*
 * Draws the brushed-metal look by adjusting the plain look: gradients handed out as bezel and
 * frame colours, its own dial for circular sliders, a glow or sheen on enabled push buttons, a
 * grip on volume-slider knobs and a tiled background image. The greys, the two gradients and both
 * images are process-wide and made lazily. The greys are made on first call, the gradients in the
 * first initObject and the images on the first fillBackground or drawGlow. Nothing here releases
 * them.
 */
#include "QFUserInterface/Appearance/QFMetalAppearance.h"

#include "QFUserInterface/Appearance/QFPixelLine.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFColorGradient.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// Side of the square glow image in pixels; half of it, 20.5, is both the centre and the largest
// disc's radius.
constexpr int32_t kGlowSide = 41;
// Number of concentric discs in the glow, each one pixel smaller: radii run from 20.5 for n = 0
// down to 0.5 for n = 20.
constexpr int32_t kGlowSteps = 21;

// Shared by every instance; both are set together by the first initObject and tested through the
// raised one.
QFColorGradient* gRaisedGradient = nullptr;
QFColorGradient* gPressedGradient = nullptr;
QFImage* gBackgroundImage = nullptr;
QFImage* gGlowImage = nullptr;

QFColor* darkGray()
{
    static QFColor* color = QFColor::newWithRedGreenBlue(0.4f, 0.4f, 0.4f);
    return color;
}

QFColor* lightGray()
{
    static QFColor* color = QFColor::newWithRedGreenBlue(0.85f, 0.85f, 0.85f);
    return color;
}

QFColor* white()
{
    static QFColor* color = QFColor::newWithRedGreenBlue(1, 1, 1);
    return color;
}

/** From the first colour at the top to the second at the bottom. */
QFColorGradient* newGradient(QFColor* top, QFColor* bottom)
{
    QFColorGradient* gradient = QFNew<QFColorGradient>();
    gradient->addColorsAndPositions(top, 0.0, bottom, 1.0);
    return gradient;
}

// fillBackground steps by the tile size and divides by it, so a tile under one pixel on either
// side would loop forever or divide by zero.
bool hasPixels(QFImage* image)
{
    const QFSize size = image->getSize();
    return size.width >= 1 && size.height >= 1;
}

// When no image named "MetalBG" exists, standard image 13 is taken instead; callers still check
// the answer for null.
QFImage* backgroundImage()
{
    if (!gBackgroundImage) {
        QFImage* image = QFImage::getImageNamed(QFSTR("MetalBG"));
        if (!image)
            image = QFImage::createWithStandardId(13);
        gBackgroundImage = QFRetain(image);
    }
    return gBackgroundImage;
}

QFImage* glowImage()
{
    if (gGlowImage)
        return gGlowImage;
    gGlowImage = QFNew<QFImage>();
    gGlowImage->initTransparentWithSize(kGlowSide, kGlowSide);
    // lockFocus makes the image the drawing target, which is why the context is fetched
    // afterwards; unlockFocus follows even when no context came back, leaving a transparent glow
    // cached.
    gGlowImage->lockFocus();
    if (QFGraphicsContext* context = QFGraphicsContext::getCurrentContext()) {
        QFColor* blue = QFColor::createWithRedGreenBlue(0.5f, 0.6f, 1.0f);
        const float centre = float(kGlowSide) / 2;
        context->saveGraphicsState();
        context->setAntialiasing(true);
        for (int32_t n = 0; n < kGlowSteps; ++n) {
            // Later, smaller discs paint over earlier ones, so each ring keeps its step's colour;
            // the blend fraction grows from 0 at the rim to 20/21 at the centre.
            context->setColor(QFColor::createByBlending(white(), blue, float(n) / float(kGlowSteps)));
            context->fillCircle(centre, centre, centre - float(n));
        }
        context->restoreGraphicsState();
    }
    gGlowImage->unlockFocus();
    return gGlowImage;
}

} // namespace

QFMetalAppearance::QFMetalAppearance() = default;

QFMetalAppearance::~QFMetalAppearance() = default;

QFClassDescription* QFMetalAppearance::registerClass()
{
    QFAppearance::registerClass();
    static constexpr QFClassRecord kRecord { "QFMetalAppearance", "QFAppearance", &QFMakeBare<QFMetalAppearance> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFClassDescription* QFMetalAppearance::getClassDescription()
{
    return registerClass();
}

void QFMetalAppearance::initObject()
{
    // Only the first instance builds them. The raised gradient runs from a 0.4 blend toward dark
    // grey at the top to 0.4 toward white at the bottom; the pressed one reverses this with 0.2.
    if (!gRaisedGradient) {
        gRaisedGradient = newGradient(QFColor::createByBlending(lightGray(), darkGray(), 0.4f),
            QFColor::createByBlending(lightGray(), white(), 0.4f));
        gPressedGradient = newGradient(QFColor::createByBlending(lightGray(), white(), 0.2f),
            QFColor::createByBlending(lightGray(), darkGray(), 0.2f));
    }
    QFAppearance::initObject();
}

QFString* QFMetalAppearance::getTitle()
{
    return QFSTR("Metal");
}

QFString* QFMetalAppearance::getIdentifier()
{
    return QFSTR("MetalAppearance");
}

QFColor* QFMetalAppearance::getDarkGrayColor()
{
    return darkGray();
}

QFColor* QFMetalAppearance::getLightGrayColor()
{
    return lightGray();
}

QFColor* QFMetalAppearance::getBackgroundColorForControlType(int32_t type, bool enabled, bool highlighted)
{
    // Push button through pull-down button get a gradient where a colour is expected; disabled
    // ones keep the base colour.
    if (enabled && type >= QFControlTypePushButton && type <= QFControlTypePullDownButton)
        return highlighted ? gPressedGradient : gRaisedGradient;
    return QFAppearance::getBackgroundColorForControlType(type, enabled, highlighted);
}

QFColor* QFMetalAppearance::getFrameColorForControlType(int32_t type, bool enabled, bool highlighted)
{
    if (enabled && (type == QFControlTypeProgressBar || type == QFControlTypeSlider || type == QFControlTypeVolumeSlider))
        return gRaisedGradient;
    return QFAppearance::getFrameColorForControlType(type, enabled, highlighted);
}

QFColor* QFMetalAppearance::getTextColorForControlType(int32_t, bool, bool)
{
    return getBlackColor();
}

void QFMetalAppearance::drawControl(QFGraphicsContext* context, int32_t type, QFRect rect, int32_t bezelStyle,
    int32_t intValue, bool enabled, int32_t highlighted, bool emphasised)
{
    if (type == QFControlTypeCircularSlider) {
        // A dial in relief: shadow down-right, light up-left, a dark rim and a light face.
        const float cx = rect.x + rect.height / 2;
        const float cy = rect.y + rect.height / 2;
        // Truncated and one less so the offset shadow and light discs stay inside: a rect 20 high
        // at the origin gives centre (10, 10), radius 9 and a face of radius 7. Both centre
        // coordinates come from the height.
        const float radius = std::trunc(rect.height / 2) - 1;
        context->setColor(getDarkGrayColor());
        context->fillCircle(cx + 1, cy + 1, radius);
        context->setColor(getWhiteColor());
        context->fillCircle(cx - 1, cy - 1, radius);
        context->setColor(QFColor::createByBlending(getLightGrayColor(), getDarkGrayColor(), 0.4f));
        context->fillCircle(cx, cy, radius);
        context->setColor(enabled ? QFColor::createByBlending(getLightGrayColor(), getWhiteColor(), 0.4f) : getLightGrayColor());
        context->fillCircle(cx, cy, radius - 2);
        return;
    }
    QFAppearance::drawControl(context, type, rect, bezelStyle, intValue, enabled, highlighted, emphasised);
    // Glow and sheen are inset by 2 on each side, so only enabled push buttons at least 6 by 6 get
    // them.
    if (type != QFControlTypePushButton || !enabled || rect.width < 6 || rect.height < 6)
        return;
    const QFRect inner = QFExpandRect(rect, -2);
    // A pressed button (any non-zero highlight) or one in the on state (intValue 1) glows instead
    // of showing a sheen.
    if (highlighted != 0 || intValue == 1) {
        drawGlow(inner.x, inner.y, inner.width, inner.height);
    } else {
        // A sheen just inside the top edge of a raised button.
        context->setColor(QFColor::createByBlending(getLightGrayColor(), getWhiteColor(), 0.6f));
        QFDrawPixelLine(context, inner.x, inner.y, inner.x + inner.width - 1, inner.y);
    }
}

void QFMetalAppearance::drawControlPart(QFGraphicsContext* context, int32_t type, QFRect rect, float value,
    float proportion, bool enabled, bool highlighted, bool flag)
{
    QFAppearance::drawControlPart(context, type, rect, value, proportion, enabled, highlighted, flag);
    if (type != QFControlTypeVolumeSlider)
        return;
    // A knob at y 0 and 12 high gives a grip from y 3, 6 high, with the dark row at 5 and the
    // white row at 6 below it.
    const QFRect grip = QFExpandRect(getKnobRectForControlType(type, rect, value, proportion), -3);
    const float left = grip.x, right = grip.x + grip.width - 1;
    const float row = grip.y + grip.height / 2 - 1;
    context->setColor(getDarkGrayColor());
    QFDrawPixelLine(context, left, row, right, row);
    context->setColor(getWhiteColor());
    QFDrawPixelLine(context, left, row + 1, right, row + 1);
}

void QFMetalAppearance::fillBackground(QFGraphicsContext* context, QFRect rect, QFRect clipRect)
{
    QFImage* image = backgroundImage();
    // A tile without pixels would never advance.
    if (!image || !hasPixels(image)) {
        QFAppearance::fillBackground(context, rect, clipRect);
        return;
    }
    const QFSize tile = image->getSize();
    // Only what lies in the rect, the clip and the context's visible bounds is drawn; the negated
    // tests below also reject NaN sizes.
    const QFRect area = QFIntersectionRect(QFIntersectionRect(rect, clipRect), context->getVisibleBoundsInUserSpace());
    if (!(area.width > 0) || !(area.height > 0))
        return;
    // Tiles keep their places from the rect's origin whatever part is drawn.
    const double firstColumn = std::floor((double(area.x) - rect.x) / tile.width);
    const double firstRow = std::floor((double(area.y) - rect.y) / tile.height);
    const double areaRight = double(area.x) + area.width, areaBottom = double(area.y) + area.height;
    // With rect.x 0, tiles 64 wide and area.x 100, firstColumn is 1, so the first tile starts at
    // 64 and its drawn part takes source x 36 onward.
    for (double ty = rect.y + firstRow * tile.height; ty < areaBottom; ty += tile.height) {
        for (double tx = rect.x + firstColumn * tile.width; tx < areaRight; tx += tile.width) {
            const QFRect part = QFIntersectionRect({ float(tx), float(ty), tile.width, tile.height }, area);
            if (part.width > 0 && part.height > 0)
                image->drawRectAtPoint({ float(part.x - tx), float(part.y - ty), part.width, part.height }, part.x, part.y);
        }
    }
}

bool QFMetalAppearance::usesNativeMenus()
{
    return true;
}

void QFMetalAppearance::drawGlow(float x, float y, float width, float height)
{
    QFImage* glow = glowImage();
    // The shared glow image is resized on every call, so its scaled size is whatever the last
    // caller asked for.
    glow->setScaledSize(width, height);
    glow->compositeToPoint(x, y, 2);
}
