/*
 * Checks QFCreateEventFromWindowsMessage, which turns native key, pointer, wheel and window events
 * into QFEvents, and also checks the keysym tables QFKeyFlagForVirtualKey and
 * QFKeyTitleCharacterForVirtualKey. key() and pointer() build native events holding only the
 * fields a case needs. expectTranslation checks one step against its expected type, flags, title
 * and optional sequence. The translation keeps state between calls, namely the modifiers of the
 * last key event and the last pointer place. The fixture therefore resets it around each test, and
 * the steps within a test must run in their listed order.
 */
#include "QFUserInterface/Events/QFEventTranslation.h"

#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/Window/QFPlatformNativeEvent.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Events/QFEvent.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

using Kind = QFPlatformNativeEventKind;
using namespace QFPlatformKeysym;

// Keysyms written as numbers for the left Shift and Control keys, F5 and the keypad End;
// kKeypadEnd serves as the base keysym of the pad's 1 key below.
constexpr uint32_t kShiftKeysym = 0xffe1;
constexpr uint32_t kControlKeysym = 0xffe3;
constexpr uint32_t kF5 = 0xffc2;
constexpr uint32_t kKeypadEnd = 0xff9c;

// Every key event sits at root (300, 200). text is what the key types, empty for keys that type
// nothing.
QFPlatformNativeEvent key(Kind kind, uint32_t keysym, uint32_t baseKeysym, const char* text, uint32_t modifiers)
{
    QFPlatformNativeEvent event;
    event.kind = kind;
    event.keysym = keysym;
    event.baseKeysym = baseKeysym;
    event.text = text;
    event.modifiers = modifiers;
    event.rootX = 300;
    event.rootY = 200;
    return event;
}

// Only kind and root place are set; callers add button, click count and modifiers where a case
// needs them.
QFPlatformNativeEvent pointer(Kind kind, int32_t rootX, int32_t rootY)
{
    QFPlatformNativeEvent event;
    event.kind = kind;
    event.rootX = rootX;
    event.rootY = rootY;
    return event;
}

struct Expected {
    int32_t type; // 0: no event
    int32_t flags;
    const char* sequence; // null: no sequence expected
    char16_t title;
};

struct Step {
    const char* what;
    QFPlatformNativeEvent event;
    Expected expected;
};

void expectTranslation(const Step& step)
{
    SCOPED_TRACE(step.what);
    QFEvent* event = QFCreateEventFromWindowsMessage(nullptr, step.event);
    if (!step.expected.type) {
        EXPECT_EQ(event, nullptr);
        return;
    }
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getType(), step.expected.type);
    EXPECT_EQ(event->getKeyFlags(), step.expected.flags);
    EXPECT_EQ(event->getKeyTitleCharacter(), step.expected.title);
    // A null expected sequence skips this check rather than requiring that there is no sequence,
    // as for Help.
    if (step.expected.sequence) {
        ASSERT_NE(event->getKeySequence(), nullptr);
        EXPECT_STREQ(event->getKeySequence()->getCString(), step.expected.sequence);
    }
}

class QFEventTranslationTest : public testing::Test {
protected:
    // Translation state carries from one call to the next, so every test starts and ends from the
    // reset state.
    void SetUp() override { QFResetEventTranslation(); }
    void TearDown() override { QFResetEventTranslation(); }
};

