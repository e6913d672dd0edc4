/*
 * Exercises the wrapper's editor path against a fake headless display. A host callback records
 * automation and edit-gesture calls, a controller gives a fixed-size panel and records which
 * parameter displays it refreshes, and the panel records each key event it receives.
 * SetUpTestSuite registers the instrument and controller classes by making one of each, so the
 * wrapper can find them by name. SetUp installs the display, points the static host at this
 * fixture's recorder, adds a foreign host window and builds a wrapper. TearDown closes the effect
 * if still open, pumps the run loop once and removes the display, and the tests drive everything
 * through the dispatcher as a host would.
 */
#include "vst/QFVstWrapper.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Events/QFEventTranslation.h"
#include "QFUserInterface/Views/QFAtomicRootView.h"
#include "QFUserInterface/Views/QFView.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include "QFVstTestInstrument.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Id of the foreign window standing for the host's window; open() passes it as the parent handle,
// and one test destroys it and adds it back under the same id.
constexpr uint32_t kEditorTestHost = 0x01e00001;

// Notes the keys it gets; takes them unless told not to.
class EditorTestPanel : public QFView {
public:
    // The record and slot are function-local statics, so every instance shares one description
    // built from this class name, its superclass and a bare factory.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFVstEditorTestPanel", "QFView", &QFMakeBare<EditorTestPanel> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Only key down, key up and character events are recorded; any other event goes straight to
    // the base view without being noted.
    void handleEvent(QFEvent* event) override
    {
        const int32_t type = event->getType();
        if (type != QFKeyDownEvent && type != QFKeyUpEvent && type != QFCharactersEvent) {
            QFView::handleEvent(event);
            return;
        }
        QFString* sequence = event->getKeySequence();
        // Each record reads "type sequence flags title", with an empty sequence when the event has
        // none and the title character written as a number, so the 'a' key appears as "2 a 0 65".
        keys.push_back(std::to_string(type) + " " + (sequence ? sequence->getCString() : "") + " " + std::to_string(event->getKeyFlags())
            + " " + std::to_string(int(event->getKeyTitleCharacter())));
        // A recorded key reaches the base view only when takesKeys is false, and the test then
        // expects the dispatcher to answer 0.
        if (!takesKeys)
            QFView::handleEvent(event);
    }
    // Cleared by a test to let keys fall through to the base view.
    bool takesKeys = true;
    std::vector<std::string> keys;
};

// The editor controller: a panel of 300.7 × 200.2, noting every display it refreshes.
class EditorTestController : public QFAudioProcessorController {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFVstEditorTestController", "QFAudioProcessorController", &QFMakeBare<EditorTestController> };
        static QFClassSlot slot;
        return slot.describe<QFAudioProcessorController>(kRecord, this);
    }
    // Counts every controller made, so a test can tell how many controllers an open creates, and
    // gives it a panel with fractional size so truncation in the editor rect shows: 300.7 × 200.2
    // becomes right 300 and bottom 200.
    void initObject() override
    {
        QFAudioProcessorController::initObject();
        gMade++;
        EditorTestPanel* panel = QFAutorelease(QFNew<EditorTestPanel>());
        panel->setFrame(0, 0, 300.7f, 200.2f);
        setView(panel);
    }
    // The cast holds because initObject always installs an EditorTestPanel as the view.
    EditorTestPanel* panel() { return static_cast<EditorTestPanel*>(getView()); }
    std::vector<int32_t> refreshed;
    // Shared by all tests in the process, so tests compare it against a value read earlier rather
    // than against zero.
    static inline int32_t gMade = 0;

protected:
    // Records the index instead of drawing, so a test can check which displays were refreshed and
    // in what order.
    void updateParameterDisplay(int32_t index) override { refreshed.push_back(index); }
};

// Same instrument as the wrapper tests, but it names the editor controller class, which gives the
// wrapper an editor to open.
class EditorTestInstrument : public QFVstTestInstrument {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFVstEditorTestInstrument", "QFVstTestInstrument", &QFMakeBare<EditorTestInstrument> };
        static QFClassSlot slot;
        return slot.describe<QFVstTestInstrument>(kRecord, this);
    }
    QFString* getControllerClassName() override { return QFSTR("QFVstEditorTestController"); }
};

