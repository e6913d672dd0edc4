#pragma once

#include "Platform/Window/QFPlatformNativeEvent.h"

#include <cstdint>

// Double clicks, which the window system leaves to its clients: a press of the same button
// within 500 ms of the last press and within 4 pixels of it on each axis is a double click; the
// press after a double click starts over. User-interface thread only.

inline constexpr uint32_t kQFPlatformDoubleClickMilliseconds = 500;
inline constexpr int32_t kQFPlatformDoubleClickDistance = 4;

class QFPlatformClickTracker {
public:
    /** The click count of a press at the screen position and time (milliseconds): 1 or 2. */
    int32_t press(QFPlatformMouseButton button, int32_t rootX, int32_t rootY, uint32_t time);
    /** Forgets the last press: the next one counts 1. */
    void reset() { _count = 0; }

private:
    QFPlatformMouseButton _button = QFPlatformMouseButton::none;
    int32_t _x = 0;
    int32_t _y = 0;
    uint32_t _time = 0;
    int32_t _count = 0;
};