// One typing session: the translation remembers the modifiers of the previous key event, so
// the order of the steps matters.
TEST_F(QFEventTranslationTest, KeysBecomeFlagsChangedKeyDownRepeatAndKeyUpEvents)
{
    QFPlatformNativeEvent held = key(Kind::keyDown, 's', 's', "s", kQFPlatformControlModifier);
    // The repeat mark turns a key down into QFKeyRepeatEvent.
    held.repeat = true;
    QFPlatformNativeEvent enter = key(Kind::keyDown, kKeypadEnter, kKeypadEnter, "\r", 0);
    // Marked as keypad, Return gains the Num flag 0x20 and keeps title 13.
    enter.keypad = true;
    QFPlatformNativeEvent less = key(Kind::keyDown, '\\', '\\', "\\", 0);
    // The 102nd key's keycode sets the title to '<', while the sequence stays the typed backslash.
    less.keycode = kQFPlatformKeycode102nd;
    QFPlatformNativeEvent padOne = key(Kind::keyDown, kKeypad0 + 1, kKeypadEnd, "1", 0);
    padOne.keypad = true;
    padOne.numLock = true;
    // Shift turns Num Lock's digits back into the pad's other keys: the middle one is its 5.
    QFPlatformNativeEvent padMiddle = key(Kind::keyDown, kKeypadBegin, kKeypadBegin, "", kQFPlatformShiftModifier);
    padMiddle.keypad = true;
    padMiddle.numLock = true;
    // Modifier keys alone make QFFlagsChangedEvent with the new flags and no title; the platform's
    // Ctrl gives flag 0x2 and Shift gives 0x4. A typed letter keeps its case in the sequence, but
    // its title is upper-case, so Ctrl+S gives "s" and 'S'. Delete's typed 0x7f is dropped from
    // the sequence, while Backspace keeps its \b. Num Lock types nothing and has no flag, so it
    // makes no event.
    const Step steps[] {
        { "Shift alone", key(Kind::keyDown, kShiftKeysym, kShiftKeysym, "", kQFPlatformShiftModifier), { QFFlagsChangedEvent, 0x4, nullptr, 0 } },
        { "Shift+A", key(Kind::keyDown, 'A', 'a', "A", kQFPlatformShiftModifier), { QFKeyDownEvent, 0x4, "A", 'A' } },
        { "A up with Shift", key(Kind::keyUp, 'A', 'a', "A", kQFPlatformShiftModifier), { QFKeyUpEvent, 0x4, "A", 'A' } },
        { "Shift released", key(Kind::keyUp, kShiftKeysym, kShiftKeysym, "", 0), { QFFlagsChangedEvent, 0, nullptr, 0 } },
        { "Ctrl alone", key(Kind::keyDown, kControlKeysym, kControlKeysym, "", kQFPlatformControlModifier), { QFFlagsChangedEvent, 0x2, nullptr, 0 } },
        { "Ctrl+S types s", key(Kind::keyDown, 's', 's', "s", kQFPlatformControlModifier), { QFKeyDownEvent, 0x2, "s", 'S' } },
        { "Ctrl+S held", held, { QFKeyRepeatEvent, 0x2, "s", 'S' } },
        { "Ctrl released", key(Kind::keyUp, kControlKeysym, kControlKeysym, "", 0), { QFFlagsChangedEvent, 0, nullptr, 0 } },
        { "KP_Enter", enter, { QFKeyDownEvent, 0x20, "\r", 13 } },
        { "F5", key(Kind::keyDown, kF5, kF5, "", 0), { QFKeyDownEvent, 0x80, "", 5 } },
        { "Left", key(Kind::keyDown, kLeft, kLeft, "", 0), { QFKeyDownEvent, 0x100, "", 0 } },
        { "Delete types nothing", key(Kind::keyDown, kDelete, kDelete, "\x7f", 0), { QFKeyDownEvent, 0x1000, "", 0 } },
        { "BackSpace", key(Kind::keyDown, kBackSpace, kBackSpace, "\b", 0), { QFKeyDownEvent, 0x4000, "\b", 8 } },
        { "Help", key(Kind::keyDown, kHelp, kHelp, "", 0), { QFKeyDownEvent, 0x40, nullptr, 0 } },
        { "the 102nd key is '<' whatever the layout", less, { QFKeyDownEvent, 0, "\\", '<' } },
        { "a key with neither text nor flag", key(Kind::keyDown, kNumLock, kNumLock, "", 0), { 0, 0, nullptr, 0 } },
        { "the pad's 1 with Num Lock", padOne, { QFKeyDownEvent, 0x20, "1", '1' } },
        { "Shift for the pad", key(Kind::keyDown, kShiftKeysym, kShiftKeysym, "", kQFPlatformShiftModifier), { QFFlagsChangedEvent, 0x4, nullptr, 0 } },
        { "Shift and the pad's middle key with Num Lock", padMiddle, { QFKeyDownEvent, 0x24, "5", '5' } },
    };
    for (const Step& step : steps)
        expectTranslation(step);
}

