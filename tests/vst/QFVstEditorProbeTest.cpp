/*
 * Runs the probe editor inside the VST wrapper on a fake headless display, checking what it
 * paints, the lines its views log and the host callbacks it makes. The fixture installs the
 * display, adds the host's two windows and captures probe lines into a vector. It then creates a
 * wrapper whose host callback records edit gestures and automation in ProbeHost. Tests open the
 * editor with openEditor, inject window events or dispatch host opcodes, and compare lines, pixels
 * and recorded calls. TearDown closes the effect before it detaches the log and the display.
 */
#include "vst/QFVstWrapper.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFUserInterface/Events/QFEventTranslation.h"
#include "QFUserInterface/Views/QFAtomicRootView.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "QFVstEditorProbe.h"
#include "QFVstEditorProbeKeys.h"

namespace FENNIC_TEST_UNIT {

namespace {

// The host's windows on the headless display: a top-level and, inside it, the window it gives
// the editor, as the test host under an X server makes them.
constexpr uint32_t kProbeHostTopLevel = 0x01d00001;
constexpr uint32_t kProbeHostWindow = 0x01e00001;

// Keys of a us keyboard.
constexpr uint32_t kProbeKeyA = 38;
constexpr uint32_t kProbeKey7 = 16;
constexpr uint32_t kProbeKeyLeft = 113;
constexpr uint32_t kProbeKeyF5 = 71;
constexpr uint32_t kProbeKeyBackSpace = 22;
constexpr uint32_t kProbeKeyX = 53;
constexpr uint32_t kProbeKeyShift = 50;
// The button mask goes with motion and releases made while button 1 is held; the shift mask goes
// with keys typed while Shift is down.
constexpr uint16_t kProbeShiftState = 0x1;
constexpr uint16_t kProbeButton1State = 0x100;

// Records the editor's host callbacks through the static current pointer, which SetUp points at
// the fixture's host; unhandled opcodes answer 0.
struct ProbeHost {
    std::vector<std::string> calls;
    static inline ProbeHost* current = nullptr;
    static intptr_t callback(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
    {
        char line[48];
        switch (opcode) {
        case audioMasterVersion:
            // Answers the version query so the wrapper sees a host of kVstVersion.
            return kVstVersion;
        case audioMasterAutomate:
            // Six decimals make the recorded text exact: 0.2 for parameter 0 reads "automate 0
            // 0.200000".
            std::snprintf(line, sizeof line, "automate %d %.6f", index, double(opt));
            current->calls.push_back(line);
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

// The probe's editor in the wrapper, in process, on the headless display: the scenarios of the
// test host under an X server, without one.
class QFVstEditorProbeTest : public testing::Test {
protected:
    // The fake display gets a us keyboard, which the keycode constants assume.
    QFVstEditorProbeTest()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
    }
    // Registration runs once for the suite, before any wrapper looks the probe's classes up by
    // name.
    static void SetUpTestSuite() { QFVstEditorProbeRegisterClasses(); }
    void SetUp() override
    {
        // The display and a reset event translation must be in place before the wrapper exists,
        // and the log goes into lines so each test sees only its own.
        QFPlatformDisplay::installHeadless(&display);
        QFResetEventTranslation();
        QFVstEditorProbeSetLog([this](const std::string& line) { lines.push_back(line); });
        ProbeHost::current = &host;
        // The editor's window sits at (20,20) inside a 400 × 280 top-level and has exactly the
        // panel's 360 × 240, so window and panel coordinates coincide.
        display.addForeignWindow(kProbeHostTopLevel, 0, { 720, 80, 400, 280 });
        display.addForeignWindow(kProbeHostWindow, kProbeHostTopLevel, { 20, 20, 360, 240 });
        effect = (new QFVstWrapper(&ProbeHost::callback, kQFVstEditorProbeInstrumentClass))->getAeffect();
    }
    void TearDown() override
    {
        // Closing first lets the editor and controller go while the log and display are still
        // installed. Pumping at the current time runs work already posted, and only then are the
        // log and display detached, so nothing writes into a fixture being destroyed.
        dispatch(effClose);
        QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
        QFVstEditorProbeSetLog(nullptr);
        QFPlatformDisplay::installHeadless(nullptr);
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    QFVstWrapper* wrapper() { return static_cast<QFVstWrapper*>(effect->object); }
    /** Opens the editor in the host's window and lets the first expose paint it. */
    QFPlatformNativeWindow* openEditor()
    {
        ERect* rect = nullptr;
        // The rect is used for the expose below, so getting it must succeed first.
        EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
        // The host's window is passed as its id cast to a pointer.
        EXPECT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(kProbeHostWindow))), 1);
        QFAtomicRootView* root = wrapper()->getEditorRootView();
        QFPlatformNativeWindow* window = root ? root->getNativeWindow() : nullptr;
        if (window) {
            // One expose of the whole rect, then an idle, lets the editor paint its first frame
            // into the backing surface.
            display.injectExpose(window->getId(), { 0, 0, rect->right, rect->bottom });
            dispatch(effEditIdle);
        }
        return window;
    }
    /** The lines from `from` on that start with `prefix`. */
    std::vector<std::string> linesStartingWith(const std::string& prefix, size_t from = 0) const
    {
        std::vector<std::string> found;
        for (size_t i = from; i < lines.size(); i++) {
            // rfind from position 0 can match only at the start, so this is a prefix test.
            if (lines[i].rfind(prefix, 0) == 0)
                found.push_back(lines[i]);
        }
        return found;
    }
    /** A click whose release comes while the view tracks the press. */
    void click(uint32_t window, int32_t x, int32_t y, uint32_t time)
    {
        // The release is posted rather than injected, so it arrives while the view tracks the
        // press; it carries the button-1 mask and a time 20 later than the press.
        QFPlatformRunLoop::current().post([=, this] { display.injectButton(window, false, 1, x, y, kProbeButton1State, time + 20); });
        display.injectButton(window, true, 1, x, y, 0, time);
    }

    QFPlatformFakeDisplay display;
    ProbeHost host;
    AEffect* effect = nullptr;
    std::vector<std::string> lines;
};

} // namespace

// The editor fills the host's window with the probe's scene, and the screen shows exactly its
// backing surface. A parameter the host changes is redrawn at the next idle. Closing removes the
// window; opening again makes a new controller with every display refreshed.
TEST_F(QFVstEditorProbeTest, TheEditorOpensPaintsIdlesClosesAndReopens)
{
    QFPlatformNativeWindow* window = openEditor();
    ASSERT_NE(window, nullptr);
    // The editor's window fills the host's window from its origin at the panel's size.
    EXPECT_EQ(window->getFrame(), (QFPlatformIntRect { 0, 0, 360, 240 }));
    EXPECT_EQ(linesStartingWith("made").size(), 1u);
    EXPECT_EQ(linesStartingWith("display ").size(), 8u);
    const uint32_t id = window->getId();
    ASSERT_TRUE(window->isBackingValid());

    struct Pixel {
        int32_t x, y;
        uint32_t argb;
        const char* what;
    };
    // Points are in window coordinates, one per drawn element: (95,70) is the pad's centre, where
    // the disc is, and (195,25) is the knob's left end at value 0.
    const Pixel scene[] = {
        { 1, 1, 0xFF303030, "the panel's frame" },
        { 5, 130, 0xFFD8D8D8, "the panel" },
        { 25, 25, 0xFF2040C0, "the pad" },
        { 95, 70, 0xFFF0D020, "the pad's disc" },
        { 195, 25, 0xFFC02020, "the slider's knob at 0" },
        { 300, 40, 0xFF202020, "the slider's track" },
        { 300, 25, 0xFFF0F0F0, "the slider" },
        { 25, 145, 0xFF20A040, "the keys view" },
    };
    for (const Pixel& p : scene)
        EXPECT_EQ(window->getBackingSurface().getPremultipliedPixel(p.x, p.y), p.argb) << p.what;
    const QFPlatformSurface* screen = display.getScreenImage(id);
    ASSERT_NE(screen, nullptr);
    int32_t wrong = 0;
    // Counts every mismatch over the whole window rather than stopping at the first, so a failure
    // shows how much differs.
    for (int32_t y = 0; y < 240; y++) {
        for (int32_t x = 0; x < 360; x++)
            wrong += screen->getPremultipliedPixel(x, y) != window->getBackingSurface().getPremultipliedPixel(x, y);
    }
    EXPECT_EQ(wrong, 0) << "pixels of the screen that are not the backing surface's";

    const size_t changed = lines.size();
    // The host sets 0.5 directly; the redraw waits for the idle, which also logs the single
    // refresh of index 0.
    effect->setParameter(effect, 0, 0.5f);
    dispatch(effEditIdle);
    EXPECT_EQ(linesStartingWith("display ", changed), (std::vector<std::string> { "display 0" }));
    // The knob moved from window x 190 to 260, so 195 now shows the slider's background and 265
    // the knob.
    EXPECT_EQ(screen->getPremultipliedPixel(195, 25), 0xFFF0F0F0u) << "the knob left 0";
    EXPECT_EQ(screen->getPremultipliedPixel(265, 25), 0xFFC02020u) << "and is at the middle";

    // effEditClose answers 0, and the editor's window leaves the display.
    EXPECT_EQ(dispatch(effEditClose), 0);
    EXPECT_FALSE(display.hasWindow(id));
    const size_t reopened = lines.size();
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_EQ(linesStartingWith("made", reopened).size(), 1u) << "a new controller";
    EXPECT_EQ(linesStartingWith("display ", reopened).size(), 8u);
}

// Clicks, a double click, a drag on the slider (one edit for the host: begin, automation, end),
// the wheel and the window's keys reach the probe's views in their own coordinates.
TEST_F(QFVstEditorProbeTest, InputFromTheWindowReachesTheViewsInTheirCoordinates)
{
    QFPlatformNativeWindow* window = openEditor();
    ASSERT_NE(window, nullptr);
    const uint32_t id = window->getId();
    // Three presses at window (50,40), which is pad (30,20). The third comes 60 after the second
    // and is expected as a double click, while 1000 and 3000 stay single.
    click(id, 50, 40, 1000);
    click(id, 50, 40, 3000);
    click(id, 50, 40, 3060);
    EXPECT_EQ(linesStartingWith("down "), (std::vector<std::string> { "down pad 30,20 clicks 1 flags 0x0", "down pad 30,20 clicks 1 flags 0x0",
                                              "down pad 30,20 clicks 2 flags 0x0" }));
    EXPECT_EQ(linesStartingWith("up ").size(), 3u);

    const size_t drag = lines.size();
    // Motion and release are posted before the press so they run while the slider tracks it.
    // Window x 220, 265 and 310 are slider x 30, 75 and 120, giving values 0.2, 0.5 and 0.8.
    QFPlatformRunLoop::current().post([&] {
        display.injectMotion(id, 265, 45, kProbeButton1State);
        display.injectButton(id, false, 1, 310, 40, kProbeButton1State);
    });
    display.injectButton(id, true, 1, 220, 40);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(drag), lines.end()),
        (std::vector<std::string> { "down slider 30,20 clicks 1 flags 0x0", "drag slider 75,25", "up slider 120,20" }));
    EXPECT_EQ(host.calls, (std::vector<std::string> { "begin 0", "automate 0 0.200000", "automate 0 0.500000", "automate 0 0.800000", "end 0" }));

