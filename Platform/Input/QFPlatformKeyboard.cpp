/*
 * Wraps an xkbcommon keymap. Translating a key builds a fresh xkb state from the window system's
 * 16-bit state field, reads the keysym, the first-level keysym and the UTF-8 text from it, then
 * folds in the key's own modifier effect. Helper functions map between the core state's eight
 * modifier bits and the keymap's modifier indices by name. The constructor probes Alt_L and
 * Num_Lock to learn which core bits stand for Alt and Num Lock, defaulting to Mod1 and Mod2. Every
 * question uses a temporary state, so no xkb state is kept between calls.
 */
#include "Platform/Input/QFPlatformKeyboard.h"

#include "Platform/Window/QFPlatformNativeEvent.h"

#include <xkbcommon/xkbcommon.h>

namespace {

// The window system's eight state bits are xkbcommon's eight real modifiers, in this order.
constexpr const char* kRealModifiers[8] = { XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS, XKB_MOD_NAME_CTRL, "Mod1", "Mod2", "Mod3", "Mod4", "Mod5" };

// A state of the keymap for a temporary question, freed on every way out.
class TemporaryState {
public:
    // xkb_state_new can return null; callers check get() before using the state.
    explicit TemporaryState(xkb_keymap* keymap)
        : _state(xkb_state_new(keymap))
    {
    }
    ~TemporaryState()
    {
        if (_state)
            xkb_state_unref(_state);
    }
    TemporaryState(const TemporaryState&) = delete;
    TemporaryState& operator=(const TemporaryState&) = delete;
    xkb_state* get() const { return _state; }

private:
    xkb_state* _state;
};

// Converts core state bits to an xkb mask: bit 3 sets the mask bit at the index the keymap gives
// "Mod1". Names the keymap lacks are skipped.
xkb_mod_mask_t xkbMask(xkb_keymap* keymap, uint16_t state)
{
    xkb_mod_mask_t mask = 0;
    for (uint32_t bit = 0; bit < 8; bit++) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, kRealModifiers[bit]);
        if ((state & (1u << bit)) && index != XKB_MOD_INVALID)
            mask |= xkb_mod_mask_t(1) << index;
    }
    return mask;
}

// The inverse of xkbMask: only the eight modifiers named in kRealModifiers can come back, so any
// other mask bits are dropped.
uint16_t coreState(xkb_keymap* keymap, xkb_mod_mask_t mask)
{
    uint16_t state = 0;
    for (uint32_t bit = 0; bit < 8; bit++) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, kRealModifiers[bit]);
        if (index != XKB_MOD_INVALID && (mask & (xkb_mod_mask_t(1) << index)))
            state |= uint16_t(1u << bit);
    }
    return state;
}

// The state bits a key sets by itself: Shift for Shift_L, Mod1 for Alt_L, none for a letter.
uint16_t ownEffect(xkb_keymap* keymap, uint32_t keycode)
{
    // Holding only this key down in a new state isolates its own effect; effective mods include
    // depressed, latched and locked ones, so a locking key counts too.
    TemporaryState fresh(keymap);
    if (!fresh.get())
        return 0;
    xkb_state_update_key(fresh.get(), keycode, XKB_KEY_DOWN);
    return coreState(keymap, xkb_state_serialize_mods(fresh.get(), XKB_STATE_MODS_EFFECTIVE));
}

// The whole state goes in as depressed mods, none latched or locked, and bits 13–14 become the
// effective group; e.g. 0x2001 is Shift in group 1.
void setState(xkb_keymap* keymap, xkb_state* xkbState, uint16_t state)
{
    // The group is in bits 13 and 14 of the state field.
    xkb_state_update_mask(xkbState, xkbMask(keymap, state), 0, 0, 0, 0, (state >> 13) & 3u);
}

} // namespace

std::unique_ptr<QFPlatformKeyboard> QFPlatformKeyboard::createFromNames(const std::string& layout, const std::string& variant, const std::string& options)
{
    // No environment: the map is the one named, whatever XKB_DEFAULT_* say.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    // The rules and model are fixed; only the layout, variant and options vary.
    const xkb_rule_names names { "evdev", "pc105", layout.c_str(), variant.c_str(), options.c_str() };
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The keymap holds its own reference to the context, so this one can be dropped here.
    xkb_context_unref(context);
    return createWithKeymap(keymap);
}

std::unique_ptr<QFPlatformKeyboard> QFPlatformKeyboard::createWithKeymap(xkb_keymap* keymap)
{
    // A keymap that failed to compile gives no keyboard; otherwise the new object owns the
    // reference and drops it in the destructor.
    if (!keymap)
        return nullptr;
    return std::unique_ptr<QFPlatformKeyboard>(new QFPlatformKeyboard(keymap));
}

uint32_t QFPlatformKeyboard::keysymFromName(const std::string& name)
{
    return xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
}

