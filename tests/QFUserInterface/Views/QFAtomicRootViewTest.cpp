#include "QFUserInterface/Views/QFAtomicRootView.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Events/QFEventTranslation.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Text/QFTextView.h"
#include "QFUserInterface/QFUserInterfaceTestSupport.h"
#include "Graphics/QFGraphicsTestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr uint32_t kAtomicTestHostTopLevel = 0x01d00001;
constexpr uint32_t kAtomicTestHost = 0x01e00001;
constexpr uint32_t kAtomicTestKeycodeA = 38; // the "a" key of a us keyboard

// Fills itself green and notes the input it gets, in its own coordinates.
class AtomicTestProbe : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFAtomicRootViewTestProbe", "QFView", &QFMakeBare<AtomicTestProbe> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    void drawRect(QFRect rect) override
    {
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        gc->setColor(QFColor::createWithRedGreenBlue(0, 1, 0));
        gc->fillRect(rect.x, rect.y, rect.width, rect.height);
    }
    bool isOpaque() override { return true; }
    bool wantsMouseTracking() override { return true; }
    void mouseDown(float x, float y, int32_t, int32_t) override { calls.push_back("down " + at(x, y)); }
    void mouseUp(float x, float y, int32_t) override { calls.push_back("up " + at(x, y)); }
    bool keyDown(QFString* characters, int32_t) override
    {
        calls.push_back(std::string("key ") + (characters ? characters->getCString() : ""));
        return takesKeys;
    }
    bool canBecomeKeyView() override { return true; }
    static std::string at(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }

    bool takesKeys = true;
    std::vector<std::string> calls;
};

class QFAtomicRootViewTest : public testing::Test {
protected:
    QFAtomicRootViewTest()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
    }
    void SetUp() override
    {
        QFPlatformDisplay::installHeadless(&display);
        QFResetEventTranslation();
        graphicsTestFontSystem();
        pool = QFNew<QFAutoreleasePool>();
        application = QFNew<QFTestApplication>();
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        display.addForeignWindow(kAtomicTestHostTopLevel, 0, { 100, 50, 500, 400 });
        display.addForeignWindow(kAtomicTestHost, kAtomicTestHostTopLevel, { 0, 20, 400, 300 });
        root = QFNew<QFAtomicRootView>();
        probe = QFNew<AtomicTestProbe>();
        probe->setFrame(20, 10, 100, 50);
    }
    void TearDown() override
    {
        QFRootView::hideCurrentToolTip();
        QFRelease(pool);
        root->detachNativeWindow();
        QFRelease(root);
        QFRelease(probe);
        QFRelease(application);
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
        QFSetMainWindowHandle(nullptr);
        QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
        QFPlatformDisplay::installHeadless(nullptr);
    }
    bool embed(uint32_t host = kAtomicTestHost)
    {
        if (!root->embedInHostWindow(host, nullptr, 30.9f, 40.2f, 200.7f, 100.0f))
            return false;
        root->addSubview(probe);
        return true;
    }
    bool logged(const std::string& prefix)
    {
        const auto& requests = display.getRequests();
        return std::any_of(requests.begin(), requests.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
    }
    uint32_t screenPixel(int32_t x, int32_t y)
    {
        return display.getScreenImage(root->getNativeWindow()->getId())->getPremultipliedPixel(x, y);
    }

    QFPlatformFakeDisplay display;
    QFAutoreleasePool* pool = nullptr;
    QFTestApplication* application = nullptr;
    QFAppearance* appearance = nullptr;
    QFAtomicRootView* root = nullptr;
    AtomicTestProbe* probe = nullptr;
};

} // namespace

// The root view makes a visible child straight under the host's window, with the frame's parts
// truncated; the class name is a record of the first embedding that later ones keep.
TEST_F(QFAtomicRootViewTest, EmbeddingMakesAVisibleChildOfTheHostsWindow)
{
    const int32_t before = QFAtomicRootView::getEmbeddingCount();
    const uint32_t id = display.getNextWindowId();
    ASSERT_TRUE(embed());
    QFPlatformNativeWindow* window = root->getNativeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getId(), id);
    EXPECT_TRUE(logged("create child " + QFPlatformFakeDisplayId(id) + " parent 0x01e00001 30,40 200x100"));
    EXPECT_TRUE(display.isMapped(id));
    EXPECT_EQ(root->getHostParentWindow(), kAtomicTestHost);
    EXPECT_EQ(root->getHostTopLevel(), kAtomicTestHostTopLevel);
    EXPECT_EQ(QFGetMainWindowHandle(), window);
    const QFRect frame = root->getFrame();
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.width, 200.7f);
    EXPECT_TRUE(root->usesOffscreenBuffer());
    EXPECT_FALSE(root->embedInHostWindow(kAtomicTestHost, nullptr, 0, 0, 10, 10)) << "one window at a time";

    EXPECT_EQ(QFAtomicRootView::getEmbeddingCount(), before + 1);
    const std::string name = QFAtomicRootView::getEmbeddedClassName();
    ASSERT_EQ(name.size(), 12u + 16u);
    EXPECT_EQ(name.rfind("QFEmbedded0x", 0), 0u);
    if (before == 0) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "QFEmbedded0x%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(root)));
        EXPECT_EQ(name, expected);
    }
    QFScopedRelease<QFAtomicRootView> second(QFNew<QFAtomicRootView>());
    ASSERT_TRUE(second->embedInHostWindow(kAtomicTestHost, nullptr, 0, 0, 50, 50));
    EXPECT_EQ(QFAtomicRootView::getEmbeddingCount(), before + 2);
    EXPECT_EQ(QFAtomicRootView::getEmbeddedClassName(), name);
    second->detachNativeWindow();

    root->detachNativeWindow();
    EXPECT_EQ(root->getNativeWindow(), nullptr);
    EXPECT_EQ(QFGetMainWindowHandle(), nullptr);
    EXPECT_FALSE(display.hasWindow(id));
    EXPECT_TRUE(root->embedInHostWindow(kAtomicTestHost, nullptr, 0, 0, 50, 50)) << "a detached root view embeds again";
}