    // Buttons 4, 5 and 6 pressed at window (60,50), pad (40,30), are expected as wheel deltas 5
    // and -5 on axis 0 and 5 on axis 1, with no click needed first.
    for (const uint32_t button : { 4u, 5u, 6u })
        display.injectButton(id, true, button, 60, 50);
    EXPECT_EQ(linesStartingWith("wheel "), (std::vector<std::string> { "wheel pad 40,30 delta 5 axis 0", "wheel pad 40,30 delta -5 axis 0",
                                               "wheel pad 40,30 delta 5 axis 1" }));

    // Clicking window (200,180), which is keys view (180,40), makes the keys view first responder
    // for the keys below.
    click(id, 200, 180, 5000);
    EXPECT_EQ(linesStartingWith("down keys"), (std::vector<std::string> { "down keys 180,40 clicks 1 flags 0x0" }));
    const size_t typed = lines.size();
    struct Key {
        uint32_t keycode;
        uint16_t state;
    };
    // Shift is pressed and held while X is typed with the shift mask, then released after the
    // loop. Shift alone logs nothing, so six keydowns and six keyups are expected.
    for (const Key& key : { Key { kProbeKeyA, 0 }, Key { kProbeKey7, 0 }, Key { kProbeKeyLeft, 0 }, Key { kProbeKeyF5, 0 },
             Key { kProbeKeyBackSpace, 0 }, Key { kProbeKeyShift, 0 }, Key { kProbeKeyX, kProbeShiftState } }) {
        display.injectKey(id, true, key.keycode, key.state);
        if (key.keycode != kProbeKeyShift)
            display.injectKey(id, false, key.keycode, key.state);
    }
    display.injectKey(id, false, kProbeKeyShift, kProbeShiftState);
    EXPECT_EQ(linesStartingWith("keydown ", typed),
        (std::vector<std::string> { "keydown keys \"a\" flags 0x0 title 65", "keydown keys \"7\" flags 0x0 title 55",
            "keydown keys \"\" flags 0x100 title 0", "keydown keys \"\" flags 0x80 title 5", "keydown keys \"\\x08\" flags 0x4000 title 8",
            "keydown keys \"X\" flags 0x4 title 88" }));
    EXPECT_EQ(linesStartingWith("keyup ", typed).size(), 6u);
}

