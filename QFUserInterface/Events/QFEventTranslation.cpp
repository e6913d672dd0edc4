#include "QFUserInterface/Events/QFEventTranslation.h"

#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Window/QFPlatformNativeEvent.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Events/QFToolTipTracking.h"

namespace {

using namespace QFPlatformKeysym;

// Flags a key event records for the next one: the modifiers and the right button's bit.
constexpr int32_t kRecordedFlagsMask = 0x4000000e;
// Flags that name a special key by themselves: the arrows, Delete and Insert.
constexpr int32_t kNamedKeyMask = 0x3f00;
constexpr char16_t kDeleteCharacter = 0x7f;

// The translation's memory, for the process.
int32_t gRecordedKeyFlags = 0;
bool gHasLastPosition = false;
QFPoint gLastPosition { -1.0f, -1.0f };

struct KeyFlagRow {
    uint32_t keysym;
    int32_t flag;
};

// The keys that have a flag of their own; the pad's keys with Num Lock off are the keys they
// stand for.
constexpr KeyFlagRow kKeyFlags[] = {
    { kBackSpace, QFBackspaceKeyMask },
    { kLeft, QFLeftArrowKeyMask },
    { kKeypadLeft, QFLeftArrowKeyMask },
    { kUp, QFUpArrowKeyMask },
    { kKeypadUp, QFUpArrowKeyMask },
    { kRight, QFRightArrowKeyMask },
    { kKeypadRight, QFRightArrowKeyMask },
    { kDown, QFDownArrowKeyMask },
    { kKeypadDown, QFDownArrowKeyMask },
    { kInsert, QFInsertKeyMask },
    { kKeypadInsert, QFInsertKeyMask },
    { kDelete, QFDeleteKeyMask },
    { kKeypadDelete, QFDeleteKeyMask },
    { kHelp, QFHelpKeyMask },
};

int32_t modifierFlagsOf(const QFPlatformNativeEvent& event)
{
    int32_t flags = 0;
    if (event.modifiers & kQFPlatformAltModifier)
        flags |= QFAlternateKeyMask;
    if (event.modifiers & kQFPlatformControlModifier)
        flags |= QFCommandKeyMask;
    if (event.modifiers & kQFPlatformShiftModifier)
        flags |= QFShiftKeyMask;
    return flags;
}

// What a pointer move reports as held: buttons, Shift and Ctrl (Alt is not among them).
bool isHeld(const QFPlatformNativeEvent& event)
{
    constexpr uint32_t kHeld = kQFPlatformShiftModifier | kQFPlatformControlModifier | kQFPlatformLeftButtonHeld
        | kQFPlatformMiddleButtonHeld | kQFPlatformRightButtonHeld;
    return (event.modifiers & kHeld) != 0;
}

QFPoint screenPointOf(const QFPlatformNativeEvent& event)
{
    return { static_cast<float>(event.rootX), static_cast<float>(event.rootY) };
}

void rememberPosition(QFPoint point)
{
    gHasLastPosition = true;
    gLastPosition = point;
}

bool isFunctionKey(uint32_t keysym)
{
    return keysym >= kF1 && keysym <= kF24;
}

// The key as the flag and title tables know it: the pad's keys by what they give (a digit with
// Num Lock on, an arrow without), the 102nd key as '<' whatever the layout puts there, every
// other key by its own name whatever the modifiers.
uint32_t virtualKeyOf(const QFPlatformNativeEvent& event)
{
    if (event.keypad)
        return event.keysym;
    if (event.keycode == kQFPlatformKeycode102nd)
        return kLess;
    return event.baseKeysym;
}

QFEvent* keyEventFor(const QFPlatformNativeEvent& event, int32_t modifiers)
{
    if (modifiers != gRecordedKeyFlags) {
        gRecordedKeyFlags = modifiers & kRecordedFlagsMask;
        return QFEvent::createFlagsChangedEvent(modifiers);
    }
    int32_t type = event.kind == QFPlatformNativeEventKind::keyUp ? QFKeyUpEvent : QFKeyDownEvent;
    uint32_t virtualKey = virtualKeyOf(event);
    QFString* characters = event.text.empty() ? nullptr : QFString::createWithCStringAndEncoding(event.text.c_str(), QFStringEncodingUTF8);
    // Delete types no character, as the original platform's keyboard had it.
    if (characters && (characters->getLength() == 0 || characters->getCharacterAtIndex(0) == kDeleteCharacter))
        characters = nullptr;
    int32_t flags = modifiers;
    // Shift with the pad's middle key and Num Lock on: the pad's 5 with Shift.
    if (virtualKey == kKeypadBegin && event.numLock) {
        virtualKey = kKeypad5;
        characters = QFSTR("5");
        flags |= QFShiftKeyMask;
    }
    const int32_t flag = QFKeyFlagForVirtualKey(virtualKey);
    char16_t title = QFKeyTitleCharacterForVirtualKey(characters ? virtualKey : 0, flag);
    // Return on the pad is the extended Return.
    if (characters && characters->getCharacterAtIndex(0) == 13 && event.keypad)
        flags |= QFNumericPadKeyMask;
    flags |= flag;
    if (isFunctionKey(virtualKey))
        title = static_cast<char16_t>(virtualKey - kF1 + 1);
    if (type == QFKeyDownEvent && event.repeat)
        type = QFKeyRepeatEvent;
    gRecordedKeyFlags = flags & kRecordedFlagsMask;
    if ((flags & QFFunctionKeyMask) || (flags & kNamedKeyMask) || (!characters && flags >= QFNumericPadKeyMask))
        return QFEvent::createKeyEvent(type, QFString::getEmptyString(), flags, title);
    if (characters)
        return QFEvent::createKeyEvent(type, characters, flags, title);
    return nullptr;
}

QFEvent* eventFor(const QFPlatformNativeEvent& event, bool* tracksToolTip)
{
    const int32_t modifiers = modifierFlagsOf(event);
    const QFPoint point = screenPointOf(event);
    *tracksToolTip = true;
    switch (event.kind) {
    case QFPlatformNativeEventKind::mouseDown: {
        const int32_t button = static_cast<int32_t>(event.button);
        const int32_t flags = event.button == QFPlatformMouseButton::right ? modifiers | QFRightMouseButtonMask : modifiers;
        rememberPosition(point);
        return QFEvent::createMouseEvent(QFMouseDownEvent, point.x, point.y, event.clickCount == 2 ? 2 : 1, button, flags);
    }
    case QFPlatformNativeEventKind::mouseUp:
        rememberPosition(point);
        return QFEvent::createMouseEvent(QFMouseUpEvent, point.x, point.y, 0, static_cast<int32_t>(event.button), modifiers);
    case QFPlatformNativeEventKind::mouseMoved:
        if (gHasLastPosition && point.x == gLastPosition.x && point.y == gLastPosition.y) {
            *tracksToolTip = false;
            return nullptr;
        }
        rememberPosition(point);
        return QFEvent::createMouseEvent(QFMouseMovedEvent, point.x, point.y, 0, 0, modifiers);
    case QFPlatformNativeEventKind::wheel:
        rememberPosition(point);
        return QFEvent::createScrollWheelEvent(point.x, point.y, event.wheelDelta < 0 ? -5 : 5, event.wheelAxis, modifiers);
    case QFPlatformNativeEventKind::keyDown:
    case QFPlatformNativeEventKind::keyUp:
        return keyEventFor(event, modifiers);
    case QFPlatformNativeEventKind::focusIn:
    case QFPlatformNativeEventKind::focusOut:
    case QFPlatformNativeEventKind::enter:
    case QFPlatformNativeEventKind::leave:
    case QFPlatformNativeEventKind::expose:
    case QFPlatformNativeEventKind::configure:
    case QFPlatformNativeEventKind::destroyed:
    case QFPlatformNativeEventKind::closeRequested:
    case QFPlatformNativeEventKind::captureLost:
    case QFPlatformNativeEventKind::wake:
        break;
    }
    *tracksToolTip = false;
    return nullptr;
}

} // namespace

