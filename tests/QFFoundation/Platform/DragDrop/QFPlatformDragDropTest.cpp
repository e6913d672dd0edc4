/*
 * Tests dragging in both directions on a fake display: QFPlatformDragSession runs a drag that
 * starts in our child window, and the window's drop target takes XDND drags that another program
 * sends as client messages. The child sits at 40,40 inside a foreign host whose top-level is at
 * 100,100, so its screen origin is 140,140, and each root coordinate below is the window
 * coordinate plus that. RecordingDropTarget logs every call it gets with the point and effects it
 * was given, so the tests compare whole logs, while DragWindowDelegate paints the window grey and
 * is the window's delegate outside drags. The XDND tests also compare the requests the display
 * records: XdndStatus and XdndFinished replies and the selection conversion at a drop.
 */
#include "Platform/Clipboard/QFPlatformClipboardFormats.h"
#include "Platform/Clipboard/QFPlatformSelectionData.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/DragDrop/QFPlatformDragSession.h"
#include "Platform/DragDrop/QFPlatformXdndTarget.h"
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Ids the fixture registers as foreign windows; the XDND tests use kDragSource as the sending
// program's window and kDragSource + 1, 0x02a00008, as a second source.
constexpr uint32_t kDragHostTopLevel = 0x01e00001;
constexpr uint32_t kDragHostWindow = 0x01e00005;
constexpr uint32_t kDragSource = 0x02a00007; // another program's window
// An opaque grey, so screen reads can tell the window from the drag image.
constexpr uint32_t kDragGrey = 0xFFC0C0C0;

// The window's own delegate: paints grey at an expose and counts what reaches it.
class DragWindowDelegate : public QFPlatformNativeWindowDelegate {
public:
    // Returns true for every event; the backing surface cleared here is what the screen shows
    // wherever no drag image lies.
    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override
    {
        kinds.push_back(event.kind);
        if (event.kind == QFPlatformNativeEventKind::expose) {
            QFPlatformCanvas canvas(window.getBackingSurface());
            canvas.clear(kDragGrey);
        }
        return true;
    }
    std::vector<QFPlatformNativeEventKind> kinds;
};

// Logs what it hears as "<name> entered x,y effects", "<name> updated ...", "<name> exited",
// "<name> dropped x,y: <files>", answering `answer` and taking drops when `takes`.
class RecordingDropTarget : public QFPlatformDropTarget {
public:
    // `log` is held by reference and must outlive the target; targets that share one log
    // interleave their calls in the order they happened.
    RecordingDropTarget(std::string name, std::vector<std::string>& log, uint32_t answer = kQFPlatformDropEffectMove)
        : answer(answer)
        , _name(std::move(name))
        , _log(log)
    {
    }
    // Returns `answer`; in the tests below, an answer outside the drag's allowed effects ends in
    // an exit rather than a drop.
    uint32_t dragEntered(const QFPlatformDragInfo& info) override
    {
        _log.push_back(_name + " entered " + place(info));
        return answer;
    }
    uint32_t dragUpdated(const QFPlatformDragInfo& info) override
    {
        _log.push_back(_name + " updated " + place(info));
        return answer;
    }
    void dragExited() override { _log.push_back(_name + " exited"); }
    // Reads only the file-list format: DragSessionData offers none, so in-editor drops log nothing
    // after the colon, while XDND drops list each path after a space.
    bool dragDropped(const QFPlatformDragInfo& info) override
    {
        std::string files;
        if (std::optional<std::string> list = info.data ? info.data->read(kQFPlatformFormatFileList) : std::nullopt) {
            for (const std::string& path : QFPlatformPathsFromFileList(*list))
                files += " " + path;
        }
        _log.push_back(_name + " dropped " + place(info) + ":" + files);
        return takes;
    }
    // x,y are in the target's own coordinates and the effects mask is in decimal, e.g. 3 for
    // copy|move.
    static std::string place(const QFPlatformDragInfo& info)
    {
        return std::to_string(info.x) + "," + std::to_string(info.y) + " effects " + std::to_string(info.effects);
    }

