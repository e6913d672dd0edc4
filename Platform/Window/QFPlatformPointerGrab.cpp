#include "Platform/Window/QFPlatformPointerGrab.h"

#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

QFPlatformPointerGrab::QFPlatformPointerGrab(QFPlatformNativeWindow& window, uint32_t time)
    : _display(&window.getDisplay())
    , _time(time)
{
    if (!_display->_checkThread("QFPlatformPointerGrab"))
        return;
    _display->retain();
    _held = true; // the display reference, given back at the end
    if (window.isDead() || _display->isLost())
        return;
    // A grab still held by someone else ends first: its window hears that it lost the pointer.
    _display->_endGrab(false);
    if (!_display->_grabPointer(window.getId(), time))
        return;
    _serial = ++_display->_grabSerial;
    _display->_grabWindow = window.getId();
}

QFPlatformPointerGrab::~QFPlatformPointerGrab()
{
    if (!_held || !_display->_checkThread("QFPlatformPointerGrab::~QFPlatformPointerGrab"))
        return;
    // Ended already when the window died, the display was lost or a newer grab took over.
    if (isHeld()) {
        _display->_endGrab(true);
        _display->_ungrabPointer(_time);
    }
    _display->release();
}

bool QFPlatformPointerGrab::isHeld() const
{
    return _serial && _display->_grabWindow && _display->_grabSerial == _serial && !_display->isLost();
}
