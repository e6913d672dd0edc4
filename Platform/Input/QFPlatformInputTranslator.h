#pragma once

#include "Platform/Input/QFPlatformClickTracker.h"
#include "Platform/Window/QFPlatformNativeEvent.h"

#include <bitset>
#include <cstdint>

class QFPlatformKeyboard;

// Turns the window system's pointer and key events (or a test's injected ones) into native
// events: buttons 1, 2 and 3 become left, middle and right with synthesised double clicks;
// buttons 4 and 5 become wheel steps of +5 and -5 on axis 0, 6 and 7 the same on axis 1 (their
// releases give nothing); keys go through the keyboard map, and a press of a key that is already
// down (detectable auto-repeat sends no release in between) is a repeat. One translator per
// display, user-interface thread only.

/** A pointer or key event as the window system reports it. */
struct QFPlatformRawInput {
    enum class Type : uint8_t { buttonPress, buttonRelease, motion, keyPress, keyRelease };
    Type type = Type::motion;
    uint32_t detail = 0; // the button number or the keycode
    uint16_t state = 0; // modifiers and buttons before the event
    int32_t x = 0;
    int32_t y = 0;
    int32_t rootX = 0;
    int32_t rootY = 0;
    uint32_t time = 0;
};

class QFPlatformInputTranslator {
public:
    /** The keyboard map may change (a new keyboard); null translates no keys. */
    void setKeyboard(const QFPlatformKeyboard* keyboard) { _keyboard = keyboard; }

    /** False when the input makes no event (a wheel button's release, a key without a map). */
    bool translate(const QFPlatformRawInput& input, QFPlatformNativeEvent& event);
    /** Forgets held keys and the last click, as when the focus goes elsewhere. */
    void reset();

private:
    const QFPlatformKeyboard* _keyboard = nullptr;
    QFPlatformClickTracker _clicks;
    std::bitset<256> _keysDown;
};
