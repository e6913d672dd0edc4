/*
 * Tests native windows against a fake headless display, which records each request as a line of
 * text and lets the test inject server events. The fixture gives the thread's run loop a clock
 * that the test moves by hand, and registers two foreign windows that stand for a host's top-level
 * and its child. It owns every window it creates, so that TearDown can destroy them before the
 * display. Recorder keeps each event passed to it, can fill exposed rectangles with a colour, and
 * forwards each event to an optional hook. The tests cover creating windows, exposes, scrolling,
 * host and display loss, focus, pointer grabs, cursors, clicks and keys, cross-thread wakes,
 * thread violations and acquiring a display.
 */
#include "Platform/Window/QFPlatformNativeWindow.h"

#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformPointerGrab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr uint32_t kHostTopLevel = 0x01e00001;
constexpr uint32_t kHostWindow = 0x01e00005;
// Placed at 40,40 inside the host window, whose top-level sits at 100,100, so the editor's screen
// origin is 140,140.
constexpr QFPlatformIntRect kEditorFrame { 40, 40, 600, 420 };

using Kind = QFPlatformNativeEventKind;

// Records what a window tells it; paints its expose with a colour when asked to.
class Recorder : public QFPlatformNativeWindowDelegate {
public:
    // Each event is appended before the optional hook runs. The method returns true whatever the
    // event is.
    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override
    {
        events.push_back(event);
        // A paintColor of 0 means do not paint. Painting goes into the window's backing surface,
        // and the window then puts it on the screen.
        if (event.kind == Kind::expose && paintColor) {
            QFPlatformCanvas canvas(window.getBackingSurface());
            canvas.setColor(paintColor);
            canvas.fillRect(event.rect.x, event.rect.y, event.rect.width, event.rect.height);
        }
        if (onEvent)
            onEvent(window, event);
        return true;
    }
    std::vector<Kind> kinds() const
    {
        std::vector<Kind> result;
        for (const QFPlatformNativeEvent& event : events)
            result.push_back(event.kind);
        return result;
    }
    std::vector<QFPlatformNativeEvent> events;
    uint32_t paintColor = 0;
    std::function<void(QFPlatformNativeWindow&, const QFPlatformNativeEvent&)> onEvent;
};

// A headless display in the test's thread, with a host's top-level and editor window, on a
// clock the test moves.
class QFPlatformNativeWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The clock lambda reads the member clock, so adding to clock advances the run loop's time
        // for click counting and pumping.
        loop.setClock([this] { return clock; });
        display = std::make_unique<QFPlatformFakeDisplay>(QFPlatformKeyboard::createFromNames("us"));
        // The host top-level has no parent and sits at 100,100 at 680x500. The host window fills
        // it from 0,0.
        display->addForeignWindow(kHostTopLevel, 0, { 100, 100, 680, 500 });
        display->addForeignWindow(kHostWindow, kHostTopLevel, { 0, 0, 680, 500 });
    }
    void TearDown() override
    {
        // Windows go first, while the display they talk to still exists, and the display goes
        // second. The pump then flushes anything posted for the display. The clock is reset
        // because the loop is the thread's shared loop and outlives this fixture.
        windows.clear();
        display.reset();
        loop.pump(clock); // what was posted for the display finds it gone
        loop.setClock(nullptr);
    }
    QFPlatformNativeWindow* child(Recorder* recorder, QFPlatformIntRect frame = kEditorFrame)
    {
        // The fixture keeps ownership even when createChild returns null, so the vector may hold
        // an empty entry.
        windows.push_back(QFPlatformNativeWindow::createChild(*display, kHostWindow, frame, recorder));
        return windows.back().get();
    }
    void pump() { loop.pump(clock); }
    std::vector<std::string> requestsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& request : display->getRequests()) {
            // rfind with position 0 can only match at the start, which makes this a starts-with
            // test.
            if (request.rfind(prefix, 0) == 0)
                found.push_back(request);
        }
        return found;
    }

    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    double clock = 100.0;
    std::unique_ptr<QFPlatformFakeDisplay> display;
    std::vector<std::unique_ptr<QFPlatformNativeWindow>> windows;
};

uint32_t pattern(int32_t x, int32_t y)
{
    // For x and y under 256, each pixel gets a distinct opaque value. For example, (3, 5) gives
    // 0xFF000305.
    return 0xFF000000u | (uint32_t(x) << 8) | uint32_t(y);
}