// The host's key calls, case by case, reach the focused view as the table says; from then on the
// window's own keys go on to the host's top-level instead of reaching the view twice.
TEST_F(QFVstEditorProbeTest, TheHostsKeyCallsFollowTheKeyTableAndThenTheWindowsKeysGoToTheHost)
{
    QFPlatformNativeWindow* window = openEditor();
    ASSERT_NE(window, nullptr);
    for (const QFVstEditorProbeKeyCase& c : kQFVstEditorProbeKeyCases) {
        const size_t before = lines.size();
        // Each case passes its character as the index, its virtual key as the value and its
        // modifiers as opt, then expects the table's answer and at most one keydown line.
        EXPECT_EQ(dispatch(effEditKeyDown, c.character, c.virtualKey, nullptr, c.modifiers), c.answer)
            << c.character << " " << c.virtualKey << " " << c.modifiers;
        EXPECT_EQ(linesStartingWith("keydown ", before), c.line ? std::vector<std::string> { c.line } : std::vector<std::string> {})
            << c.character << " " << c.virtualKey << " " << c.modifiers;
    }
    const size_t typed = lines.size();
    // Clearing the requests leaves only what the window's own key press produces.
    display.clearRequests();
    // After the host's key calls, a press in the window is not logged by the view; it is sent as a
    // key press to kProbeHostTopLevel with the same keycode, state and time.
    display.injectKey(window->getId(), true, kProbeKeyA, 0, 4321);
    EXPECT_TRUE(linesStartingWith("keydown ", typed).empty());
    EXPECT_EQ(display.getRequests(), (std::vector<std::string> { "send key press 0x01d00001 keycode 38 state 0x0 time 4321" }));
}

} // namespace FENNIC_TEST_UNIT
