#pragma once

#include <cstdint>

class QFEvent;
class QFToolTipClient;
struct QFPlatformNativeEvent;

// Input translation: the native events of a root view's window become QFEvents, and tool tips are
// tracked beside it. The native event's kinds are taken in the order of the original platform's
// message table: button downs (a double click has click count 2) and ups, moves, the wheel, key
// downs and key ups. Characters come with their key-down event; focus, crossing, expose,
// configure, destroy, close, capture and wake events make no event. User-interface thread only.
//
//     QFEvent* event = QFCreateEventFromWindowsMessage(rootView, nativeEvent);
//     if (event)
//         rootView->dispatchEvent(event);

/**
 * The event for a native event of the root view's window, or null. Mouse and wheel events carry
 * the modifier flags (Ctrl 0x2, Shift 0x4, Alt 0x8; a right-button down adds 0x40000000) and the
 * pointer's place on the screen; a move to the place of the last event made gives none. A key
 * whose modifiers differ from those of the previous key event is a flags-changed event (type 4);
 * otherwise the key's flag (QFKeyFlagForVirtualKey) is added and the event has the key's
 * characters (with Ctrl taken off: Ctrl+S types "s") and title character; a held key's repeat is
 * type 8; a modifier key alone makes none. The root view may be null: there is then no tool-tip
 * tracking.
 */
QFEvent* QFCreateEventFromWindowsMessage(QFToolTipClient* rootView, const QFPlatformNativeEvent& event);

/** The special-key flag of a key by its keysym: Backspace 0x4000, the arrows 0x100 to 0x800,
 *  Insert 0x2000, Delete 0x1000 (also the numeric pad's with Num Lock off), Help 0x40, the digit
 *  and operator keys of the numeric pad 0x20, F1 to F24 0x80; 0 for any other. */
int32_t QFKeyFlagForVirtualKey(uint32_t keysym);

/** The character printed on a key by its keysym: with 0x20 the pad's digit or operator, else the
 *  key's character with a to z upper-cased ('<' for the 102nd key); 0 for a key without one. */
char16_t QFKeyTitleCharacterForVirtualKey(uint32_t keysym, int32_t flag);

/** Forgets the modifiers of the last key event and the place of the last pointer event, as at
 *  the start of the process. */
void QFResetEventTranslation();