TEST_F(QFPlatformNativeWindowTest, AChildIsMadeShownUnderTheHostsWindowAndItsDelegatePaintsTheFirstExpose)
{
    Recorder recorder;
    recorder.paintColor = 0xFF336699;
    QFPlatformNativeWindow* window = child(&recorder);
    ASSERT_NE(window, nullptr);
    const std::string id = QFPlatformFakeDisplayId(window->getId());
    // Creation sends create and map at once, but the expose only arrives on the next pump.
    EXPECT_EQ(display->getRequests(), (std::vector<std::string> { "create child " + id + " parent 0x01e00005 40,40 600x420", "map " + id }));
    EXPECT_TRUE(recorder.events.empty()) << "the expose comes from the next pump";
    EXPECT_FALSE(window->isBackingValid());

    display->clearRequests();
    pump();
    ASSERT_EQ(recorder.kinds(), (std::vector<Kind> { Kind::expose }));
    EXPECT_EQ(recorder.events[0].rect, (QFPlatformIntRect { 0, 0, 600, 420 }));
    EXPECT_TRUE(window->isBackingValid());
    // The first expose covers the whole 600x420 window, the delegate paints it, and one put sends
    // all of it.
    EXPECT_EQ(display->getRequests(), (std::vector<std::string> { "put " + id + " 0,0 600x420" }));
    EXPECT_EQ(display->getScreenImage(window->getId())->getPremultipliedPixel(599, 419), 0xFF336699u);

    // Later exposes are answered from the backing surface, without the delegate.
    display->clearRequests();
    display->injectExpose(window->getId(), { 10, 20, 30, 40 });
    pump();
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(display->getRequests(), (std::vector<std::string> { "put " + id + " 10,20 30x40" }));
    int32_t x = 0, y = 0;
    ASSERT_TRUE(window->getScreenOrigin(&x, &y));
    // The screen origin is the host at 100 plus the editor at 40, in each axis.
    EXPECT_EQ(x, 140);
    EXPECT_EQ(y, 140);
}

TEST_F(QFPlatformNativeWindowTest, AChildOfAWindowThatDoesNotExistIsNotMade)
{
    Recorder recorder;
    // A parent unknown to the display yields a null window and a logged refusal, with no create.
    EXPECT_EQ(QFPlatformNativeWindow::createChild(*display, 0xdead, kEditorFrame, &recorder), nullptr);
    EXPECT_EQ(display->getRequests(), (std::vector<std::string> { "create child refused: no window 0x0000dead" }));
}

TEST_F(QFPlatformNativeWindowTest, ScrollRectMovesThePixelsPutsThemAndAnswersTheUncoveredRectanglesTopToBottom)
{
    const QFPlatformIntRect area { 10, 10, 50, 40 };
    struct Case {
        int32_t dx, dy;
        std::vector<QFPlatformIntRect> uncovered;
    } const cases[] = {
        { 0, 5, { { 10, 10, 50, 5 } } },
        { 0, -5, { { 10, 45, 50, 5 } } },
        { 3, 0, { { 10, 10, 3, 40 } } },
        { -3, 0, { { 57, 10, 3, 40 } } },
        { 4, 6, { { 10, 10, 50, 6 }, { 10, 16, 4, 34 } } },
        { -4, -6, { { 56, 10, 4, 34 }, { 10, 44, 50, 6 } } },
        { 60, 0, { area } },
        { 0, -40, { area } },
        { 0, 0, {} },
    };
    Recorder recorder;
    QFPlatformNativeWindow* window = child(&recorder, { 0, 0, 100, 100 });
    pump();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "by " << c.dx << ", " << c.dy);
        QFPlatformSurface& backing = window->getBackingSurface();
        // Before each case the backing surface is refilled with the pattern and flushed so that
        // the screen matches it, and the requests are then cleared.
        for (int32_t y = 0; y < 100; y++) {
            for (int32_t x = 0; x < 100; x++)
                backing.setPixel(x, y, pattern(x, y));
        }
        window->invalidate(window->getBounds());
        window->flush();
        display->clearRequests();

        EXPECT_EQ(window->scrollRect(area, c.dx, c.dy), c.uncovered);
        // Nothing moved when the only uncovered rectangle is the whole area.
        const bool moved = c.uncovered.size() != 1 || !(c.uncovered[0] == area);
        for (int32_t y = 0; y < 100; y++) {
            for (int32_t x = 0; x < 100; x++) {
                const bool covered = std::none_of(c.uncovered.begin(), c.uncovered.end(), [&](const QFPlatformIntRect& r) { return r.contains(x, y); });
                const bool inside = area.contains(x, y);
                // A covered pixel inside the area must now hold the pattern from (x - dx, y - dy).
                // A pixel outside the area is unchanged, and uncovered pixels are not checked.
                const uint32_t expected = inside && covered ? pattern(x - c.dx, y - c.dy) : pattern(x, y);
                if (!inside || covered) {
                    ASSERT_EQ(backing.getPremultipliedPixel(x, y), expected) << x << ", " << y;
                }
                // What moved is on the screen at once.
                if (inside && covered) {
                    ASSERT_EQ(display->getScreenImage(window->getId())->getPremultipliedPixel(x, y), expected) << x << ", " << y;
                }
            }
        }
        // Exactly one put follows a real move, and none follows a zero or full-area shift.
        EXPECT_EQ(requestsStartingWith("put").size(), moved && (c.dx || c.dy) ? 1u : 0u);
    }
}