    uint32_t answer;
    // What dragDropped answers; false makes the drop count as not taken.
    bool takes = true;

private:
    std::string _name;
    std::vector<std::string>& _log;
};

// The drag's data: one private format.
class DragSessionData : public QFPlatformDragData {
public:
    // A single private format, so a target looking for files finds none.
    std::vector<uint32_t> getFormats() override { return { QFPlatformClipboardFormatForName("QFObjectIDsPboardType") }; }
    std::optional<std::string> read(uint32_t format) override
    {
        // Every other format is absent.
        if (format != QFPlatformClipboardFormatForName("QFObjectIDsPboardType"))
            return std::nullopt;
        return std::string("<ids/>");
    }
};

class QFPlatformDragDropTest : public testing::Test {
protected:
    // The expose and one pump have the delegate paint the backing surface grey before any test
    // reads the screen.
    void SetUp() override
    {
        display = std::make_unique<QFPlatformFakeDisplay>(QFPlatformKeyboard::createFromNames("us"));
        display->addForeignWindow(kDragHostTopLevel, 0, { 100, 100, 680, 500 });
        display->addForeignWindow(kDragHostWindow, kDragHostTopLevel, { 0, 0, 680, 500 });
        // A 600×420 child at 40,40 in the host window, using the fixture's delegate.
        window = QFPlatformNativeWindow::createChild(*display, kDragHostWindow, { 40, 40, 600, 420 }, &delegate);
        ASSERT_NE(window, nullptr);
        display->injectExpose(window->getId(), window->getBounds());
        QFPlatformRunLoop::current().pump(0);
    }
    void TearDown() override
    {
        // The window goes before the display it was created on, then a pump runs whatever their
        // teardown queued.
        window.reset();
        display.reset();
        QFPlatformRunLoop::current().pump(0);
    }
    /** Our window's top-left corner on the screen. */
    static constexpr int32_t kOriginX = 140;
    // On each axis, 100 for the host top-level plus 40 for the child.
    static constexpr int32_t kOriginY = 140;

    std::unique_ptr<QFPlatformFakeDisplay> display;
    // Declared before `window`, so it is still alive whenever the window can call it.
    DragWindowDelegate delegate;
    std::unique_ptr<QFPlatformNativeWindow> window;
};

} // namespace