// Answers the version query and records automate, begin-edit and end-edit calls as text into the
// current recorder; every other opcode answers 0.
struct EditorTestHost {
    std::vector<std::string> calls;
    // The callback is a plain function with no context, so SetUp points this at the fixture's own
    // host.
    static inline EditorTestHost* current = nullptr;
    static intptr_t callback(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
    {
        switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterAutomate:
            // The value goes through std::to_string, so 0.5 is recorded as "0.500000".
            current->calls.push_back("automate " + std::to_string(index) + " " + std::to_string(opt));
            return 1;
        case audioMasterBeginEdit:
            current->calls.push_back("begin " + std::to_string(index));
            return 1;
        case audioMasterEndEdit:
            current->calls.push_back("end " + std::to_string(index));
            return 1;
        default:
            return 0;
        }
    }
};

class QFVstEditorTest : public testing::Test {
protected:
    // The fake display is built with a keyboard layout looked up by the name "us".
    QFVstEditorTest()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
    }
    static void SetUpTestSuite()
    {
        // Making and autoreleasing one object of each class registers it before any wrapper looks
        // it up by name; the pool releases them when the scope ends.
        QFAutoreleasePoolScope pool;
        QFAutorelease(QFNew<EditorTestInstrument>())->getClassDescription();
        QFAutorelease(QFNew<EditorTestController>())->getClassDescription();
    }
    void SetUp() override
    {
        // The display is installed before the wrapper is built, so the editor calls in every test
        // find it.
        QFPlatformDisplay::installHeadless(&display);
        QFResetEventTranslation();
        EditorTestHost::current = &host;
        // Registers the host's window under kEditorTestHost, so open() has an existing parent to
        // attach the editor to.
        display.addForeignWindow(kEditorTestHost, 0, { 100, 50, 400, 300 });
        wrapper = new QFVstWrapper(&EditorTestHost::callback, "QFVstEditorTestInstrument");
        effect = wrapper->getAeffect();
    }
    void TearDown() override
    {
        // A test that already closed the effect has effect null through dispatch, so it is not
        // closed twice.
        if (effect)
            dispatch(effClose);
        // Runs anything the close left pending on the run loop before the display it may use is
        // removed.
        QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
        QFPlatformDisplay::installHeadless(nullptr);
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        const intptr_t answer = effect->dispatcher(effect, opcode, index, value, ptr, opt);
        // effClose deletes the wrapper, so the AEffect pointer is dropped to keep TearDown from
        // dispatching into it.
        if (opcode == effClose)
            effect = nullptr;
        return answer;
    }
    // A host passes its window handle in ptr, so the window id is widened into a pointer.
    intptr_t open(uint32_t window = kEditorTestHost) { return dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window))); }
    EditorTestController* controller() { return static_cast<EditorTestController*>(wrapper->getController()); }
    // Counts the window ids from 0x00400001 up to the next unused id that still exist; the tests
    // use it to check that failed opens leave no windows behind.
    size_t childrenOfHost()
    {
        size_t count = 0;
        for (uint32_t id = 0x00400001; id < display.getNextWindowId(); id++)
            count += display.hasWindow(id);
        return count;
    }

    QFPlatformFakeDisplay display;
    EditorTestHost host;
    QFVstWrapper* wrapper = nullptr;
    AEffect* effect = nullptr;
};

} // namespace

// The host's key as the editor gets it: character, flags, and what each modifier adds.
TEST(QFVstWrapperTranslateKeyTest, KeysBecomeCharactersAndFlags)
{
    struct Case {
        int32_t character;
        intptr_t virtualKey;
        float modifiers;
        char16_t wantCharacter;
        int32_t wantFlags;
    };
    // Each row gives host character, virtual key, modifier float, expected character and expected
    // flags. A positive character is used as it stands, a zero or negative one falls back to the
    // virtual key, and a NaN or huge modifier value gives no flags.
    const Case cases[] = {
        { 'a', 0, 0.0f, u'a', 0 },
        { 8, 0, 0.0f, 8, 0x4000 },
        { 0, 1, 0.0f, 8, 0x4000 }, // Backspace
        { 0, 4, 0.0f, 13, 0 }, // Return
        { 0, 7, 0.0f, 32, 0 }, // Space
        { 0, 11, 0.0f, 0, 0x100 }, // Left
        { 0, 12, 0.0f, 0, 0x400 }, // Up
        { 0, 13, 0.0f, 0, 0x200 }, // Right
        { 0, 14, 0.0f, 0, 0x800 }, // Down
        { 0, 21, 0.0f, 0, 0x2000 }, // Insert
        { 0, 22, 0.0f, 0, 0x1000 }, // Delete
        { 0, 40, 0.0f, 1, 0x80 }, // F1
        { 0, 44, 0.0f, 5, 0x80 }, // F5
        { 0, 51, 0.0f, 12, 0x80 }, // F12
        { 0, 52, 0.0f, 0, 0 }, // past F12
        { 0, 99, 0.0f, 0, 0 },
        { 'x', 0, 3.0f, u'x', 0xC }, // Shift and Alternate
        { 'x', 0, 4.0f, u'x', 0 }, // Command adds nothing
        { 'x', 0, 8.0f, u'x', 0x2 }, // Control
        { 'x', 0, NAN, u'x', 0 },
        { 'x', 0, 1e30f, u'x', 0 },
        { -5, 11, 0.0f, 0, 0x100 }, // a character no key types counts as none
    };
    // Each failure prints the row's inputs, since the rows have no names.
    for (const Case& c : cases) {
        const QFVstTranslatedKey key = QFVstWrapperTranslateKey(c.character, c.virtualKey, c.modifiers);
        EXPECT_EQ(int(key.character), int(c.wantCharacter)) << c.character << " " << c.virtualKey << " " << c.modifiers;
        EXPECT_EQ(key.flags, c.wantFlags) << c.character << " " << c.virtualKey << " " << c.modifiers;
    }
}

