/*
 * Drives QFPlatformRunAlert and QFPlatformDrawAlert against a fake display on which the host is
 * registered as a foreign top-level holding one child window. Input for a running alert is queued
 * with script(), which posts an AlertStepper to the run loop before the alert starts. While the
 * alert's own loop turns, the stepper sends one event per posted task to the window id the display
 * will hand out next. layout() builds the 380×100 three-button alert that the click coordinates
 * and pixel checks rely on. Other tests draw into a plain surface, nest one alert inside another,
 * or answer through QFPlatformDialogScript with no window at all.
 */
#include "Platform/Dialogs/QFPlatformAlert.h"
#include "Platform/Dialogs/QFPlatformDialogScript.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Text/QFPlatformFontSystem.h"

#include "QFFoundation/Platform/QFPlatformDrawingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Ids handed to addForeignWindow in SetUp; alerts are opened over the child (…05), and the
// expected create request shows the alert made transient for the top-level (…01) that holds it.
constexpr uint32_t kAlertHostTopLevel = 0x01e00001;
constexpr uint32_t kAlertHostWindow = 0x01e00005;

// Runs one step for a window at each pump.
struct AlertStepper {
    // Run in order, each given `window`; `done` counts how many have run and so also indexes the
    // next one.
    std::vector<std::function<void(uint32_t)>> steps;
    size_t done = 0;
    uint32_t window = 0;
    // Runs one step, then reposts itself, so each step happens in a separate posted task rather
    // than all at once; when `done` reaches the size it returns without reposting, which ends the
    // chain. The posted lambda keeps `this`, so the stepper must live until the loop has run it.
    void next()
    {
        if (done == steps.size())
            return;
        steps[done++](window);
        QFPlatformRunLoop::current().post([this] { next(); });
    }
};

class QFPlatformAlertTest : public testing::Test {
protected:
    // ASSERT_NE inside SetUp stops the test when no font system could be made, printing the error
    // the factory filled in. The host is a top-level at 100,100 of 680×500 holding a child that
    // fills it.
    void SetUp() override
    {
        std::string error;
        fonts = QFPlatformFontSystem::create(testFontFolder(), error);
        ASSERT_NE(fonts, nullptr) << error;
        font = fonts->createFont("MS Shell Dlg", 11, false, false);
        display = std::make_unique<QFPlatformFakeDisplay>(QFPlatformKeyboard::createFromNames("us"));
        display->addForeignWindow(kAlertHostTopLevel, 0, { 100, 100, 680, 500 });
        display->addForeignWindow(kAlertHostWindow, kAlertHostTopLevel, { 0, 0, 680, 500 });
    }
    // Steppers are freed last: posted tasks still hold raw pointers to them, so the loop is
    // drained before the display goes and pumped once after it.
    void TearDown() override
    {
        QFPlatformRunLoop::current().runPostedTasks();
        display.reset();
        QFPlatformRunLoop::current().pump(0);
        steppers.clear();
    }
    /** Three buttons in a row, as the toolkit lays them out. */
    QFPlatformAlertLayout layout(const std::string& title)
    {
        QFPlatformAlertLayout alert;
        alert.title = title;
        alert.text = "The soundbank \"Strings\" could not be read.\nIt is damaged.";
        alert.width = 380;
        alert.height = 100;
        alert.iconFrame = { 16, 14, 32, 32 };
        alert.textFrame = { 60, 14, 305, 30 };
        alert.buttons = { { "OK", { 88, 60, 66, 22 } }, { "Cancel", { 158, 60, 66, 22 } }, { "Retry", { 228, 60, 66, 22 } } };
        alert.font = font.get();
        return alert;
    }
    /** Posts the steps for the alert window the display makes next, each at its own pump. */
    void script(std::vector<std::function<void(uint32_t window)>> steps)
    {
        // Each stepper sits behind a unique_ptr so its address stays fixed when a nested script()
        // grows the vector while an outer stepper's task is running.
        steppers.push_back(std::make_unique<AlertStepper>());
        AlertStepper* stepper = steppers.back().get();
        stepper->steps = std::move(steps);
        // getNextWindowId is read before the alert exists, so script() must come before
        // QFPlatformRunAlert for the steps to reach that alert's window.
        stepper->window = display->getNextWindowId();
        QFPlatformRunLoop::current().post([stepper] { stepper->next(); });
    }
    std::function<void(uint32_t)> click(int32_t x, int32_t y)
    {
        // A press and a release at one point, the pair the alert takes as a click on whichever
        // button holds that point.
        return [this, x, y](uint32_t window) {
            display->injectButton(window, true, 1, x, y);
            display->injectButton(window, false, 1, x, y, 0x100);
        };
    }
    std::function<void(uint32_t)> key(uint32_t keysym)
    {
        // Only a press is sent; the keysym becomes a keycode through the fixture's us keyboard.
        return [this, keysym](uint32_t window) { display->injectKey(window, true, display->getKeyboard()->findKeycode(keysym)); };
    }
    std::function<void(uint32_t)> expose()
    {
        // The rectangle matches the layout's 380×100, so the whole alert is asked to paint.
        return [this](uint32_t window) { display->injectExpose(window, { 0, 0, 380, 100 }); };
    }