TEST_F(QFPlatformDragDropTest, ADragInsideTheEditorVisitsTheTargetsUnderThePointerAndEndsByReleaseOrEscape)
{
    const uint32_t escape = display->getKeyboard()->findKeycode(QFPlatformKeysym::kEscape);
    ASSERT_NE(escape, 0u);
    // Each step is one event at window coordinates; the hit test turns them into a target and its
    // coordinates.
    enum class Step { toLeft, toRight, further, toNowhere, release, escape };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint32_t rightAnswer;
        std::vector<std::string> log;
        uint32_t result;
    } cases[] = {
        { "dropped on the second target", { Step::toLeft, Step::toRight, Step::further, Step::release }, kQFPlatformDropEffectMove,
            { "left entered 10,20 effects 3", "left updated 50,60 effects 3", "left exited", "right entered 100,60 effects 3",
                "right updated 110,60 effects 3", "right dropped 110,60 effects 3:" },
            kQFPlatformDropEffectMove },
        { "cancelled by Escape", { Step::toLeft, Step::escape, Step::toRight, Step::release }, kQFPlatformDropEffectMove,
            { "left entered 10,20 effects 3", "left updated 50,60 effects 3", "left exited" }, kQFPlatformDropEffectNone },
        { "released over no target", { Step::toRight, Step::toNowhere, Step::release }, kQFPlatformDropEffectCopy,
            { "left entered 10,20 effects 3", "left exited", "right entered 100,60 effects 3", "right exited" }, kQFPlatformDropEffectNone },
        { "released where the target does nothing", { Step::toRight, Step::release }, kQFPlatformDropEffectNone,
            { "left entered 10,20 effects 3", "left exited", "right entered 100,60 effects 3", "right exited" }, kQFPlatformDropEffectNone },
        { "a link the drag does not allow", { Step::toRight, Step::release }, kQFPlatformDropEffectLink,
            { "left entered 10,20 effects 3", "left exited", "right entered 100,60 effects 3", "right exited" }, kQFPlatformDropEffectNone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        RecordingDropTarget left("left", log, kQFPlatformDropEffectCopy);
        RecordingDropTarget right("right", log, c.rightAnswer);
        // The left half is one target's, the right half from x = 300 the other's, in its own
        // coordinates; below y = 400 there is none.
        auto hitTest = [&](int32_t rootX, int32_t rootY) -> QFPlatformDragHit {
            const int32_t x = rootX - kOriginX;
            const int32_t y = rootY - kOriginY;
            if (y >= 400)
                return {};
            if (x < 300)
                return { &left, x, y };
            return { &right, x - 300, y };
        };
        DragSessionData data;
        // The drag allows copy and move, which shows as effects 3 in every log line; left answers
        // copy and right gives the case's answer.
        QFPlatformDragSession session(*window, data, kQFPlatformDropEffectCopy | kQFPlatformDropEffectMove, hitTest);
        QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
        const uint32_t id = window->getId();
        for (Step step : c.steps) {
            // All steps are posted before run() starts, so the session's own loop delivers them in
            // order; any still queued when the session ends run at runPostedTasks instead.
            loop.post([&, step, id] {
                switch (step) {
                case Step::toLeft:
                    display->injectMotion(id, 50, 60, 0x100);
                    break;
                case Step::toRight:
                    display->injectMotion(id, 400, 60, 0x100);
                    break;
                case Step::further:
                    display->injectMotion(id, 410, 60, 0x100);
                    break;
                case Step::toNowhere:
                    display->injectMotion(id, 400, 410, 0x100);
                    break;
                case Step::release:
                    display->injectButton(id, false, 1, 400, 60, 0x100);
                    break;
                case Step::escape:
                    display->injectKey(id, true, escape);
                    break;
                }
            });
        }
        // The mouse-down that starts the drag is at window point 10,20, screen 150,160, so before
        // any step runs the log already has left entering at 10,20.
        QFPlatformNativeEvent start;
        start.kind = QFPlatformNativeEventKind::mouseDown;
        start.x = 10;
        start.y = 20;
        start.rootX = kOriginX + 10;
        start.rootY = kOriginY + 20;
        // A drop is made only when the target under the pointer answers an effect the drag allows:
        // right's move is dropped and returned. Escape, leaving every target, an answer of none,
        // or link, which a copy|move drag does not allow, all end in an exit and
        // kQFPlatformDropEffectNone.
        EXPECT_EQ(session.run(start), c.result);
        EXPECT_EQ(log, c.log);
        // The check shows the window has its own delegate again once run() returns, whatever ended
        // the drag.
        EXPECT_EQ(window->getDelegate(), &delegate) << "the window's delegate is back";
        // Runs steps left over after the drag ended, such as those after Escape, so they reach the
        // window's delegate now and not the next case's session.
        loop.runPostedTasks();
    }
}