QFPlatformKeyboard::QFPlatformKeyboard(xkb_keymap* keymap)
    : _keymap(keymap)
    , _altMask(kQFPlatformStateMod1)
    , _numLockMask(kQFPlatformStateMod2)
{
    // Alt is whichever modifier the Alt key sets (Mod1 on every common map), Num Lock whichever
    // the Num Lock key locks (Mod2).
    if (const uint32_t altKey = findKeycode(XKB_KEY_Alt_L)) {
        // Masking with 0xF8 keeps Mod1 to Mod5 and drops Shift, Lock and Control; when nothing
        // remains, the default set above stays.
        if (const uint16_t effect = ownEffect(_keymap, altKey) & 0xF8)
            _altMask = effect;
    }
    if (const uint32_t numLockKey = findKeycode(XKB_KEY_Num_Lock)) {
        if (const uint16_t effect = ownEffect(_keymap, numLockKey) & 0xF8)
            _numLockMask = effect;
    }
}

uint32_t QFPlatformKeyboard::keysymToCharacter(uint32_t keysym)
{
    return xkb_keysym_to_utf32(keysym);
}

QFPlatformKeyboard::~QFPlatformKeyboard()
{
    xkb_keymap_unref(_keymap);
}

// Only Shift, Control and Alt become toolkit modifiers; Lock and the other Mod bits are left out.
uint32_t QFPlatformKeyboard::_modifiersOf(uint16_t state) const
{
    uint32_t modifiers = 0;
    if (state & kQFPlatformStateShift)
        modifiers |= kQFPlatformShiftModifier;
    if (state & kQFPlatformStateControl)
        modifiers |= kQFPlatformControlModifier;
    if (state & _altMask)
        modifiers |= kQFPlatformAltModifier;
    return modifiers;
}

QFPlatformKeyTranslation QFPlatformKeyboard::translate(uint32_t keycode, uint16_t state, bool press) const
{
    QFPlatformKeyTranslation translation;
    // When no state can be made, an empty translation comes back: keysym 0, no text and no
    // modifiers.
    TemporaryState xkbState(_keymap);
    if (!xkbState.get())
        return translation;
    setState(_keymap, xkbState.get(), state);
    translation.keysym = xkb_state_key_get_one_sym(xkbState.get(), keycode);
    const xkb_keysym_t* baseSyms = nullptr;
    // Level 0 of layout 0 names the key whatever the modifiers are.
    if (xkb_keymap_key_get_syms_by_level(_keymap, keycode, 0, 0, &baseSyms) > 0)
        translation.baseKeysym = baseSyms[0];
    translation.numLock = (state & _numLockMask) != 0;

    uint16_t textState = state;
    // Control is dropped for the text, and Alt only when Control was held too, so Alt alone still
    // shapes the text.
    if (textState & kQFPlatformStateControl) {
        textState &= uint16_t(~kQFPlatformStateControl);
        if (textState & _altMask)
            textState &= uint16_t(~_altMask);
    }
    setState(_keymap, xkbState.get(), textState);
    char text[64];
    const int length = xkb_state_key_get_utf8(xkbState.get(), keycode, text, sizeof text);
    // A length at or above the buffer size means the text was cut short, so it is left empty.
    if (length > 0 && size_t(length) < sizeof text)
        translation.text.assign(text, size_t(length));

    // The key's effect is applied to the pre-event state: pressing Shift_L from state 0 yields
    // Shift, and releasing it from Shift clears it.
    const uint16_t effect = ownEffect(_keymap, keycode);
    const uint16_t after = press ? uint16_t(state | effect) : uint16_t(state & ~effect);
    translation.modifiers = _modifiersOf(after);
    return translation;
}

bool QFPlatformKeyboard::keyRepeats(uint32_t keycode) const
{
    return xkb_keymap_key_repeats(_keymap, keycode) != 0;
}

uint32_t QFPlatformKeyboard::findKeycode(uint32_t keysym, uint16_t* state) const
{
    const xkb_keycode_t last = xkb_keymap_max_keycode(_keymap);
    // The key != 0 test ends the loop should the keycode wrap around past the maximum.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(_keymap); key <= last && key != 0; key++) {
        // Only layout 0 is searched, with levels in order, so the lowest level wins: 'a' is found
        // before 'A' on the same key.
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(_keymap, key, 0);
        for (xkb_level_index_t level = 0; level < levels; level++) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(_keymap, key, 0, level, &syms);
            for (int i = 0; i < count; i++) {
                if (syms[i] != keysym)
                    continue;
                if (state) {
                    xkb_mod_mask_t masks[4] = {};
                    // Only the first mask that selects the level is reported, as core bits; 'A' on
                    // a US map gives Shift.
                    const size_t found = xkb_keymap_key_get_mods_for_level(_keymap, key, 0, level, masks, 4);
                    *state = found ? coreState(_keymap, masks[0]) : 0;
                }
                return key;
            }
        }
    }
    return 0;
}
