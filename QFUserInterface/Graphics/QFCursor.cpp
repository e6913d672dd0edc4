/*
 * Turns an image and a hot spot into a window-system pointer shape, made on the first request for
 * a display and cached together with that display. Changing the image or asking for another
 * display discards the cache. When a shape cannot be made, the code falls back to the named arrow,
 * and a failed attempt is retried on the next request because the display is recorded only on
 * success.
 */
#include "QFUserInterface/Graphics/QFCursor.h"

#include "QFUserInterface/Graphics/QFImage.h"

#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"

#include <cmath>

namespace {

// The cursor resources of images are numbered this far above the images.
constexpr int32_t kCursorResourceOffset = 1000;
// The shape the window system shows where no cursor of ours is.
constexpr const char* kArrowCursorName = "left_ptr";

int32_t wholePixel(float value)
{
    // Non-finite values give 0; other values are clamped to ±1e6 and truncated toward zero, so 6.9
    // gives 6 and −0.5 gives 0.
    return std::isfinite(value) ? int32_t(std::trunc(std::fmax(std::fmin(value, 1e6f), -1e6f))) : 0;
}

} // namespace

QFCursor* QFCursor::createWithImageAndHotSpot(QFImage* image, float x, float y)
{
    QFCursor* cursor = QFAutorelease(QFNew<QFCursor>());
    cursor->setImage(image);
    cursor->_hotSpotX = x;
    cursor->_hotSpotY = y;
    return cursor;
}

QFCursor::QFCursor() = default;

QFCursor::~QFCursor() = default;

QFClassDescription* QFCursor::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFCursor", "QFObject", &QFMakeBare<QFCursor> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFCursor::releaseObjects()
{
    // The shape is dropped before the image it was made from is released.
    _platformCursor.reset();
    _platformDisplay = nullptr;
    QFRelease(_image);
    QFObject::releaseObjects();
}

void QFCursor::setImage(QFImage* image)
{
    // Setting the same image keeps the cached shape; otherwise the cache is dropped before the new
    // image is assigned.
    if (image != _image) {
        _platformCursor.reset();
        _platformDisplay = nullptr;
    }
    QFAssign(_image, image);
}

const QFPlatformCursor* QFCursor::getPlatformCursor(QFPlatformDisplay& display)
{
    if (_platformCursor && _platformDisplay == &display)
        return _platformCursor.get();
    _platformCursor.reset();
    _platformDisplay = nullptr;
    // A lost display answers null and leaves nothing cached.
    if (display.isLost())
        return nullptr;
    if (_image) {
        const QFPlatformSurface* pixels = _image->getDrawnSurface();
        if (pixels)
            _platformCursor = QFPlatformCursor::createFromImage(display, *pixels, wholePixel(_hotSpotX), wholePixel(_hotSpotY));
        if (!_platformCursor)
            QFLog("QFCursor: Cannot load CURS resource %i.", _image->getResourceId() + kCursorResourceOffset);
    }
    if (!_platformCursor)
        _platformCursor = QFPlatformCursor::createNamed(display, kArrowCursorName);
    if (_platformCursor)
        _platformDisplay = &display;
    return _platformCursor.get();
}

void QFCursor::setInWindow(QFPlatformNativeWindow& window)
{
    // getPlatformCursor can answer null, and the window receives that null as it is.
    window.setCursor(getPlatformCursor(window.getDisplay()));
}