TEST_F(QFPlatformNativeWindowTest, WhenTheHostDestroysItsWindowFirstOursIsDeadAndNothingIsAskedOfItAgain)
{
    Recorder recorder;
    QFPlatformNativeWindow* window = child(&recorder);
    pump();
    display->clearRequests();
    recorder.events.clear();

    // Destroying the host top-level reaches the delegate as destroyed at once, without a pump.
    display->destroyForeignWindow(kHostTopLevel);
    EXPECT_EQ(recorder.kinds(), (std::vector<Kind> { Kind::destroyed }));
    EXPECT_TRUE(window->isDead());
    window->invalidate(window->getBounds());
    window->flush();
    window->takeFocus(5);
    window->show();
    display->injectButton(window->getId(), true, 1, 5, 5);
    // Clearing the windows destroys ours too, and even that sends no destroy request.
    windows.clear();
    EXPECT_EQ(display->getRequests(), std::vector<std::string> {}) << "no put, focus, map or destroy";
    EXPECT_EQ(recorder.kinds(), (std::vector<Kind> { Kind::destroyed }));
}

TEST_F(QFPlatformNativeWindowTest, ALostDisplayMakesItsWindowsInertAndOpensNothingMore)
{
    Recorder recorder;
    QFPlatformNativeWindow* window = child(&recorder);
    pump();
    // The grab is held when the connection goes, so that its release can be seen.
    QFPlatformPointerGrab grab(*window, 7);
    display->clearRequests();

    display->loseConnection();
    EXPECT_TRUE(display->isLost());
    EXPECT_TRUE(window->isDead());
    // Loss delivers captureLost before destroyed. The expose is the one from the earlier pump.
    EXPECT_EQ(recorder.kinds(), (std::vector<Kind> { Kind::expose, Kind::captureLost, Kind::destroyed }));
    EXPECT_FALSE(grab.isHeld());
    Recorder other;
    // After loss every creation returns null, the screen rect is empty and atoms come back as 0,
    // all without sending a request.
    EXPECT_EQ(QFPlatformNativeWindow::createChild(*display, kHostWindow, kEditorFrame, &other), nullptr);
    EXPECT_EQ(QFPlatformCursor::createNamed(*display, "watch"), nullptr);
    EXPECT_TRUE(display->getScreenRect().isEmpty());
    display->bell();
    EXPECT_EQ(display->internAtom("WM_PROTOCOLS"), 0u);
    EXPECT_EQ(display->getRequests(), std::vector<std::string> {});
}

