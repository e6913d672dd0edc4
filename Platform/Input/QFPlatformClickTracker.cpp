/*
 * Sorts each press into a single or double click by comparing it with the press stored before it.
 */
#include "Platform/Input/QFPlatformClickTracker.h"

#include <cstdlib>

int32_t QFPlatformClickTracker::press(QFPlatformMouseButton button, int32_t rootX, int32_t rootY, uint32_t time)
{
    // Times wrap at 2^32 ms: the difference is taken modulo that.
    const bool doubles = _count == 1 && button == _button && uint32_t(time - _time) <= kQFPlatformDoubleClickMilliseconds
        && std::abs(rootX - _x) <= kQFPlatformDoubleClickDistance && std::abs(rootY - _y) <= kQFPlatformDoubleClickDistance;
    // After a double, _count is 2, so a third quick press fails the _count == 1 test and counts 1
    // again.
    _count = doubles ? 2 : 1;
    _button = button;
    _x = rootX;
    _y = rootY;
    _time = time;
    return _count;
}
