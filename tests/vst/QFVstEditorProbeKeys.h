#pragma once

#include <cstdint>

// The host's key calls (effEditKeyDown with character, virtual key, modifiers) and what the
// probe's focused "keys" view makes of them, for the editor tests in process and under an X
// server alike: the line it writes (null when no event reaches it) and the call's answer (1 when
// the editor took the key, else the interface's 0).
struct QFVstEditorProbeKeyCase {
    int32_t character;
    int32_t virtualKey;
    float modifiers;
    const char* line;
    int32_t answer;
};

inline constexpr QFVstEditorProbeKeyCase kQFVstEditorProbeKeyCases[] = {
    { 'a', 0, 0.0f, "keydown keys \"a\" flags 0x0 title 65", 1 },
    { '7', 0, 0.0f, "keydown keys \"7\" flags 0x0 title 55", 1 },
    { 0, 11, 0.0f, "keydown keys \"\" flags 0x100 title 0", 1 }, // Left
    { 0, 44, 0.0f, "keydown keys \"\\x05\" flags 0x80 title 0", 1 }, // F5
    { 0, 1, 0.0f, "keydown keys \"\\x08\" flags 0x4000 title 0", 1 }, // Backspace
    { 0, 4, 0.0f, "keydown keys \"\\x0d\" flags 0x0 title 0", 1 }, // Return
    { 'x', 0, 3.0f, "keydown keys \"x\" flags 0xc title 88", 1 }, // Shift and Alternate
    { 'x', 0, 4.0f, "keydown keys \"x\" flags 0x0 title 88", 1 }, // Command adds nothing
    { 'x', 0, 8.0f, "keydown keys \"x\" flags 0x2 title 88", 1 }, // Control
    { 27, 0, 0.0f, "keydown keys \"\\x1b\" flags 0x0 title 0", 0 }, // Escape: the probe leaves it
    { 0, 99, 0.0f, nullptr, 0 }, // a key without a character or meaning: no event
};