TEST_F(QFPlatformDragDropTest, TheDragImageIsDrawnOverWhatTheScreenShowsAndNeverIntoTheBackingSurface)
{
    // A 6 × 6 red image whose middle is white, the mask colour.
    QFPlatformSurface image = QFPlatformSurface::create(6, 6, QFPlatformPixelFormat::argb32);
    {
        QFPlatformCanvas canvas(image);
        canvas.clear(0xFFFF0000);
        canvas.setColor(0xFFFFFFFF);
        canvas.fillRect(2, 2, 2, 2);
    }
    DragSessionData data;
    std::vector<std::string> log;
    RecordingDropTarget target("target", log, kQFPlatformDropEffectCopy);
    // Every point hits the one target at 0,0, and the drag allows only copy, which is also the
    // target's answer.
    QFPlatformDragSession session(*window, data, kQFPlatformDropEffectCopy, [&](int32_t, int32_t) { return QFPlatformDragHit { &target, 0, 0 }; });
    // The image's pixel 3,3 goes under the pointer, so with the pointer at 100,100 its corners
    // land at 97,97 and 102,102, and its white middle covers 99 to 100 on each axis.
    session.setImage(&image, 3, 3);
    const uint32_t id = window->getId();
    std::vector<uint32_t> seen;
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    loop.post([&] { display->injectMotion(id, 100, 100, 0x100); });
    // The screen is read after the next pump has flushed the move.
    loop.post([&] {
        loop.post([&] {
            const QFPlatformSurface* screen = display->getScreenImage(id);
            // 97,97 and 102,102 are the image's opposite corners, 99,99 is inside its white middle
            // and 103,103 is just past it; the last read is the backing surface, which the image
            // must not touch.
            seen = { screen->getPremultipliedPixel(97, 97), screen->getPremultipliedPixel(99, 99), screen->getPremultipliedPixel(102, 102),
                screen->getPremultipliedPixel(103, 103), window->getBackingSurface().getPremultipliedPixel(97, 97) };
            // The release ends run() with the target's copy.
            display->injectButton(id, false, 1, 100, 100, 0x100);
        });
    });
    QFPlatformNativeEvent start;
    start.x = 10;
    start.y = 10;
    start.rootX = kOriginX + 10;
    start.rootY = kOriginY + 10;
    EXPECT_EQ(session.run(start), kQFPlatformDropEffectCopy);
    EXPECT_EQ(seen, (std::vector<uint32_t> { 0xFFFF0000, 0xFFC0C0C0, 0xFFFF0000, 0xFFC0C0C0, 0xFFC0C0C0 }))
        << "red at the image's edge, the window's grey through its white middle and beyond it; the backing surface stays grey";
    // One more pump after the drag lets the screen show the backing surface alone again.
    loop.pump(0);
    EXPECT_EQ(display->getScreenImage(id)->getPremultipliedPixel(97, 97), 0xFFC0C0C0u) << "the image is gone after the drop";
}

