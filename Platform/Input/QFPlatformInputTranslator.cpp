/*
 * Maps raw pointer and key input to native events. Time, positions, modifiers and held buttons are
 * filled in first for every kind, then the input type picks wheel, button, motion or key handling.
 * Button presses feed the click tracker. Key events go through the keyboard map and a 256-bit
 * record of held keycodes, which marks repeats. reset clears both the held keys and the click
 * history.
 */
#include "Platform/Input/QFPlatformInputTranslator.h"

#include "Platform/Input/QFPlatformKeyboard.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// One wheel click moves this many units; the even buttons 4 and 6 give +5, the odd 5 and 7 give
// -5.
constexpr int32_t kWheelStep = 5;

QFPlatformMouseButton buttonOf(uint32_t detail)
{
    switch (detail) {
    case 1:
        return QFPlatformMouseButton::left;
    case 2:
        return QFPlatformMouseButton::middle;
    case 3:
        return QFPlatformMouseButton::right;
    default:
        return QFPlatformMouseButton::none;
    }
}

// Turns the state's button bits into the held-button flags that are ORed into every event's
// modifiers.
uint32_t heldButtons(uint16_t state)
{
    uint32_t held = 0;
    if (state & kQFPlatformStateButton1)
        held |= kQFPlatformLeftButtonHeld;
    if (state & kQFPlatformStateButton2)
        held |= kQFPlatformMiddleButtonHeld;
    if (state & kQFPlatformStateButton3)
        held |= kQFPlatformRightButtonHeld;
    return held;
}

} // namespace

bool QFPlatformInputTranslator::translate(const QFPlatformRawInput& input, QFPlatformNativeEvent& event)
{
    // Starts from a default event so that no field from an earlier translation leaks into this
    // one.
    event = QFPlatformNativeEvent();
    event.time = input.time;
    event.x = input.x;
    event.y = input.y;
    event.rootX = input.rootX;
    event.rootY = input.rootY;
    uint32_t modifiers = 0;
    if (input.state & kQFPlatformStateShift)
        modifiers |= kQFPlatformShiftModifier;
    if (input.state & kQFPlatformStateControl)
        modifiers |= kQFPlatformControlModifier;
    // Without a keyboard map, Alt is taken to be Mod1.
    if (input.state & (_keyboard ? _keyboard->getAltMask() : kQFPlatformStateMod1))
        modifiers |= kQFPlatformAltModifier;
    event.modifiers = modifiers | heldButtons(input.state);

    switch (input.type) {
    case QFPlatformRawInput::Type::buttonPress:
        // Buttons 4 to 7 are wheel clicks: 6 and 7 on axis 1, 4 and 5 on axis 0; e.g. detail 5
        // gives axis 0 with delta -5.
        if (input.detail >= 4 && input.detail <= 7) {
            event.kind = QFPlatformNativeEventKind::wheel;
            event.wheelAxis = input.detail >= 6 ? 1 : 0;
            event.wheelDelta = input.detail % 2 == 0 ? kWheelStep : -kWheelStep;
            return true;
        }
        event.kind = QFPlatformNativeEventKind::mouseDown;
        event.button = buttonOf(input.detail);
        // Button numbers outside 1 to 7 make no event and leave the click tracker untouched.
        if (event.button == QFPlatformMouseButton::none)
            return false;
        event.clickCount = _clicks.press(event.button, input.rootX, input.rootY, input.time);
        return true;
    case QFPlatformRawInput::Type::buttonRelease:
        event.kind = QFPlatformNativeEventKind::mouseUp;
        event.button = buttonOf(input.detail);
        // Releases of wheel buttons and of unknown buttons give no event.
        return event.button != QFPlatformMouseButton::none;
    case QFPlatformRawInput::Type::motion:
        event.kind = QFPlatformNativeEventKind::mouseMoved;
        return true;
    case QFPlatformRawInput::Type::keyPress:
    case QFPlatformRawInput::Type::keyRelease: {
        // Keycodes above 255 would not fit the held-keys bitset, so they are dropped.
        if (!_keyboard || input.detail > 255)
            return false;
        const bool press = input.type == QFPlatformRawInput::Type::keyPress;
        event.kind = press ? QFPlatformNativeEventKind::keyDown : QFPlatformNativeEventKind::keyUp;
        event.keycode = input.detail;
        // Read before the bit is updated: a press while the bit is still set is an auto-repeat.
        event.repeat = press && _keysDown.test(input.detail);
        _keysDown.set(input.detail, press);
        QFPlatformKeyTranslation translation = _keyboard->translate(input.detail, input.state, press);
        event.keysym = translation.keysym;
        event.baseKeysym = translation.baseKeysym;
        event.numLock = translation.numLock;
        event.text = std::move(translation.text);
        // Replaces the modifiers computed above with the keyboard's, which include the key's own
        // effect; pressing Shift reports Shift held.
        event.modifiers = translation.modifiers | heldButtons(input.state);
        event.keypad = event.keysym >= XKB_KEY_KP_Space && event.keysym <= XKB_KEY_KP_Equal;
        if (event.keysym >= XKB_KEY_F1 && event.keysym <= XKB_KEY_F24)
            event.functionKey = int32_t(event.keysym - XKB_KEY_F1) + 1;
        return true;
    }
    }
    return false;
}

void QFPlatformInputTranslator::reset()
{
    _keysDown.reset();
    _clicks.reset();
}
