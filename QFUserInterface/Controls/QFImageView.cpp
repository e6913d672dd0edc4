/*
 * Shows one retained image, placed by getImageRect according to the scaling mode and drawn by
 * stretching the image's whole drawn surface into that rect. The setters for image, border style
 * and scaling each mark the view for redisplay; the border style is stored and persisted but not
 * used in drawing here.
 */
#include "QFUserInterface/Controls/QFImageView.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include <algorithm>

QFClassDescription* QFImageView::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFImageView, _image, "QFImage"),
        QF_ATTRIBUTE(QFImageView, _borderStyle, 'i'),
        QF_ATTRIBUTE(QFImageView, _imageScaling, 'i'),
    };
    static constexpr QFClassRecord kRecord { "QFImageView", "QFView", &QFMakeBare<QFImageView>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

void QFImageView::releaseObjects()
{
    QFRelease(_image);
    QFView::releaseObjects();
}

void QFImageView::setImage(QFImage* image)
{
    QFAssign(_image, image);
    setNeedsDisplay();
}

void QFImageView::setBorderStyle(int32_t style)
{
    _borderStyle = style;
    setNeedsDisplay();
}

void QFImageView::setImageScaling(int32_t scaling)
{
    _imageScaling = scaling;
    setNeedsDisplay();
}

QFRect QFImageView::getImageRect()
{
    const QFRect bounds = getBounds();
    // No image gives an empty rect rather than the bounds.
    if (!_image)
        return { 0, 0, 0, 0 };
    const QFSize size = _image->getSize();
    switch (_imageScaling) {
    case QFImageScaleToFit:
        return bounds;
    case QFImageScaleProportionally: {
        // Guards the divisions below against an image with no width or height.
        if (size.width <= 0 || size.height <= 0)
            return { 0, 0, 0, 0 };
        // The smaller ratio keeps both sides inside: bounds 200×100 and an image 50×50 give min(4,
        // 2) = 2, so a 100×100 rect at the top-left.
        const float scale = std::min(bounds.width / size.width, bounds.height / size.height);
        return { 0, 0, size.width * scale, size.height * scale };
    }
    default:
        return { 0, 0, size.width, size.height };
    }
}

void QFImageView::drawRect(QFRect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    const QFPlatformSurface* surface = _image ? _image->getDrawnSurface() : nullptr;
    // Nothing is drawn without a context or with an empty surface.
    if (!gc || !surface || surface->getWidth() <= 0 || surface->getHeight() <= 0)
        return;
    gc->drawSurface(*surface, 0, 0, surface->getWidth(), surface->getHeight(), getImageRect(), 2, 1.0);
}
