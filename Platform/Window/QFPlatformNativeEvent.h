#pragma once

#include "Platform/Display/QFPlatformIntRect.h"

#include <cstdint>
#include <string>

// What a native window tells its delegate, in place of the original platform's window
// messages: one typed record per happening. Pointer positions are in the window's pixels and
// on the screen; times are the window system's milliseconds.

enum class QFPlatformNativeEventKind : uint8_t {
    mouseDown,
    mouseUp,
    mouseMoved, // also drags while a button is held
    wheel,
    keyDown, // also a held key repeating (`repeat` set)
    keyUp,
    focusIn,
    focusOut,
    enter,
    leave,
    expose, // the backing surface is not valid: the delegate draws `rect` into it
    configure, // the window's frame changed: `rect` on the parent
    destroyed, // the window is gone (its parent destroyed it, or the display was lost)
    closeRequested, // the window manager's close box of a top-level window
    captureLost, // a pointer grab ended that its owner did not end
    wake, // `QFPlatformNativeWindow::wake` from any thread
};

/** Modifier keys held, after a modifier key's own press or release. */
inline constexpr uint32_t kQFPlatformShiftModifier = 1u << 0;
inline constexpr uint32_t kQFPlatformControlModifier = 1u << 1;
inline constexpr uint32_t kQFPlatformAltModifier = 1u << 2;
/** Mouse buttons held before the event. */
inline constexpr uint32_t kQFPlatformLeftButtonHeld = 1u << 8;
inline constexpr uint32_t kQFPlatformMiddleButtonHeld = 1u << 9;
inline constexpr uint32_t kQFPlatformRightButtonHeld = 1u << 10;

enum class QFPlatformMouseButton : uint8_t { none = 0, left = 1, right = 2, middle = 3 };

struct QFPlatformNativeEvent {
    QFPlatformNativeEventKind kind = QFPlatformNativeEventKind::wake;
    uint32_t time = 0;
    uint32_t modifiers = 0; // the masks above

    // Pointer events, and the pointer's place at key events.
    int32_t x = 0;
    int32_t y = 0;
    int32_t rootX = 0;
    int32_t rootY = 0;
    QFPlatformMouseButton button = QFPlatformMouseButton::none;
    int32_t clickCount = 0; // 1 or 2 on mouse down (double clicks are synthesised), else 0
    int32_t wheelAxis = 0; // 0 vertical, 1 horizontal
    int32_t wheelDelta = 0; // +5 away from the user (or left), -5 towards (or right)

    // Key events.
    uint32_t keysym = 0; // from the whole modifier state
    uint32_t baseKeysym = 0; // the key's own name, whatever the modifiers ('a' for Shift+A)
    uint32_t keycode = 0;
    std::string text; // UTF-8, from the state with Control (and with it Alt) taken off; may be empty
    bool repeat = false;
    bool keypad = false; // a key of the numeric pad
    bool numLock = false; // Num Lock was on
    int32_t functionKey = 0; // 1 to 24 for F1 to F24

    // Expose and configure.
    QFPlatformIntRect rect;
};