// The size comes from the controller's view, truncated; the editor opens as a child of the
// host's window with the panel in it, every parameter display refreshed; idle paints.
TEST_F(QFVstEditorTest, GetRectOpenIdleAndCloseServeTheControllersPanel)
{
    // The editor flag is claimed here because the instrument names a controller class that is
    // registered.
    EXPECT_NE(effect->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    // The host passes the address of its ERect pointer, and the wrapper points it at a rect sized
    // from the panel, truncated to 300 × 200.
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->right, 300);
    EXPECT_EQ(rect->bottom, 200);

    // Idle and close with no editor open answer 0 and do nothing.
    EXPECT_EQ(dispatch(effEditIdle), 0) << "nothing open";
    EXPECT_EQ(dispatch(effEditClose), 0) << "nothing open";
    // The count is read after the size call, so the next check covers only the controllers the
    // open itself makes.
    const int32_t made = EditorTestController::gMade;
    ASSERT_EQ(open(), 1);
    QFAtomicRootView* root = wrapper->getEditorRootView();
    ASSERT_NE(root, nullptr);
    EditorTestController* first = controller();
    EXPECT_EQ(EditorTestController::gMade, made + 1) << "the controller of the size call is kept";
    EXPECT_EQ(first->panel()->getSuperview(), root);
    // Opening refreshes every parameter display in index order, 0 to 7 for the instrument's eight
    // parameters.
    EXPECT_EQ(first->refreshed, (std::vector<int32_t> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    QFPlatformNativeWindow* window = root->getNativeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getFrame().width, 300);
    EXPECT_TRUE(display.isMapped(window->getId()));

    // A parameter changed by the host is refreshed at the next idle, once.
    first->refreshed.clear();
    // An idle with nothing changed refreshes nothing.
    dispatch(effEditIdle);
    EXPECT_TRUE(first->refreshed.empty());
    effect->setParameter(effect, 2, 0.5f);
    // Two idles after one host change check that index 2 is refreshed on the first idle and not
    // again on the second.
    dispatch(effEditIdle);
    dispatch(effEditIdle);
    EXPECT_EQ(first->refreshed, (std::vector<int32_t> { 2 }));

    const uint32_t id = window->getId();
    // Close answers 0, drops the root view and destroys the editor's native window.
    EXPECT_EQ(dispatch(effEditClose), 0);
    EXPECT_EQ(wrapper->getEditorRootView(), nullptr);
    EXPECT_FALSE(display.hasWindow(id));

    // Reopening makes a new controller with all displays refreshed.
    ASSERT_EQ(open(), 1);
    // The reopen made a second new controller, and all eight of its displays were refreshed.
    EXPECT_EQ(EditorTestController::gMade, made + 2);
    EXPECT_EQ(controller()->refreshed.size(), 8u);
}

// An open while open closes the first editor; a window that does not exist answers 0 and
// leaves nothing; a host that destroyed its window first still has everything freed.
TEST_F(QFVstEditorTest, OpensThatCannotSucceedLeaveNothingBehind)
{
    ASSERT_EQ(open(), 1);
    const uint32_t first = wrapper->getEditorRootView()->getNativeWindow()->getId();
    // Opening while an editor is open closes the first one before making the second.
    ASSERT_EQ(open(), 1);
    EXPECT_FALSE(display.hasWindow(first)) << "the first editor was closed";
    EXPECT_EQ(childrenOfHost(), 2u) << "the second editor's window and its hidden focus window";

    // An id the fake display never made fails the open and also leaves no editor and no child
    // windows.
    EXPECT_EQ(open(0x0badf00d), 0);
    EXPECT_EQ(wrapper->getEditorRootView(), nullptr);
    EXPECT_EQ(childrenOfHost(), 0u);
    // A null window handle fails the same way.
    EXPECT_EQ(open(0), 0);
    EXPECT_EQ(wrapper->getEditorRootView(), nullptr);

    ASSERT_EQ(open(), 1);
    QFPlatformNativeWindow* window = wrapper->getEditorRootView()->getNativeWindow();
    // Destroying the host's window first marks the editor's window dead; idle and close must still
    // answer 0 and release the root view.
    display.destroyForeignWindow(kEditorTestHost);
    EXPECT_TRUE(window->isDead());
    EXPECT_EQ(dispatch(effEditIdle), 0);
    EXPECT_EQ(dispatch(effEditClose), 0);
    EXPECT_EQ(wrapper->getEditorRootView(), nullptr);

    // The host window is back, but with the display connection lost the open fails and leaves no
    // root view.
    display.addForeignWindow(kEditorTestHost, 0, { 100, 50, 400, 300 });
    display.loseConnection();
    EXPECT_EQ(open(), 0) << "a lost display";
    EXPECT_EQ(wrapper->getEditorRootView(), nullptr);
}

// Host keys reach the focused panel with their sequence, flags and title character; a key the
// panel does not take answers what the SDK answers (0); without an editor keys do nothing.
TEST_F(QFVstEditorTest, HostKeysReachTheFocusedPanel)
{
    // Key dispatch without an editor answers 0.
    EXPECT_EQ(dispatch(effEditKeyDown, 'a'), 0) << "no editor";
    ASSERT_EQ(open(), 1);
    QFAtomicRootView* root = wrapper->getEditorRootView();
    EditorTestPanel* panel = controller()->panel();
    // Keys go to the first responder, so the panel must hold focus before any key is sent.
    ASSERT_TRUE(root->makeFirstResponder(panel));

    // effEditKeyDown carries the character in index, the virtual key in value and the modifiers in
    // opt; an answer of 1 means the panel took the key.
    EXPECT_EQ(dispatch(effEditKeyDown, 'a'), 1);
    EXPECT_TRUE(root->hostDeliversKeys());
    EXPECT_EQ(dispatch(effEditKeyDown, 0, 11), 1);
    // Modifier 1.0 arrives in the record as flags 4.
    EXPECT_EQ(dispatch(effEditKeyDown, '7', 0, nullptr, 1.0f), 1);
    // Virtual key 44 is F5, which the translation table maps to character 5 and flags 0x80,
    // recorded as "\x05 128".
    EXPECT_EQ(dispatch(effEditKeyDown, 0, 44), 1);
    EXPECT_EQ(dispatch(effEditKeyUp, 'a'), 1);
    // Virtual key 99 translates to no character and no flags, so no event is made and the answer
    // is 0.
    EXPECT_EQ(dispatch(effEditKeyDown, 0, 99), 0) << "no event for the key";
    // Character events after key downs are switched off: the second dispatch is turned away.
    EXPECT_EQ(panel->keys, (std::vector<std::string> { "2 a 0 65", "2  256 0", "2 7 4 55", "2 \x05 128 0", "9 a 0 65" }));

    // With takesKeys off the panel passes the key to its base view, and the dispatcher answers 0
    // so the host may use the key.
    panel->takesKeys = false;
    EXPECT_EQ(dispatch(effEditKeyDown, 'b'), 0) << "not taken: the host may use it";
}

// The controller's edits reach the host as automation in its range, bracketed by the gestures.
TEST_F(QFVstEditorTest, ParameterGesturesBecomeTheHostsAutomation)
{
    ASSERT_EQ(open(), 1);
    EditorTestController* c = controller();
    // The third argument 1, 2 and 3 yields begin plus automate, automate alone, then automate plus
    // end in the host's calls.
    c->parameterDidChange(2.0f, 7, 1);
    c->parameterDidChange(3.0f, 7, 2);
    c->parameterDidChange(4.0f, 7, 3);
    // Index 99 is outside the instrument's parameters and reaches the host not at all.
    c->parameterDidChange(0.5f, 99, 2);
    // Plain values are normalized against parameter 7's range of 0 to 4: 2/4 = 0.5, 3/4 = 0.75 and
    // 4/4 = 1.
    EXPECT_EQ(host.calls, (std::vector<std::string> { "begin 7", "automate 7 0.500000", "automate 7 0.750000", "automate 7 1.000000", "end 7" }));
    // The last automated value is what the host reads back.
    EXPECT_EQ(effect->getParameter(effect, 7), 1.0f);
}

} // namespace FENNIC_TEST_UNIT
