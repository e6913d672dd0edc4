/*
 * Wraps a cursor id made by the display from an image or a theme name, and holds a reference on
 * the display for as long as the cursor lives. The destructor frees the id through the same
 * display.
 */
#include "Platform/Cursor/QFPlatformCursor.h"

#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"

#include <algorithm>

std::unique_ptr<QFPlatformCursor> QFPlatformCursor::createFromImage(QFPlatformDisplay& display, const QFPlatformSurface& image, int32_t hotX,
    int32_t hotY)
{
    if (!display._checkThread("QFPlatformCursor::createFromImage") || display.isLost() || image.isEmpty())
        return nullptr;
    // The hot spot is clamped into the image: for a 32×32 image, hotX 40 becomes 31 and -5 becomes
    // 0. An id of 0 means the display could not make the cursor.
    const uint32_t id = display._createCursor(image, std::clamp(hotX, 0, image.getWidth() - 1), std::clamp(hotY, 0, image.getHeight() - 1));
    return id ? std::unique_ptr<QFPlatformCursor>(new QFPlatformCursor(display, id)) : nullptr;
}

std::unique_ptr<QFPlatformCursor> QFPlatformCursor::createNamed(QFPlatformDisplay& display, const std::string& name)
{
    if (!display._checkThread("QFPlatformCursor::createNamed") || display.isLost() || name.empty())
        return nullptr;
    const uint32_t id = display._loadThemeCursor(name);
    return id ? std::unique_ptr<QFPlatformCursor>(new QFPlatformCursor(display, id)) : nullptr;
}

QFPlatformCursor::QFPlatformCursor(QFPlatformDisplay& display, uint32_t id)
    : _display(&display)
    , _id(id)
{
    // Paired with the release in the destructor, so the display outlives every cursor made from
    // it.
    _display->retain();
}

QFPlatformCursor::~QFPlatformCursor()
{
    // On the wrong thread, the destructor neither frees the id nor releases the display.
    if (!_display->_checkThread("QFPlatformCursor::~QFPlatformCursor"))
        return;
    // With a lost display the id is not freed, but the reference is still dropped.
    if (!_display->isLost())
        _display->_freeCursor(_id);
    _display->release();
}