QFEvent* QFCreateEventFromWindowsMessage(QFToolTipClient* rootView, const QFPlatformNativeEvent& event)
{
    switch (event.kind) {
    case QFPlatformNativeEventKind::focusIn:
    case QFPlatformNativeEventKind::focusOut:
        if (QFPlatformNativeWindow* window = rootView ? rootView->getToolTipNativeWindow() : nullptr)
            QFToolTipNoteFocus(window->getId(), event.kind == QFPlatformNativeEventKind::focusIn);
        break;
    case QFPlatformNativeEventKind::mouseDown:
    case QFPlatformNativeEventKind::mouseUp:
    case QFPlatformNativeEventKind::mouseMoved:
    case QFPlatformNativeEventKind::wheel:
    case QFPlatformNativeEventKind::keyDown:
    case QFPlatformNativeEventKind::keyUp:
    case QFPlatformNativeEventKind::enter:
    case QFPlatformNativeEventKind::leave:
        QFToolTipNotePointer(screenPointOf(event));
        break;
    default:
        break;
    }
    bool tracksToolTip = false;
    QFEvent* translated = eventFor(event, &tracksToolTip);
    if (tracksToolTip && QFToolTipTrackingStart(rootView))
        QFTrackToolTip(rootView, event.kind == QFPlatformNativeEventKind::mouseMoved, isHeld(event), screenPointOf(event));
    return translated;
}

int32_t QFKeyFlagForVirtualKey(uint32_t keysym)
{
    for (const KeyFlagRow& row : kKeyFlags) {
        if (row.keysym == keysym)
            return row.flag;
    }
    if ((keysym >= kKeypad0 && keysym <= kKeypad9) || (keysym >= kKeypadMultiply && keysym <= kKeypadDivide))
        return QFNumericPadKeyMask;
    if (isFunctionKey(keysym))
        return QFFunctionKeyMask;
    return 0;
}

char16_t QFKeyTitleCharacterForVirtualKey(uint32_t keysym, int32_t flag)
{
    const uint32_t character = QFPlatformKeyboard::keysymToCharacter(keysym);
    if (character > 0xFFFF)
        return 0;
    // The pad's keys give the digit or sign on them; others are their own character.
    if (flag & QFNumericPadKeyMask)
        return static_cast<char16_t>(character);
    if (character >= u'a' && character <= u'z')
        return static_cast<char16_t>(character - 0x20);
    return static_cast<char16_t>(character);
}

void QFResetEventTranslation()
{
    gRecordedKeyFlags = 0;
    gHasLastPosition = false;
    gLastPosition = { -1.0f, -1.0f };
}