TEST_F(QFPlatformNativeWindowTest, PopUpsAreMovedIntoTheWorkAreaOfTheMonitorThatHoldsMostOfThem)
{
    // The first monitor is 1280x1024 with a 1280x1000 work area. The second sits at 1280,0 at
    // 1024x768, with its work area starting at y 24 and 744 tall.
    display->setMonitors({ { { 0, 0, 1280, 1024 }, { 0, 0, 1280, 1000 }, true }, { { 1280, 0, 1024, 768 }, { 1280, 24, 1024, 744 }, false } });
    struct Case {
        QFPlatformIntRect asked, placed;
    } const cases[] = {
        { { 1200, 990, 100, 50 }, { 1180, 950, 100, 50 } },
        { { 1500, -10, 200, 100 }, { 1500, 24, 200, 100 } },
        { { 2250, 700, 100, 100 }, { 2204, 668, 100, 100 } },
        { { 0, 0, 2000, 2000 }, { 0, 0, 1280, 1000 } },
        { { 5000, 5000, 10, 10 }, { 1270, 990, 10, 10 } },
        { { 300, 400, 100, 100 }, { 300, 400, 100, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.x << ", " << c.asked.y);
        Recorder recorder;
        auto popUp = QFPlatformNativeWindow::createPopUp(*display, c.asked, &recorder);
        ASSERT_NE(popUp, nullptr);
        EXPECT_EQ(popUp->getFrame(), c.placed);
        // Pop-ups are created unmapped.
        EXPECT_FALSE(display->isMapped(popUp->getId())) << "made hidden";
    }
}

TEST_F(QFPlatformNativeWindowTest, TopLevelWindowsAreTransientForTheHostsTopLevelAndShowWhenAsked)
{
    Recorder recorder;
    auto alert = QFPlatformNativeWindow::createTopLevel(*display, kHostWindow, { 300, 200, 320, 140 }, "Alert", true, &recorder);
    ASSERT_NE(alert, nullptr);
    const std::string id = QFPlatformFakeDisplayId(alert->getId());
    // The requested parent was the host window, yet the window is made transient for that window's
    // top-level.
    EXPECT_EQ(display->getRequests(), (std::vector<std::string> { "create top-level " + id + " 300,200 320x140 transient-for 0x01e00001 dialog \"Alert\"" }));
    EXPECT_FALSE(display->isMapped(alert->getId()));
    alert->show();
    EXPECT_TRUE(display->isMapped(alert->getId()));

    display->injectCloseRequest(alert->getId());
    EXPECT_EQ(recorder.kinds(), (std::vector<Kind> { Kind::closeRequested }));
    // The user made it larger: a new backing surface, which the delegate paints at the expose.
    display->injectConfigure(alert->getId(), { 300, 200, 400, 180 });
    EXPECT_FALSE(alert->isBackingValid());
    EXPECT_EQ(alert->getBackingSurface().getWidth(), 400);
    display->injectExpose(alert->getId(), { 0, 0, 400, 180 });
    EXPECT_EQ(recorder.kinds(), (std::vector<Kind> { Kind::closeRequested, Kind::configure, Kind::expose }));
}

TEST_F(QFPlatformNativeWindowTest, TakingTheFocusTellsTheServerTheClicksTimeAndTheWindowHearsItArrive)
{
    Recorder first, second;
    QFPlatformNativeWindow* a = child(&first);
    QFPlatformNativeWindow* b = child(&second, { 0, 0, 20, 20 });
    pump();
    display->clearRequests();
    a->takeFocus(1234);
    // The focus request carries the given timestamp. focusIn arrives only at the next pump, and
    // moving focus to b gives a a focusOut.
    EXPECT_EQ(display->getRequests(), (std::vector<std::string> { "focus " + QFPlatformFakeDisplayId(a->getId()) + " time 1234" }));
    pump();
    b->takeFocus(1300);
    pump();
    EXPECT_EQ(first.kinds(), (std::vector<Kind> { Kind::expose, Kind::focusIn, Kind::focusOut }));
    EXPECT_EQ(second.kinds(), (std::vector<Kind> { Kind::expose, Kind::focusIn }));
    EXPECT_EQ(display->getFocusWindow(), b->getId());
}

TEST_F(QFPlatformNativeWindowTest, PointerGrabsEndOnEveryWayOutAndANewerGrabEndsAnOlderOne)
{
    Recorder first, second;
    QFPlatformNativeWindow* a = child(&first);
    QFPlatformNativeWindow* b = child(&second);
    pump();
    display->clearRequests();
    const std::string idA = QFPlatformFakeDisplayId(a->getId()), idB = QFPlatformFakeDisplayId(b->getId());

    // The grab's destructor runs during unwinding and releases the pointer with the grab's own
    // time.
    EXPECT_THROW(
        {
            QFPlatformPointerGrab grab(*a, 10);
            EXPECT_TRUE(grab.isHeld());
            EXPECT_EQ(display->getPointerGrabWindow(), a->getId());
            throw std::runtime_error("tracking failed");
        },
        std::runtime_error);
    EXPECT_EQ(display->getPointerGrabWindow(), 0u);

    {
        QFPlatformPointerGrab older(*a, 20);
        // A newer grab on b takes over: a hears captureLost, and the older grab is no longer held.
        // When the two grabs are destroyed, only the newer one sends an ungrab.
        QFPlatformPointerGrab newer(*b, 21);
        EXPECT_FALSE(older.isHeld());
        EXPECT_TRUE(newer.isHeld());
    }
    EXPECT_EQ(first.kinds(), (std::vector<Kind> { Kind::expose, Kind::captureLost }));
    EXPECT_EQ(display->getRequests(),
        (std::vector<std::string> { "grab " + idA + " time 10", "ungrab time 10", "grab " + idA + " time 20", "grab " + idB + " time 21",
            "ungrab time 21" }));

    // A window that goes while it holds the pointer takes the grab with it.
    display->clearRequests();
    {
        QFPlatformPointerGrab grab(*b, 30);
        // Destroying b while it holds the grab ends the grab, and neither the window nor the
        // grab's destructor sends an ungrab.
        windows.pop_back();
        EXPECT_FALSE(grab.isHeld());
    }
    EXPECT_EQ(display->getRequests(), (std::vector<std::string> { "grab " + idB + " time 30", "destroy " + idB }));
}

TEST_F(QFPlatformNativeWindowTest, CursorsComeFromImagesWithTheirHotSpotOrFromTheThemeByName)
{
    Recorder recorder;
    QFPlatformNativeWindow* window = child(&recorder);
    display->clearRequests();
    QFPlatformSurface arrow = QFPlatformSurface::create(16, 16, QFPlatformPixelFormat::argb32);
    {
        // The hot spot 20,-3 on a 16x16 image is clamped to 15,0. Cursor ids come from the fake
        // display in order of creation.
        auto fromImage = QFPlatformCursor::createFromImage(*display, arrow, 20, -3);
        ASSERT_NE(fromImage, nullptr);
        auto watch = QFPlatformCursor::createNamed(*display, "watch");
        ASSERT_NE(watch, nullptr);
        EXPECT_EQ(QFPlatformCursor::createNamed(*display, "no_such_cursor"), nullptr);
        // An empty surface yields a null cursor and sends no request.
        EXPECT_EQ(QFPlatformCursor::createFromImage(*display, QFPlatformSurface(), 0, 0), nullptr);
        window->setCursor(watch.get());
        EXPECT_EQ(display->getWindowCursor(window->getId()), watch->getId());
        // Clearing sends id 0. The two cursors are freed at the end of the block, in reverse order
        // of creation.
        window->setCursor(nullptr);
    }
    const std::string id = QFPlatformFakeDisplayId(window->getId());
    EXPECT_EQ(display->getRequests(),
        (std::vector<std::string> { "cursor 0x00600001 image 16x16 hot 15,0", "cursor 0x00600002 theme watch",
            "cursor refused: no theme cursor no_such_cursor", "set cursor " + id + " 0x00600002", "set cursor " + id + " 0x00000000",
            "free cursor 0x00600002", "free cursor 0x00600001" }));
}

TEST_F(QFPlatformNativeWindowTest, DoubleClicksAreCountedOnTheRunLoopsClockAndKeysTranslateOnTheWay)
{
    Recorder recorder;
    QFPlatformNativeWindow* window = child(&recorder);
    pump();
    recorder.events.clear();
    const uint32_t id = window->getId();
    std::vector<int32_t> counts;
    recorder.onEvent = [&](QFPlatformNativeWindow&, const QFPlatformNativeEvent& event) {
        if (event.kind == Kind::mouseDown)
            counts.push_back(event.clickCount);
    };
    // Pauses of 0, 0.3, 0.3, 0.3 and 0.6 give counts 1, 2, 1, 2, 1. A press soon after a single
    // click counts as 2, the next one starts over at 1, and a pause of 0.6 resets the count.
    for (double pause : { 0.0, 0.3, 0.3, 0.3, 0.6 }) {
        clock += pause;
        display->injectButton(id, true, 1, 50, 60);
        display->injectButton(id, false, 1, 50, 60, kQFPlatformStateButton1);
    }
    EXPECT_EQ(counts, (std::vector<int32_t> { 1, 2, 1, 2, 1 }));
    // 190 is 100 for the host top-level, plus 40 for the editor, plus the click's x of 50.
    EXPECT_EQ(recorder.events[0].rootX, 190) << "on the screen: host at 100, editor at 40";
    // The release carries the button-1 state bit, and it is reported as the left button held.
    EXPECT_EQ(recorder.events[1].modifiers, kQFPlatformLeftButtonHeld);

    recorder.events.clear();
    const uint32_t s = display->getKeyboard()->findKeycode(QFPlatformKeyboard::keysymFromName("s"));
    // The keycode is looked up from the keysym so the test follows the "us" layout. With control
    // held, the key still gives keysym s and text "s", plus the control modifier.
    display->injectKey(id, true, s, kQFPlatformStateControl);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].keysym, QFPlatformKeyboard::keysymFromName("s"));
    EXPECT_EQ(recorder.events[0].text, "s");
    EXPECT_EQ(recorder.events[0].modifiers, kQFPlatformControlModifier);
}

