/*
 * Drives the input translator with raw key and button events against a real US keymap and checks
 * the native events it makes. It looks at keysym, text, modifiers, keypad and function-key flags,
 * the first-level base keysym, Num Lock, repeats, wheel steps and mouse buttons. The fixture loads
 * the keymap, hands it to the translator, and its helpers wrap one raw event in one `translate`
 * call. Cases call `reset` first so keys held by an earlier case do not count as repeats. The
 * click tracker and keyboard lookups are checked on their own.
 */
#include "Platform/Input/QFPlatformInputTranslator.h"

#include "Platform/Input/QFPlatformKeyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using Type = QFPlatformRawInput::Type;

// Raw state bits as carried by the input; Alt is read from Mod1.
constexpr uint16_t kShift = kQFPlatformStateShift;
constexpr uint16_t kControl = kQFPlatformStateControl;
constexpr uint16_t kAlt = kQFPlatformStateMod1;
constexpr uint16_t kCapsLock = kQFPlatformStateLock;

// One key event on a US keyboard: the key by the keysym it carries unshifted, or by keycode.
struct KeyCase {
    const char* what;
    const char* key; // keysym name of the key's first level, or "#n" for keycode n
    uint16_t state; // before the event
    bool press;
    const char* keysym; // expected, by name
    std::string text;
    uint32_t modifiers;
    // These two default so most cases can leave them out; functionKey is the F-number, and 0 for
    // every other key.
    bool keypad = false;
    int32_t functionKey = 0;
};

class QFPlatformInputTranslatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        keyboard = QFPlatformKeyboard::createFromNames("us");
        // Without the installed keymap data there is no keyboard, and every test of the fixture
        // stops here.
        ASSERT_NE(keyboard, nullptr) << "the keyboard maps (xkb-data) are installed";
        // The translator is given a raw pointer; the fixture's unique_ptr owns the keyboard for
        // the whole test.
        translator.setKeyboard(keyboard.get());
    }
    /** The key whose first level gives the keysym, or "#n" for keycode n. */
    uint32_t keycode(const char* name)
    {
        // "#94" parses to keycode 94, for keys named by code instead of by keysym.
        if (name[0] == '#')
            return uint32_t(std::stoul(name + 1));
        const uint32_t code = keyboard->findKeycode(QFPlatformKeyboard::keysymFromName(name));
        // 0 means the keysym was not found on the map.
        EXPECT_NE(code, 0u) << name;
        return code;
    }
    QFPlatformNativeEvent key(uint32_t code, uint16_t state, bool press)
    {
        QFPlatformRawInput input;
        input.type = press ? Type::keyPress : Type::keyRelease;
        input.detail = code;
        input.state = state;
        QFPlatformNativeEvent event;
        // Every key press or release is expected to make an event.
        EXPECT_TRUE(translator.translate(input, event));
        return event;
    }
    QFPlatformNativeEvent button(Type type, uint32_t detail, int32_t x, int32_t y, uint32_t time, bool* made = nullptr)
    {
        QFPlatformRawInput input;
        input.type = type;
        input.detail = detail;
        input.rootX = x;
        input.rootY = y;
        input.time = time;
        QFPlatformNativeEvent event;
        const bool result = translator.translate(input, event);
        // made reports whether translate produced an event, because a wheel button's release
        // produces none.
        if (made)
            *made = result;
        return event;
    }

    std::unique_ptr<QFPlatformKeyboard> keyboard;
    QFPlatformInputTranslator translator;
};

