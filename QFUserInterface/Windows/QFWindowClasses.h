#pragma once

#include <cstdint>
#include <vector>

// The window classes of the toolkit's own top-level windows, as name records: registering one
// has no effect on the window system (windows are made by Platform), but the names, their order
// and the once-per-process rule hold, so whatever counts or names classes sees them.

struct QFWindowClassRecord {
    const char* name;
    int32_t extraBytes;       // per-window slots the toolkit keeps in the window's own fields
    bool receivesDoubleClicks;
    const char* cursorName;   // the theme cursor shown over the window
    int32_t backgroundColor;  // the system colour index of the background: the 3-D face
};

/** Registers "QFAppWindowFloating" and "QFAppWindowPanel" the first time; later calls do
 *  nothing. The module handle is not read. */
void QFRegisterWindowClasses(void* moduleInstance);
/** The classes registered so far, in registration order. */
const std::vector<QFWindowClassRecord>& QFGetRegisteredWindowClasses();