TEST_F(QFPlatformNativeWindowTest, AWakeFromAnotherThreadReachesTheDelegateAtTheNextPumpIfTheWindowStillLives)
{
    Recorder recorder, gone;
    QFPlatformNativeWindow* window = child(&recorder);
    QFPlatformNativeWindow* closing = child(&gone);
    pump();
    std::thread([&] {
        // wake is called from another thread and returns true for both windows, yet nothing is
        // delivered until the owning thread pumps.
        EXPECT_TRUE(window->wake());
        EXPECT_TRUE(closing->wake());
    }).join();
    EXPECT_EQ(recorder.kinds(), (std::vector<Kind> { Kind::expose }));
    // The second window is destroyed before the pump, so its pending wake is dropped.
    windows.pop_back();
    pump();
    EXPECT_EQ(recorder.kinds(), (std::vector<Kind> { Kind::expose, Kind::wake }));
    EXPECT_EQ(gone.kinds(), (std::vector<Kind> { Kind::expose }));
}

// The hook below is a captureless lambda, so it records into this global.
std::vector<std::string> gViolations;

TEST_F(QFPlatformNativeWindowTest, CallsFromAnotherThreadAreRefusedAndReported)
{
    Recorder recorder;
    QFPlatformNativeWindow* window = child(&recorder);
    pump();
    display->clearRequests();
    gViolations.clear();
    QFPlatformDisplay::setThreadViolationHook([](const char* call) { gViolations.push_back(call); });
    // The display is installed so that acquire from the other thread has one to refuse.
    QFPlatformDisplay::installHeadless(display.get());
    std::thread([&] {
        window->invalidate(window->getBounds());
        window->takeFocus(1);
        display->bell();
        EXPECT_EQ(QFPlatformDisplay::acquire(), nullptr);
        Recorder other;
        // A refused createChild is reported as "QFPlatformNativeWindow::create".
        EXPECT_EQ(QFPlatformNativeWindow::createChild(*display, kHostWindow, kEditorFrame, &other), nullptr);
    }).join();
    QFPlatformDisplay::installHeadless(nullptr);
    QFPlatformDisplay::setThreadViolationHook(nullptr);
    // Back on the owning thread, flush sends nothing, because the invalidate was refused.
    window->flush();
    EXPECT_EQ(gViolations, (std::vector<std::string> { "QFPlatformNativeWindow::invalidate", "QFPlatformNativeWindow::takeFocus",
                               "QFPlatformDisplay::bell", "QFPlatformDisplay::acquire", "QFPlatformNativeWindow::create" }));
    EXPECT_EQ(display->getRequests(), std::vector<std::string> {});
}