TEST_F(QFPlatformInputTranslatorTest, KeysTranslateByTheWholeStateWithTheKeysOwnModifierAppliedFirst)
{
    // state is the state before the event, so the translator must apply the key's own change.
    // Pressing Shift_L from 0 reports Shift, and releasing Control_L from Control|Shift leaves
    // only Shift. Control and Alt stay in modifiers but not in the text, Caps Lock changes the
    // letter without being reported, and releases still carry text.
    const KeyCase cases[] = {
        { "Shift alone", "Shift_L", 0, true, "Shift_L", "", kQFPlatformShiftModifier },
        { "Shift let go", "Shift_L", kShift, false, "Shift_L", "", 0 },
        { "Shift+A", "a", kShift, true, "A", "A", kQFPlatformShiftModifier },
        { "Ctrl+S: keysym s, text without Control", "s", kControl, true, "s", "s", kQFPlatformControlModifier },
        { "Ctrl+Shift+S", "s", kControl | kShift, true, "S", "S", kQFPlatformControlModifier | kQFPlatformShiftModifier },
        { "Ctrl+Alt+E: both off for the text", "e", kControl | kAlt, true, "e", "e", kQFPlatformControlModifier | kQFPlatformAltModifier },
        { "Alt alone", "Alt_L", 0, true, "Alt_L", "", kQFPlatformAltModifier },
        { "Control let go while Shift stays", "Control_L", kControl | kShift, false, "Control_L", "", kQFPlatformShiftModifier },
        { "Caps Lock's letter", "a", kCapsLock, true, "A", "A", 0 },
        { "KP_Enter", "KP_Enter", 0, true, "KP_Enter", "\r", 0, true },
        { "keypad digit without Num Lock", "KP_End", 0, true, "KP_End", "", 0, true },
        { "F5", "F5", 0, true, "F5", "", 0, false, 5 },
        { "F12", "F12", 0, true, "F12", "", 0, false, 12 },
        { "BackSpace", "BackSpace", 0, true, "BackSpace", "\b", 0 },
        { "Escape", "Escape", 0, true, "Escape", "\x1b", 0 },
        { "Left", "Left", kShift, true, "Left", "", kQFPlatformShiftModifier },
        { "the 102nd key (evdev code 94)", "#94", 0, true, "less", "<", 0 },
        { "a key let go", "a", 0, false, "a", "a", 0 },
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the keys held by the previous case would make this press a repeat.
        translator.reset();
        const QFPlatformNativeEvent event = key(keycode(c.key), c.state, c.press);
        EXPECT_EQ(event.kind, c.press ? QFPlatformNativeEventKind::keyDown : QFPlatformNativeEventKind::keyUp);
        EXPECT_EQ(event.keysym, QFPlatformKeyboard::keysymFromName(c.keysym));
        EXPECT_EQ(event.text, c.text);
        EXPECT_EQ(event.modifiers, c.modifiers);
        EXPECT_EQ(event.keypad, c.keypad);
        EXPECT_EQ(event.functionKey, c.functionKey);
        EXPECT_FALSE(event.repeat);
    }
}

// The toolkit names a key by its first level whatever the modifiers, and reads the pad's keys
// by Num Lock.
TEST_F(QFPlatformInputTranslatorTest, KeyEventsCarryTheKeysOwnNameAndTheNumLockState)
{
    // The mask is taken from the keymap, not fixed, and the pad cases need it to exist.
    const uint16_t numLock = keyboard->getNumLockMask();
    ASSERT_NE(numLock, 0);
    const struct {
        const char* what;
        const char* key;
        uint16_t state;
        const char* keysym;
        const char* baseKeysym;
        bool numLock;
    } cases[] {
        { "Shift+A", "a", kShift, "A", "a", false },
        { "Shift+1", "1", kShift, "exclam", "1", false },
        { "Ctrl+Shift+S", "s", kControl | kShift, "S", "s", false },
        { "the pad's 1 with Num Lock", "KP_End", numLock, "KP_1", "KP_End", true },
        { "the pad's 1 without", "KP_End", 0, "KP_End", "KP_End", false },
        { "a letter with Num Lock on", "q", numLock, "q", "q", true },
    };
    // baseKeysym stays the first-level keysym whatever the modifiers, while numLock follows the
    // state bit alone, even for a letter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        translator.reset();
        const QFPlatformNativeEvent event = key(keycode(c.key), c.state, true);
        EXPECT_EQ(event.keysym, QFPlatformKeyboard::keysymFromName(c.keysym));
        EXPECT_EQ(event.baseKeysym, QFPlatformKeyboard::keysymFromName(c.baseKeysym));
        EXPECT_EQ(event.numLock, c.numLock);
    }
}