// A host window that does not exist, or a lost display, gives no window and leaves nothing.
TEST_F(QFAtomicRootViewTest, AMissingHostWindowOrALostDisplayEmbedsNothing)
{
    const int32_t before = QFAtomicRootView::getEmbeddingCount();
    EXPECT_FALSE(embed(0x0badf00d));
    EXPECT_EQ(root->getNativeWindow(), nullptr);
    EXPECT_EQ(root->getHostParentWindow(), 0u);
    EXPECT_EQ(QFGetMainWindowHandle(), nullptr);
    EXPECT_EQ(QFAtomicRootView::getEmbeddingCount(), before);
    EXPECT_FALSE(logged("map "));

    display.loseConnection();
    EXPECT_FALSE(embed());
    EXPECT_EQ(root->getNativeWindow(), nullptr);
}

// The first expose paints the whole tree into the new backing surface and puts it on the screen.
TEST_F(QFAtomicRootViewTest, AnExposeOfTheNewWindowPaintsTheTree)
{
    ASSERT_TRUE(embed());
    QFPlatformNativeWindow* window = root->getNativeWindow();
    EXPECT_FALSE(window->isBackingValid());
    display.injectExpose(window->getId(), { 0, 0, 200, 100 });
    QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
    EXPECT_TRUE(window->isBackingValid());
    EXPECT_EQ(screenPixel(25, 15), 0xFF00FF00u) << "the probe";
    EXPECT_NE(screenPixel(5, 5), 0xFF00FF00u) << "the background";
    EXPECT_NE(screenPixel(5, 5), 0u) << "painted, not left black";
}

// Clicks and keys of the window reach the views, in their coordinates; once the host delivers
// the keys, the window's own are left undispatched so none arrives twice.
TEST_F(QFAtomicRootViewTest, InputReachesTheViewsUntilTheHostDeliversTheKeys)
{
    ASSERT_TRUE(embed());
    const uint32_t id = root->getNativeWindow()->getId();
    // The release arrives during the tracking wait of the click.
    QFPlatformRunLoop::current().post([&] { display.injectButton(id, false, 1, 52, 33, 0x100); });
    display.injectButton(id, true, 1, 50, 30);
    EXPECT_EQ(probe->calls, (std::vector<std::string> { "down 30,20", "up 32,23" }));
    EXPECT_EQ(display.getFocusWindow(), id) << "a click takes the focus";

    ASSERT_TRUE(root->makeFirstResponder(probe));
    probe->calls.clear();
    display.injectKey(id, true, kAtomicTestKeycodeA);
    display.injectKey(id, false, kAtomicTestKeycodeA);
    EXPECT_EQ(probe->calls, (std::vector<std::string> { "key a" }));

    // A key nobody takes goes on to the host's top-level, with its modifiers.
    probe->takesKeys = false;
    display.clearRequests();
    display.injectKey(id, true, kAtomicTestKeycodeA, 0x1, 1234);
    EXPECT_TRUE(logged("send key press 0x01d00001 keycode 38 state 0x1 time 1234"));
    probe->takesKeys = true;

    // Once the host delivers the keys, the window's own all go on to it undispatched.
    root->setHostDeliversKeys(true);
    display.clearRequests();
    probe->calls.clear();
    QFPlatformNativeEvent key;
    key.kind = QFPlatformNativeEventKind::keyDown;
    key.keysym = 'a';
    key.baseKeysym = 'a';
    key.keycode = kAtomicTestKeycodeA;
    key.text = "a";
    key.time = 77;
    EXPECT_FALSE(root->handle(*root->getNativeWindow(), key)) << "passed on";
    display.injectKey(id, false, kAtomicTestKeycodeA, 0, 78);
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_EQ(display.getRequests(), (std::vector<std::string> { "send key press 0x01d00001 keycode 38 state 0x0 time 77",
                                          "send key release 0x01d00001 keycode 38 state 0x0 time 78" }));
    EXPECT_TRUE(root->dispatchEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("a"), 0, u'A'))) << "the host's path still works";
    EXPECT_EQ(probe->calls, (std::vector<std::string> { "key a" }));
}

