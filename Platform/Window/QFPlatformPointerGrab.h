#pragma once

#include <cstdint>

class QFPlatformDisplay;
class QFPlatformNativeWindow;

// The pointer held for one window while a button is not (a drag's tracking past the implicit
// grab of a held button): every pointer event goes to the window until the grab ends. The grab
// ends with the object, on every way out (the window may go first), exceptions included; also when the window dies or the
// display is lost (the window then hears `captureLost` if it still lives). A newer grab ends an
// older one. User-interface thread only.
//
//     QFPlatformPointerGrab grab(*window, event.time);
//     if (grab.isHeld())
//         trackUntilRelease(); // pumps the run loop

class QFPlatformPointerGrab {
public:
    QFPlatformPointerGrab(QFPlatformNativeWindow& window, uint32_t time);
    ~QFPlatformPointerGrab();
    QFPlatformPointerGrab(const QFPlatformPointerGrab&) = delete;
    QFPlatformPointerGrab& operator=(const QFPlatformPointerGrab&) = delete;

    /** Whether the server granted the grab and it has not ended since. */
    bool isHeld() const;

private:
    QFPlatformDisplay* _display; // held while the grab object lives
    uint32_t _time;
    bool _held = false;
    uint64_t _serial = 0; // the display's count of grabs when this one was granted; 0 when refused
};