TEST_F(QFPlatformInputTranslatorTest, AHeldKeyRepeatsAsPressesUntilItsReleaseAndAFocusChangeForgetsHeldKeys)
{
    const uint32_t a = keycode("a");
    // A second press with no release in between is a repeat. The release ends it, and reset
    // forgets the held key as a focus change would.
    EXPECT_FALSE(key(a, 0, true).repeat);
    EXPECT_TRUE(key(a, 0, true).repeat);
    EXPECT_TRUE(key(a, 0, true).repeat);
    EXPECT_EQ(key(a, 0, false).kind, QFPlatformNativeEventKind::keyUp);
    EXPECT_FALSE(key(a, 0, true).repeat) << "pressed anew";
    translator.reset();
    EXPECT_FALSE(key(a, 0, true).repeat) << "its release went to another window";
}

TEST_F(QFPlatformInputTranslatorTest, ButtonsFourToSevenAreWheelStepsAndTheirReleasesNothing)
{
    struct {
        uint32_t button;
        int32_t axis;
        int32_t delta;
    } const wheels[] = { { 4, 0, 5 }, { 5, 0, -5 }, { 6, 1, 5 }, { 7, 1, -5 } };
    for (const auto& w : wheels) {
        SCOPED_TRACE(w.button);
        bool made = false;
        QFPlatformNativeEvent event = button(Type::buttonPress, w.button, 10, 10, 1000, &made);
        EXPECT_TRUE(made);
        EXPECT_EQ(event.kind, QFPlatformNativeEventKind::wheel);
        EXPECT_EQ(event.wheelAxis, w.axis);
        EXPECT_EQ(event.wheelDelta, w.delta);
        button(Type::buttonRelease, w.button, 10, 10, 1000, &made);
        EXPECT_FALSE(made);
    }
    // Buttons 3 and 2 map to right and middle.
    const QFPlatformNativeEvent right = button(Type::buttonPress, 3, 0, 0, 5000);
    EXPECT_EQ(right.button, QFPlatformMouseButton::right);
    EXPECT_EQ(button(Type::buttonPress, 2, 0, 0, 9000).button, QFPlatformMouseButton::middle);
}

TEST(QFPlatformClickTrackerTest, ASecondPressOfTheSameButtonWithin500MsAnd4PixelsIsADoubleClickAndTheThirdStartsOver)
{
    struct Press {
        QFPlatformMouseButton button;
        int32_t x, y;
        uint32_t time;
        int32_t count;
    };
    const QFPlatformMouseButton left = QFPlatformMouseButton::left, right = QFPlatformMouseButton::right;
    // Bounds are inclusive: 500 ms and 4 pixels apart still make a double click, while 501 ms or 5
    // pixels do not, and after a double click the count starts again at 1. The clock wraps between
    // the two presses of the last sequence; counted across the wrap they are 0x110 = 272 ms apart.
    const std::vector<std::pair<const char*, std::vector<Press>>> sequences = {
        { "double", { { left, 100, 100, 1000, 1 }, { left, 104, 96, 1500, 2 } } },
        { "triple starts over", { { left, 0, 0, 0, 1 }, { left, 0, 0, 100, 2 }, { left, 0, 0, 200, 1 }, { left, 0, 0, 300, 2 } } },
        { "too late", { { left, 0, 0, 1000, 1 }, { left, 0, 0, 1501, 1 } } },
        { "too far across", { { left, 0, 0, 1000, 1 }, { left, 5, 0, 1100, 1 } } },
        { "too far down", { { left, 0, 0, 1000, 1 }, { left, 0, -5, 1100, 1 } } },
        { "another button", { { left, 0, 0, 1000, 1 }, { right, 0, 0, 1100, 1 } } },
        { "across the clock's wrap", { { left, 0, 0, 0xFFFFFF00u, 1 }, { left, 0, 0, 0x00000010u, 2 } } },
    };
    for (const auto& [what, presses] : sequences) {
        SCOPED_TRACE(what);
        // A fresh tracker for each sequence, so no press carries into the next one.
        QFPlatformClickTracker tracker;
        for (const Press& p : presses)
            EXPECT_EQ(tracker.press(p.button, p.x, p.y, p.time), p.count);
    }
}

TEST(QFPlatformKeyboardTest, NamesThatMakeNoKeymapMakeNoKeyboard)
{
    // An unknown layout gives nullptr instead of a keyboard, and an unknown keysym name gives 0.
    EXPECT_EQ(QFPlatformKeyboard::createFromNames("no-such-layout"), nullptr);
    EXPECT_EQ(QFPlatformKeyboard::keysymFromName("NoSuchKeysym"), 0u);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
