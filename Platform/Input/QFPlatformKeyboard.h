#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct xkb_keymap;

// A keyboard map (xkbcommon) and the translation of one key event by it. The window system's
// state field tells the modifiers and group as they were before the event, so the key's own
// modifier effect is applied first: Shift's press reports Shift held, its release reports it
// gone. The keysym comes from the whole state; the text from the state with Control taken off
// (and Alt with it when both are held), so Ctrl+S types "s" and AltGr-style Ctrl+Alt gives the
// plain character. User-interface thread only.
//
//     auto keyboard = QFPlatformKeyboard::createFromNames("us");
//     QFPlatformKeyTranslation t = keyboard->translate(keyboard->findKeycode(0x73 /* s */), 0x4 /* Control */, true);
//     // t.keysym == 's', t.text == "s", t.modifiers == kQFPlatformControlModifier

struct QFPlatformKeyTranslation {
    uint32_t keysym = 0;
    /** The key's own name whatever the modifiers: its keysym at the first level of the first
     *  group ('a' for Shift+A, '1' for Shift+1). */
    uint32_t baseKeysym = 0;
    std::string text;
    uint32_t modifiers = 0; // kQFPlatform…Modifier masks, after the key's own effect
    bool numLock = false;   // Num Lock was on
};

/** The window system's state bits: Shift, Lock, Control, Mod1 (Alt) to Mod5, the buttons. */
inline constexpr uint16_t kQFPlatformStateShift = 1u << 0;
inline constexpr uint16_t kQFPlatformStateLock = 1u << 1;
inline constexpr uint16_t kQFPlatformStateControl = 1u << 2;
inline constexpr uint16_t kQFPlatformStateMod1 = 1u << 3;
inline constexpr uint16_t kQFPlatformStateMod2 = 1u << 4;
inline constexpr uint16_t kQFPlatformStateButton1 = 1u << 8;
inline constexpr uint16_t kQFPlatformStateButton2 = 1u << 9;
inline constexpr uint16_t kQFPlatformStateButton3 = 1u << 10;

class QFPlatformKeyboard {
public:
    /** A keyboard of the evdev rules and pc105 model with the layout, variant and options named
     *  (the headless keyboard of tests); null when they name no keymap. */
    static std::unique_ptr<QFPlatformKeyboard> createFromNames(const std::string& layout, const std::string& variant = "",
        const std::string& options = "");
    /** Takes over a keymap (one reference), for the window system's own. Null for null. */
    static std::unique_ptr<QFPlatformKeyboard> createWithKeymap(xkb_keymap* keymap);
    /** A keysym by its name ("Shift_L", "KP_Enter"); 0 for an unknown name. */
    static uint32_t keysymFromName(const std::string& name);

    ~QFPlatformKeyboard();
    QFPlatformKeyboard(const QFPlatformKeyboard&) = delete;
    QFPlatformKeyboard& operator=(const QFPlatformKeyboard&) = delete;

    /** The key pressed (or released) with the window system's state before the event. */
    QFPlatformKeyTranslation translate(uint32_t keycode, uint16_t state, bool press) const;
    /** Whether the map lets the key repeat when held. */
    bool keyRepeats(uint32_t keycode) const;
    /** The first key giving the keysym at some level of the first group, and the state that
     *  selects that level (Shift for 'A'); 0 when no key gives it. */
    uint32_t findKeycode(uint32_t keysym, uint16_t* state = nullptr) const;
    /** The window system's state bits that are the Alt modifier. */
    uint16_t getAltMask() const { return _altMask; }
    /** The state bits that Num Lock turns on. */
    uint16_t getNumLockMask() const { return _numLockMask; }

    /** The character a keysym stands for (Unicode), 0 for a key without one (arrows, F5). */
    static uint32_t keysymToCharacter(uint32_t keysym);

private:
    explicit QFPlatformKeyboard(xkb_keymap* keymap);
    uint32_t _modifiersOf(uint16_t state) const;

    xkb_keymap* _keymap;
    uint16_t _altMask;
    uint16_t _numLockMask;
};