TEST_F(QFPlatformNativeWindowTest, AcquireAnswersTheInstalledHeadlessDisplayAndWithoutAServerNothing)
{
    QFPlatformDisplay::installHeadless(display.get());
    QFPlatformDisplay* acquired = QFPlatformDisplay::acquire();
    EXPECT_EQ(acquired, display.get());
    // acquire hands out the installed headless display, which must be given back with release.
    acquired->release();
    QFPlatformDisplay::installHeadless(nullptr);

    const char* saved = std::getenv("DISPLAY");
    const std::string kept = saved ? saved : "";
    // With DISPLAY unset, and then pointed at a display number with no server, acquire returns
    // null and getOpenFailure says which case applied. The variable is restored afterwards.
    unsetenv("DISPLAY");
    EXPECT_EQ(QFPlatformDisplay::acquire(), nullptr);
    EXPECT_EQ(QFPlatformDisplay::getOpenFailure(), "no X display (DISPLAY is not set)");
    setenv("DISPLAY", ":4095", 1);
    EXPECT_EQ(QFPlatformDisplay::acquire(), nullptr);
    EXPECT_EQ(QFPlatformDisplay::getOpenFailure(), "cannot connect to the X server (DISPLAY=:4095)");
    if (saved)
        setenv("DISPLAY", kept.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