// A key the chain does not take reaches the root view and no short cut matches: the answer is
// false so the host may use it. Losing the focus hands it back to the default responder.
TEST_F(QFAtomicRootViewTest, UntakenKeysAreRefusedAndFocusLossRestoresTheDefaultResponder)
{
    ASSERT_TRUE(embed());
    ASSERT_TRUE(root->makeFirstResponder(probe));
    probe->takesKeys = false;
    EXPECT_FALSE(root->dispatchEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("q"), 0, u'Q')));
    EXPECT_TRUE(root->keyEventReachedApplication());
    probe->takesKeys = true;
    EXPECT_TRUE(root->dispatchEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("q"), 0, u'Q')));
    EXPECT_FALSE(root->keyEventReachedApplication());

    display.injectFocus(root->getNativeWindow()->getId(), false);
    EXPECT_EQ(root->getFirstResponder(), root);
}

// While a text view edits, a hidden child of the editor's window above its visible area takes
// the keyboard focus and hands the keys it gets to the text view; the editor's window losing the
// focus to it is no loss. Editing over, keys reaching it go on as the editor's; with the host
// delivering the keys, nothing takes the focus.
TEST_F(QFAtomicRootViewTest, TextIsEditedThroughAHiddenFocusWindow)
{
    root->setCharactersAfterKeyDownEnabled(false); // as the editor has it: X keys carry their text
    ASSERT_TRUE(embed());
    QFPlatformNativeWindow* focusWindow = root->getFocusEditWindow();
    ASSERT_NE(focusWindow, nullptr);
    const uint32_t editorId = root->getNativeWindow()->getId();
    QFTextView* text = QFAutorelease(QFNew<QFTextView>());
    text->setFrame(20, 70, 150, 20);
    text->setEditable(true);
    root->addSubview(text);

    text->beginEditingWithEvent(nullptr);
    EXPECT_EQ(root->getEditingTextView(), text);
    EXPECT_TRUE(root->isEditingThroughHiddenEdit());
    EXPECT_EQ(display.getFocusWindow(), focusWindow->getId()) << "the hidden window took the focus";
    display.injectFocus(editorId, false);
    EXPECT_EQ(root->getFirstResponder(), text) << "the editor's window losing the focus to it is no loss";

    display.injectKey(focusWindow->getId(), true, kAtomicTestKeycodeA);
    display.injectKey(focusWindow->getId(), false, kAtomicTestKeycodeA);
    EXPECT_STREQ(text->getString()->getCString(), "a") << "typed through the hidden window";

    // Its focus lost while editing gives the focus back to the default responder.
    display.injectFocus(focusWindow->getId(), false);
    EXPECT_EQ(root->getFirstResponder(), root);

    text->endEditing();
    EXPECT_EQ(root->getEditingTextView(), nullptr);
    EXPECT_FALSE(root->isEditingThroughHiddenEdit());
    ASSERT_TRUE(root->makeFirstResponder(probe));
    probe->calls.clear();
    display.injectKey(focusWindow->getId(), true, kAtomicTestKeycodeA);
    EXPECT_EQ(probe->calls, (std::vector<std::string> { "key a" })) << "keys after the editing go on as the editor's";

    root->setHostDeliversKeys(true);
    display.injectFocus(editorId, true);
    text->beginEditingWithEvent(nullptr);
    EXPECT_EQ(root->getEditingTextView(), nullptr);
    EXPECT_EQ(display.getFocusWindow(), editorId) << "the host delivers the keys: nothing takes the focus";
    text->endEditing();

    root->detachNativeWindow();
    EXPECT_EQ(root->getFocusEditWindow(), nullptr);
}

// A host that destroys its window before closing the editor leaves ours dead; detaching and
// releasing still free everything, and nothing more is asked of the server for it.
TEST_F(QFAtomicRootViewTest, AHostDestroyingItsWindowFirstLeavesOursDeadButFreeable)
{
    ASSERT_TRUE(embed());
    ASSERT_TRUE(root->makeFirstResponder(probe));
    QFPlatformNativeWindow* window = root->getNativeWindow();
    const uint32_t id = window->getId();
    display.destroyForeignWindow(kAtomicTestHost);
    EXPECT_TRUE(window->isDead());
    EXPECT_EQ(root->getFirstResponder(), root);
    root->setNeedsDisplay();
    root->displayIfNeeded();
    display.clearRequests();
    root->detachNativeWindow();
    EXPECT_FALSE(logged("destroy " + QFPlatformFakeDisplayId(id)));
    EXPECT_EQ(root->getNativeWindow(), nullptr);
    EXPECT_EQ(QFGetMainWindowHandle(), nullptr);
}

} // namespace FENNIC_TEST_UNIT