TEST_F(QFEventTranslationTest, PointerEventsCarryTheScreenPlaceAndAMoveToTheSamePlaceMakesNone)
{
    QFPlatformNativeEvent down = pointer(Kind::mouseDown, 40, 50);
    down.button = QFPlatformMouseButton::left;
    down.clickCount = 2;
    // Shift with Alt reads 0xc, so with Shift at 0x4 the platform's Alt gives 0x8. The left button
    // adds no bit.
    down.modifiers = kQFPlatformShiftModifier | kQFPlatformAltModifier;
    QFPlatformNativeEvent right = pointer(Kind::mouseDown, 41, 50);
    right.button = QFPlatformMouseButton::right;
    right.clickCount = 1;
    right.modifiers = kQFPlatformControlModifier;

    QFEvent* event = QFCreateEventFromWindowsMessage(nullptr, down);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getType(), QFMouseDownEvent);
    EXPECT_EQ(event->getClickCount(), 2);
    EXPECT_EQ(event->getMouseButton(), 1);
    EXPECT_EQ(event->getKeyFlags(), 0xc);
    EXPECT_EQ(event->getMouseLocation().x, 40.0f);
    EXPECT_EQ(event->getMouseLocation().y, 50.0f);

    // A move to the place of the last pointer event makes no event. The next move, one pixel to
    // the right, makes one.
    EXPECT_EQ(QFCreateEventFromWindowsMessage(nullptr, pointer(Kind::mouseMoved, 40, 50)), nullptr)
        << "the pointer did not move since the last event";
    event = QFCreateEventFromWindowsMessage(nullptr, pointer(Kind::mouseMoved, 41, 50));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getType(), QFMouseMovedEvent);

    event = QFCreateEventFromWindowsMessage(nullptr, right);
    ASSERT_NE(event, nullptr);
    // The right button adds bit 0x40000000 to Ctrl's 0x2.
    EXPECT_EQ(event->getKeyFlags(), static_cast<int32_t>(0x40000002)) << "the right button's bit with Ctrl";
    event = QFCreateEventFromWindowsMessage(nullptr, pointer(Kind::mouseUp, 41, 50));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getType(), QFMouseUpEvent);
}

TEST_F(QFEventTranslationTest, TheWheelStepsFivePerNotchOnItsAxis)
{
    const struct {
        int32_t delta;
        int32_t axis;
        int32_t expectedDelta;
    } cases[] { { 5, 0, 5 }, { -5, 0, -5 }, { 5, 1, 5 }, { -5, 1, -5 } };
    for (const auto& c : cases) {
        QFPlatformNativeEvent wheel = pointer(Kind::wheel, 10, 10);
        wheel.wheelDelta = c.delta;
        wheel.wheelAxis = c.axis;
        QFEvent* event = QFCreateEventFromWindowsMessage(nullptr, wheel);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->getType(), QFScrollWheelEvent);
        // The delta passes through as given, sign included, on either axis.
        EXPECT_EQ(event->getMouseWheelDelta(), c.expectedDelta);
        EXPECT_EQ(event->getMouseWheelAxis(), c.axis);
    }
}

TEST_F(QFEventTranslationTest, WindowHappeningsThatAreNoInputMakeNoEvent)
{
    for (Kind kind : { Kind::focusIn, Kind::focusOut, Kind::enter, Kind::leave, Kind::expose, Kind::configure,
             Kind::destroyed, Kind::closeRequested, Kind::captureLost, Kind::wake })
        EXPECT_EQ(QFCreateEventFromWindowsMessage(nullptr, pointer(kind, 1, 1)), nullptr) << static_cast<int>(kind);
}

TEST(QFEventTranslationKeys, FlagsAndTitlesGoByKeysym)
{
    const struct {
        uint32_t keysym;
        int32_t flag;
        char16_t title;
    } cases[] {
        { kBackSpace, 0x4000, 8 },
        { kLeft, 0x100, 0 },
        { kRight, 0x200, 0 },
        { kUp, 0x400, 0 },
        { kDown, 0x800, 0 },
        { kKeypadLeft, 0x100, 0 },
        { kInsert, 0x2000, 0 },
        { kKeypadDelete, 0x1000, 0 },
        { kHelp, 0x40, 0 },
        { kKeypad0, 0x20, '0' },
        { kKeypad9, 0x20, '9' },
        { kKeypadMultiply, 0x20, '*' },
        { kKeypadDivide, 0x20, '/' },
        { kKeypadEnter, 0, 13 },
        { kF1, 0x80, 0 },
        { kF24, 0x80, 0 },
        { 'q', 0, 'Q' },
        { '7', 0, '7' },
        { kLess, 0, '<' },
        { kTab, 0, 9 },
    };
    // The title is asked for with the flag just found. Keypad arrows map like the main ones.
    // Keypad digits and operators get the Num flag 0x20 with their character. KP_Enter gets title
    // 13 and no flag; the translation adds 0x20 only for a native event marked keypad. Function
    // keys get title 0 here, although the translated F5 above carries 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.keysym);
        const int32_t flag = QFKeyFlagForVirtualKey(c.keysym);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(QFKeyTitleCharacterForVirtualKey(c.keysym, flag), c.title);
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
