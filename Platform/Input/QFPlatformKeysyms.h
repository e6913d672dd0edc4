#pragma once

#include <cstdint>

// The window system's names of the keys the toolkit tells apart (X11 keysyms, the values every
// keyboard map uses), so that code above Platform/ needs no window-system header. A character
// key's keysym is its Latin-1 code ('a' is 0x61); QFPlatformKeyboard::keysymToCharacter gives
// any key's character.

namespace QFPlatformKeysym {

inline constexpr uint32_t kBackSpace = 0xff08;
inline constexpr uint32_t kTab = 0xff09;
inline constexpr uint32_t kReturn = 0xff0d;
inline constexpr uint32_t kEscape = 0xff1b;
inline constexpr uint32_t kDelete = 0xffff;
inline constexpr uint32_t kInsert = 0xff63;
inline constexpr uint32_t kHelp = 0xff6a;
inline constexpr uint32_t kLeft = 0xff51;
inline constexpr uint32_t kUp = 0xff52;
inline constexpr uint32_t kRight = 0xff53;
inline constexpr uint32_t kDown = 0xff54;
inline constexpr uint32_t kNumLock = 0xff7f;
inline constexpr uint32_t kLess = 0x003c;

// The numeric pad. With Num Lock off its keys are the pad's arrows, Insert, Delete and Begin
// (the middle key).
inline constexpr uint32_t kKeypadEnter = 0xff8d;
inline constexpr uint32_t kKeypadLeft = 0xff96;
inline constexpr uint32_t kKeypadUp = 0xff97;
inline constexpr uint32_t kKeypadRight = 0xff98;
inline constexpr uint32_t kKeypadDown = 0xff99;
inline constexpr uint32_t kKeypadBegin = 0xff9d;
inline constexpr uint32_t kKeypadInsert = 0xff9e;
inline constexpr uint32_t kKeypadDelete = 0xff9f;
inline constexpr uint32_t kKeypadMultiply = 0xffaa;
inline constexpr uint32_t kKeypadAdd = 0xffab;
inline constexpr uint32_t kKeypadSeparator = 0xffac;
inline constexpr uint32_t kKeypadSubtract = 0xffad;
inline constexpr uint32_t kKeypadDecimal = 0xffae;
inline constexpr uint32_t kKeypadDivide = 0xffaf;
inline constexpr uint32_t kKeypad0 = 0xffb0;
inline constexpr uint32_t kKeypad5 = 0xffb5;
inline constexpr uint32_t kKeypad9 = 0xffb9;

inline constexpr uint32_t kF1 = 0xffbe;
inline constexpr uint32_t kF24 = 0xffd5;

} // namespace QFPlatformKeysym

/** The key between the left Shift and Z on 102/105-key keyboards (the server's code of the
 *  evdev key 86), whatever the layout puts on it. */
inline constexpr uint32_t kQFPlatformKeycode102nd = 94;