    std::unique_ptr<QFPlatformFontSystem> fonts;
    std::unique_ptr<QFPlatformFont> font;
    std::unique_ptr<QFPlatformFakeDisplay> display;
    std::vector<std::unique_ptr<AlertStepper>> steppers;
};

} // namespace

TEST_F(QFPlatformAlertTest, AButtonIsPressedByAClickOnItOrByReturnForTheDefaultAndNothingElseEndsTheAlert)
{
    // `result` is the index QFPlatformRunAlert returns, counted from 0 in layout order: OK 0,
    // Cancel 1, Retry 2.
    struct Case {
        const char* name;
        std::vector<std::function<void(uint32_t)>> steps;
        int32_t result;
    } cases[] = {
        { "a click on the second button", { expose(), click(190, 70) }, 1 },
        { "Return", { expose(), key(QFPlatformKeysym::kReturn) }, 0 },
        { "Escape, the close box and a click beside the buttons do nothing",
            { expose(), key(QFPlatformKeysym::kEscape), [this](uint32_t w) { display->injectCloseRequest(w); }, click(20, 90), click(260, 70) }, 2 },
        { "a press dragged off its button is no click",
            { expose(), [this](uint32_t w) { display->injectButton(w, true, 1, 120, 70); },
                [this](uint32_t w) { display->injectMotion(w, 300, 10, 0x100); },
                [this](uint32_t w) { display->injectButton(w, false, 1, 300, 10, 0x100); }, click(120, 70) },
            0 },
    };
    // In the third case Escape, the close request and the click at 20,90, left of and below every
    // button, leave the alert open, so only the click on Retry ends it with 2. In the fourth the
    // press starts on OK but is released at 300,10 outside it, so the alert waits for the later
    // click on OK and returns 0.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first so that requests.front() is this case's window creation, not an earlier
        // case's.
        display->clearRequests();
        // The steps are moved out, which is why the loop takes each case by non-const reference.
        script(std::move(c.steps));
        EXPECT_EQ(QFPlatformRunAlert(display.get(), kAlertHostWindow, layout("Fennic")), c.result);
        const std::vector<std::string>& requests = display->getRequests();
        ASSERT_FALSE(requests.empty());
        // The alert's window is the last one the display made; the request shows a dialog made
        // transient for the host's top-level, not for the child passed to QFPlatformRunAlert.
        EXPECT_EQ(requests.front(), "create top-level 0x" + QFPlatformFakeDisplayId(display->getNextWindowId() - 1).substr(2)
                + " 450,462 380x100 transient-for 0x01e00001 dialog \"Fennic\"");
        // Drains the stepper's final repost and anything else left queued, so nothing from this
        // case runs inside the next case's alert.
        QFPlatformRunLoop::current().runPostedTasks();
    }
}

TEST_F(QFPlatformAlertTest, TheAlertShowsItsFaceIconTextAndButtonsWithTheDefaultOneFramed)
{
    QFPlatformSurface surface = QFPlatformSurface::create(380, 100, QFPlatformPixelFormat::rgb24);
    const QFPlatformAlertLayout alert = layout("Fennic");
    // The last argument is the pressed button's index: -1 draws none pressed, and the call with 1
    // below draws Cancel sunken.
    QFPlatformDrawAlert(surface, alert, -1);
    EXPECT_EQ(surface.getPremultipliedPixel(5, 5), 0xFFD4D0C8u) << "the face";
    EXPECT_EQ(surface.getPremultipliedPixel(32, 30), 0xFF000000u) << "the exclamation mark";
    // 88,60 is OK's top-left corner; black there is the default button's extra frame, while
    // Cancel's matching corner at 158,60 shows its white light edge.
    EXPECT_EQ(surface.getPremultipliedPixel(88, 60), 0xFF000000u) << "the default button's frame";
    EXPECT_EQ(surface.getPremultipliedPixel(158, 60), 0xFFFFFFFFu) << "the second button's light edge";
    EXPECT_EQ(surface.getPremultipliedPixel(200, 81), 0xFF404040u) << "the second button's dark edge";
    // Counts dark pixels in textFrame (x 60 to 364, y 14 to 43); a pixel counts when its lowest
    // byte, blue in these 0xAARRGGBB values, is below 0x60.
    int32_t dark = 0;
    for (int32_t y = 14; y < 44; y++) {
        for (int32_t x = 60; x < 365; x++)
            dark += (surface.getPremultipliedPixel(x, y) & 0xFF) < 0x60;
    }
    EXPECT_GT(dark, 200) << "the text is drawn in its frame";
    QFPlatformDrawAlert(surface, alert, 1);
    EXPECT_EQ(surface.getPremultipliedPixel(158, 60), 0xFF808080u) << "pressed, the second button is sunken";
}