TEST_F(QFPlatformDragDropTest, FilesDroppedByAnotherProgramReachTheDropTargetAsPathsOfThisHost)
{
    std::vector<std::string> log;
    RecordingDropTarget target("target", log, kQFPlatformDropEffectCopy);
    // Giving the window a drop target makes it announce itself, seen below as the "drop aware"
    // request.
    window->setDropTarget(&target);
    const uint32_t id = window->getId();
    auto atom = [&](const char* name) { return display->internAtom(name); };
    // Sends a five-word client message to our window, as another program would.
    auto send = [&](const char* type, std::array<uint32_t, 5> words) { display->injectClientMessage(id, type, words.data()); };
    // Keeps the requests of the three kinds that carry replies to the source, then clears all
    // requests, so each call shows only what happened since the previous one.
    auto messages = [&] {
        std::vector<std::string> sent;
        for (const std::string& request : display->getRequests()) {
            if (request.rfind("client message", 0) == 0 || request.rfind("drop aware", 0) == 0 || request.rfind("convert selection", 0) == 0)
                sent.push_back(request);
        }
        display->clearRequests();
        return sent;
    };
    // Lowercase hex after 0x with no padding, matching how message words appear in the recorded
    // requests.
    auto word = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", value);
        return std::string(text);
    };
    const std::string us = word(id);
    EXPECT_EQ(messages(), std::vector<std::string> { "drop aware " + QFPlatformFakeDisplayId(id) });

    // Only file URIs with an empty host are taken, with %20 decoded: the first entry becomes
    // /tmp/Sound Bank.fenb, while the http entry and the file URI naming the host elsewhere are
    // dropped.
    display->setForeignSelection("XdndSelection", { { "text/uri-list", "file:///tmp/Sound%20Bank.fenb\r\nhttp://example.org/x\r\nfile://elsewhere/etc/passwd\r\n" } });
    // Per XDND, the top byte of word 1 is the source's protocol version, here 5, and words 2 to 4
    // list up to three offered types.
    send("XdndEnter", { kDragSource, 5u << 24, atom("text/plain"), atom("text/uri-list"), 0 });
    // Word 2 packs the screen x in its high 16 bits and y in its low 16, so screen 170,180 is
    // window point 30,40; word 3 is the time and word 4 the action asked for.
    send("XdndPosition", { kDragSource, 0, uint32_t(kOriginX + 30) << 16 | uint32_t(kOriginY + 40), 1000, atom("XdndActionCopy") });
    // Sent from a window that did not send the enter, so it is ignored: no log line and no status
    // reply.
    send("XdndPosition", { 0x0BAD0001, 0, uint32_t(kOriginX + 1) << 16 | uint32_t(kOriginY + 1), 1001, atom("XdndActionCopy") });
    send("XdndPosition", { kDragSource, 0, uint32_t(kOriginX + 35) << 16 | uint32_t(kOriginY + 45), 1002, atom("XdndActionCopy") });
    // The drop's time, 1003, is the time the selection is converted with.
    send("XdndDrop", { kDragSource, 0, 1003, 0, 0 });
    EXPECT_EQ(log, (std::vector<std::string> { "target entered 30,40 effects 1", "target updated 35,45 effects 1",
                       "target dropped 35,45 effects 1: /tmp/Sound Bank.fenb" }))
        << "another source's message is not heard; only file: URIs of this host are taken";
    const std::string copy = word(atom("XdndActionCopy"));
    // Per XDND, flags 0x3 in each status accept the drop (bit 0) and ask for positions even inside
    // the empty rectangle (bit 1), naming copy as the action; XdndFinished with 0x1 reports the
    // drop taken, done as a copy.
    EXPECT_EQ(messages(), (std::vector<std::string> {
                              "client message XdndStatus to 0x02a00007 " + us + " 0x3 0x0 0x0 " + copy,
                              "client message XdndStatus to 0x02a00007 " + us + " 0x3 0x0 0x0 " + copy,
                              "convert selection XdndSelection text/uri-list time 1003",
                              "client message XdndFinished to 0x02a00007 " + us + " 0x1 " + copy + " 0x0 0x0",
                          }));

    // A move the target answers with copy is not allowed: refused, and the drop is not made.
    log.clear();
    send("XdndEnter", { kDragSource, 5u << 24, atom("text/uri-list"), 0, 0 });
    // Move gives the target effects 2, and its copy answer lies outside that, so the status lacks
    // the accept bit and names no action, and the drop ends in an exit with XdndFinished 0x0.
    send("XdndPosition", { kDragSource, 0, uint32_t(kOriginX + 30) << 16 | uint32_t(kOriginY + 40), 1004, atom("XdndActionMove") });
    send("XdndDrop", { kDragSource, 0, 1005, 0, 0 });
    EXPECT_EQ(log, (std::vector<std::string> { "target entered 30,40 effects 2", "target exited" }));
    EXPECT_EQ(messages(), (std::vector<std::string> {
                              "client message XdndStatus to 0x02a00007 " + us + " 0x2 0x0 0x0 0x0",
                              "client message XdndFinished to 0x02a00007 " + us + " 0x0 0x0 0x0 0x0",
                          }));
    // Unset so the window no longer refers to the target on this test's stack once the test
    // returns.
    window->setDropTarget(nullptr);
}

