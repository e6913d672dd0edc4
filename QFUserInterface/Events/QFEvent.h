#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>

class QFString;

/** Event types; the values reach archives. */
enum QFEventType : int32_t {
    QFMouseDownEvent = 1,
    QFKeyDownEvent = 2,
    QFPeriodicEvent = 3,
    QFFlagsChangedEvent = 4,
    QFMouseMovedEvent = 5,
    QFMouseUpEvent = 6,
    QFScrollWheelEvent = 7,
    QFKeyRepeatEvent = 8,
    QFKeyUpEvent = 9,
    QFCharactersEvent = 14,
};

/** Bits of an event's key flags; the values reach archives and key descriptions. */
enum QFKeyFlags : int32_t {
    QFCommandKeyMask = 0x2,   // Ctrl: the platform's command modifier
    QFShiftKeyMask = 0x4,
    QFAlternateKeyMask = 0x8,
    QFControlKeyMask = 0x10,  // only from key descriptions ("Control-")
    QFNumericPadKeyMask = 0x20,
    QFHelpKeyMask = 0x40,
    QFFunctionKeyMask = 0x80, // F1 to F24; the title character holds the number
    QFLeftArrowKeyMask = 0x100,
    QFRightArrowKeyMask = 0x200,
    QFUpArrowKeyMask = 0x400,
    QFDownArrowKeyMask = 0x800,
    QFDeleteKeyMask = 0x1000,
    QFInsertKeyMask = 0x2000,
    QFBackspaceKeyMask = 0x4000,
    QFRightMouseButtonMask = 0x40000000,
};

/** Help, the four arrows, Delete, Insert and Backspace: key events with any of them are equal
 *  exactly when their flags are. */
inline constexpr int32_t kQFSpecialKeyMask = 0x7f40;

/**
 * One piece of user input: its type, modifier and special-key flags, the typed characters (key
 * sequence), the mouse location in screen pixels, the button and click count, or a wheel step.
 * Views get them from the root view; menus and short cuts describe keys as texts ("Command-S",
 * "Shift-F10", "Return (Num)") that parseKeyDescription reads and getKeyDescription writes.
 *
 * The makers answer new autoreleased events with the defaults (location -1, -1; button 1;
 * click count 1) but for what they name. The current event (the one being dispatched) is
 * retained until replaced; the periodic event (type 3, passed to the end-of-event step after a
 * timer fired) is made once and kept.
 *
 * Thread: the user-interface thread. Bad archives fail the coder, never the process.
 *
 *     QFEvent* save = QFEvent::createKeyEventWithKeyDescription(QFSTR("Command-S"));
 *     if (save->isEqual(event)) ...
 */
class QFEvent : public QFObject {
public:
    static QFEvent* createMouseEvent(int32_t type, float x, float y, int32_t clickCount, int32_t button, int32_t keyFlags);
    static QFEvent* createScrollWheelEvent(float x, float y, int32_t delta, int32_t axis, int32_t keyFlags);
    /** The sequence is retained. */
    static QFEvent* createKeyEvent(int32_t type, QFString* keySequence, int32_t keyFlags, char16_t titleCharacter);
    /** Type 4 at the mouse location the end-of-event step remembered last. */
    static QFEvent* createFlagsChangedEvent(int32_t keyFlags);
    static QFEvent* getPeriodicEvent();
    /** A type-2 event without sequence; flags and title character 0 when the text is no key. */
    static QFEvent* createKeyEventWithKeyDescription(QFString* description);

    /** Null when none is being dispatched. */
    static QFEvent* getCurrentEvent();
    static void setCurrentEvent(QFEvent* event);
    /** 0 without a current event. */
    static int32_t getCurrentEventType();

    /**
     * Reads "Command-", "Control-", "Alt-" and "Shift-" (anywhere, each once) and " (Num)", then
     * the key: "Left", "Right", "Down", "Up", "Return", "Esc", "Delete", "Backspace", "F1" to
     * "F24", or one character (a to z upper-cased). False, with both outputs 0, for a null or
     * empty text and for a key part of several characters that is no key name (logged).
     */
    static bool parseKeyDescription(QFString* description, int32_t* keyFlags, char16_t* titleCharacter);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** Only key-down events (type 2) are ever equal; see the source for the rule. */
    bool isEqual(QFObject* other) override;
    /** The root's description, "eventType:%d" and "clickCount:%d". */
    QFString* getObjectDescription() override;
    /** Positional coders (class version 1): the type; key-down events also flags, sequence and
     *  title character. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    int32_t getType() const { return _type; }
    int32_t getKeyFlags() const { return _keyFlags; }
    QFString* getKeySequence() { return _keySequence; }
    int32_t getMouseWheelAxis() const { return _mouseWheelAxis; }
    QFPoint getMouseLocation() const { return _mouseLocation; }
    int32_t getMouseWheelDelta() const { return _mouseWheelDelta; }
    int32_t getMouseButton() const { return _mouseButton; }
    int32_t getClickCount() const { return _clickCount; }
    char16_t getKeyTitleCharacter() const { return _keyTitleCharacter; }

    /** In fixed English words: "Command-Shift-F10", "Return (Num)"; autoreleased. */
    QFString* getKeyDescription();
    /** The same with every word from the translation table "Keyboard"; the command flag reads
     *  "Control-" there, as the key is labelled. */
    QFString* getLocalizedKeyDescription();

private:
    QFString* _describeKey(bool localized);

    int32_t _type = 0;
    int32_t _keyFlags = 0;
    QFString* _keySequence = nullptr;
    int32_t _mouseWheelAxis = 0;
    QFPoint _mouseLocation { -1.0f, -1.0f };
    int32_t _mouseWheelDelta = 0;
    int32_t _mouseButton = 1;
    int32_t _clickCount = 1;
    char16_t _keyTitleCharacter = 0;
};