TEST_F(QFPlatformAlertTest, AnAlertOpenedWhileAnotherWaitsKeepsItsOwnLayoutAndAnswer)
{
    // -5 is none of the results seen in this document, so an inner alert that never answered would
    // show up here.
    int32_t inner = -5;
    // Read before the outer alert is made, so this is that alert's id.
    const uint32_t outerWindow = display->getNextWindowId();
    QFPlatformAlertLayout second = layout("Second");
    // Keeps only OK and Cancel, so the inner alert's layout differs from the outer three-button
    // one.
    second.buttons.resize(2);
    // The outer alert's second step opens the inner alert from inside a posted task, so the inner
    // loop runs nested in the outer one. Only after the inner alert returns does the outer stepper
    // repost, and its third step clicks Retry at 260,70. The inner script is queued before the
    // inner call to RunAlert, so its getNextWindowId is the inner window's id.
    script({ expose(), [&](uint32_t) {
                script({ expose(), click(190, 70) });
                inner = QFPlatformRunAlert(display.get(), kAlertHostWindow, second);
            },
        [this, outerWindow](uint32_t) {
            display->injectButton(outerWindow, true, 1, 260, 70);
            display->injectButton(outerWindow, false, 1, 260, 70, 0x100);
        } });
    // 2 is Retry, which only the outer three-button layout has.
    EXPECT_EQ(QFPlatformRunAlert(display.get(), kAlertHostWindow, layout("First")), 2);
    EXPECT_EQ(inner, 1);
    std::vector<std::string> made;
    // Keeps the quoted title at the end of each create request, showing that the outer window was
    // made before the inner one.
    for (const std::string& request : display->getRequests()) {
        if (request.rfind("create top-level", 0) == 0)
            made.push_back(request.substr(request.find('"')));
    }
    EXPECT_EQ(made, (std::vector<std::string> { "\"First\"", "\"Second\"" }));
    const QFPlatformSurface* screen = display->getScreenImage(outerWindow);
    EXPECT_TRUE(screen == nullptr) << "the window is gone";
}

TEST_F(QFPlatformAlertTest, WithoutADisplayOrButtonsThereIsNoAlertAndAScriptAnswersInstead)
{
    // -1 means no alert ran: first with no display, then with a display but no buttons.
    EXPECT_EQ(QFPlatformRunAlert(nullptr, 0, layout("None")), -1);
    QFPlatformAlertLayout empty = layout("Empty");
    empty.buttons.clear();
    EXPECT_EQ(QFPlatformRunAlert(display.get(), 0, empty), -1);

    // Answers are taken in order, one per call, each a kind and a button index separated by a tab.
    QFPlatformDialogScript::install({ "alert\t2", "alert\t7", "open\t/tmp/x" });
    EXPECT_EQ(QFPlatformRunAlert(nullptr, 0, layout("Scripted")), 2);
    // 7 is past the three buttons, and an open answer is of another kind; both give 0, as does a
    // call with no answer left.
    EXPECT_EQ(QFPlatformRunAlert(nullptr, 0, layout("Out of range")), 0);
    EXPECT_EQ(QFPlatformRunAlert(nullptr, 0, layout("Another kind")), 0);
    EXPECT_EQ(QFPlatformRunAlert(nullptr, 0, layout("None left")), 0);
    const std::vector<std::string> requests = QFPlatformDialogScript::takeRequests();
    // Four requests for four calls: a call is recorded even when its answer was refused or
    // missing.
    ASSERT_EQ(requests.size(), 4u);
    // A request holds the kind, the title, the text and the button titles joined by '|', separated
    // by tabs.
    EXPECT_EQ(requests[0], "alert\tScripted\tThe soundbank \"Strings\" could not be read.\nIt is damaged.\tOK|Cancel|Retry");
    // This also shows that the earlier call with no buttons asked the display for nothing.
    EXPECT_TRUE(display->getRequests().empty()) << "a scripted alert shows nothing";
    QFPlatformDialogScript::remove();
}

} // namespace FENNIC_TEST_UNIT