TEST_F(QFPlatformDragDropTest, XdndDragsWithoutFilesOrLeftBehindAreNotTaken)
{
    std::vector<std::string> log;
    RecordingDropTarget target("target", log, kQFPlatformDropEffectCopy);
    window->setDropTarget(&target);
    const uint32_t id = window->getId();
    auto atom = [&](const char* name) { return display->internAtom(name); };
    auto send = [&](const char* type, std::array<uint32_t, 5> words) { display->injectClientMessage(id, type, words.data()); };
    // Screen point 145,146, packed as in XDND, which the target sees as 5,6.
    const uint32_t position = uint32_t(kOriginX + 5) << 16 | uint32_t(kOriginY + 6);

    // Text only: nothing for us.
    send("XdndEnter", { kDragSource, 5u << 24, atom("text/plain"), 0, 0 });
    send("XdndPosition", { kDragSource, 0, position, 1, atom("XdndActionCopy") });
    send("XdndDrop", { kDragSource, 0, 2, 0, 0 });
    EXPECT_TRUE(log.empty());

    // Files named in the source's type list; the drag leaves.
    display->setAtomList(kDragSource, "XdndTypeList", { "UTF8_STRING", "text/uri-list" });
    // Bit 0 of word 1 says the types are too many for the message, so they are read from the
    // source's XdndTypeList, set just above to include text/uri-list.
    send("XdndEnter", { kDragSource, (5u << 24) | 1, 0, 0, 0 });
    // The log shows XdndActionAsk reaching the target as effects 1, the same as copy.
    send("XdndPosition", { kDragSource, 0, position, 3, atom("XdndActionAsk") });
    send("XdndLeave", { kDragSource, 0, 0, 0, 0 });
    EXPECT_EQ(log, (std::vector<std::string> { "target entered 5,6 effects 1", "target exited" }));

    // A source of version 2 is not heard; a new enter ends a drag left behind.
    log.clear();
    // Version 2 in the top byte, so this enter and the position after it are ignored.
    send("XdndEnter", { kDragSource, 2u << 24, atom("text/uri-list"), 0, 0 });
    send("XdndPosition", { kDragSource, 0, position, 4, atom("XdndActionCopy") });
    EXPECT_TRUE(log.empty());
    send("XdndEnter", { kDragSource, 5u << 24, atom("text/uri-list"), 0, 0 });
    send("XdndPosition", { kDragSource, 0, position, 5, atom("XdndActionCopy") });
    // An enter from kDragSource + 1 while the drag from kDragSource is open ends that drag, giving
    // the exit; the new drag's target is entered only at its first position.
    send("XdndEnter", { kDragSource + 1, 5u << 24, atom("text/uri-list"), 0, 0 });
    EXPECT_EQ(log, (std::vector<std::string> { "target entered 5,6 effects 1", "target exited" }));

    // A drop the target refuses is answered as not taken.
    log.clear();
    // The target still answers copy at positions but refuses the drop itself.
    target.takes = false;
    display->setForeignSelection("XdndSelection", { { "text/uri-list", "file:///tmp/x\r\n" } });
    send("XdndPosition", { kDragSource + 1, 0, position, 6, atom("XdndActionCopy") });
    // Cleared so that the last request is the reply to this drop.
    display->clearRequests();
    send("XdndDrop", { kDragSource + 1, 0, 7, 0, 0 });
    EXPECT_EQ(log, (std::vector<std::string> { "target entered 5,6 effects 1", "target dropped 5,6 effects 1: /tmp/x" }));
    char finished[96];
    // Flags 0x0 and no action tell source 0x02a00008, kDragSource + 1, that the drop was not
    // taken.
    std::snprintf(finished, sizeof finished, "client message XdndFinished to 0x02a00008 0x%x 0x0 0x0 0x0 0x0", id);
    EXPECT_EQ(display->getRequests().back(), finished);
    window->setDropTarget(nullptr);
}

} // namespace FENNIC_TEST_UNIT
