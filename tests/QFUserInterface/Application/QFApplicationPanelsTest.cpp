/*
 * Tests the application's panel and alert support. It covers the alert geometry from
 * QFMakeAlertLayout, the NUL-separated file dialog filter and its parsing back into title/pattern
 * pairs, and the extension added to saved names. It also drives scripted alert, open and save
 * panels, nested modal loops and the modal event filter. Fixture tests start with no application,
 * build a test application in SetUp, and in TearDown drop any dialog script and order out every
 * open window before releasing the application. Scripted panels take answers from
 * QFPlatformDialogScript in install order and record each request as a tab-separated line that
 * takeRequests returns. Timers on the current run loop fire inside a running modal loop, and that
 * is how these tests act on and end each modal loop.
 */
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFApplicationPanels.h"

#include "Platform/Dialogs/QFPlatformDialogScript.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Windows/QFWindow.h"
#include "Graphics/QFGraphicsTestSupport.h"
#include "QFUserInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Builds an autoreleased list of strings in the given order; an empty initializer gives an empty
// list, which the "empty" filter case relies on.
QFList* panelStrings(std::initializer_list<const char*> texts)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (const char* text : texts)
        list->addObject(QFString::createWithCString(text));
    return list;
}

// Extensions are added in the order given, and that order matters: the default-extension test
// expects the last one added to be the type's default.
QFFileType* panelFileType(const char* name, std::initializer_list<const char*> extensions)
{
    QFFileType* type = QFAutorelease(QFNew<QFFileType>());
    type->setName(QFString::createWithCString(name));
    for (const char* extension : extensions)
        type->addExtension(QFString::createWithCString(extension));
    return type;
}

// Maps a null path to "(null)" so a missing panel answer compares as text in EXPECT_EQ instead of
// being dereferenced.
std::string panelPathText(QFFilePath* path)
{
    return path ? textOf(path->getPosixPath()) : "(null)";
}

// Keeps the window system out of reach for a while: no display can be opened.
class NoDisplayScope {
public:
    // Remembers DISPLAY only if it is set, then unsets it; if it was never set, the destructor
    // leaves it unset.
    NoDisplayScope()
    {
        if (const char* display = std::getenv("DISPLAY"))
            _saved = display;
        unsetenv("DISPLAY");
    }
    ~NoDisplayScope()
    {
        if (_saved)
            setenv("DISPLAY", _saved->c_str(), 1);
    }

private:
    // Empty when DISPLAY was absent, which tells the destructor not to restore anything.
    std::optional<std::string> _saved;
};

class QFApplicationPanelsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test must begin without an application, so one left behind by an earlier test fails
        // here before a second one is made.
        ASSERT_EQ(QFApplication::getApplication(), nullptr);
        graphicsTestFontSystem();
        application = QFNew<QFTestApplication>();
    }
    void TearDown() override
    {
        // Drops any scripted answers a test did not consume, so they cannot answer a panel in the
        // next test.
        QFPlatformDialogScript::remove();
        QFList* open = QFWindow::getOpenWindows();
        // Takes windows from the end until the open list is empty, so no window from one test is
        // still open in the next.
        while (open->getCount() > 0)
            static_cast<QFWindow*>(open->getLastObject())->orderOut();
        QFRelease(application);
    }

    QFWindow* openWindow(float x, float y, float width, float height)
    {
        QFWindow* window = QFAutorelease(QFNew<QFWindow>());
        // Style mask 0 and makeKeyAndOrderFront give an open, visible window; the modal test
        // builds one without ordering it front to get the "not visible" log.
        window->initWithStyleMask(0);
        window->setContentRect(x, y, width, height);
        window->makeKeyAndOrderFront();
        return window;
    }

    QFTestApplication* application = nullptr;
};

} // namespace

TEST(QFAlertLayoutTest, TheTextGrowsTheAlertByLinesAndTheButtonsAreCentred)
{
    graphicsTestFontSystem();
    QFFont* font = QFFont::getSystemFont();
    ASSERT_NE(font, nullptr);
    // The growth step in the cases below is 11 pixels, the font's point size, so this assertion
    // guards every expected height.
    ASSERT_EQ(font->getPointSize(), 11.0f) << "the dialog font's height is the line height";
    const std::string fifty(50, 'a');
    // With no growth the alert is 380 by 96, and the text frame and button row move down together
    // by the same growth. The cases fix the boundaries: 50 and 120 characters differ by one line,
    // and 149 and 150 by another.
    struct Case {
        const char* title;
        std::string text;
        int32_t growth;
    } cases[] = {
        { "short", "Replace the key mapping?", 0 },
        { "50 characters: one line, the first", fifty, 0 },
        { "120 characters", std::string(120, 'a'), 11 },
        { "40 characters and two line feeds", std::string(20, 'a') + "\n" + std::string(18, 'a') + "\n", 11 },
        { "149 characters", std::string(149, 'a'), 11 },
        { "150 characters", std::string(150, 'a'), 22 },
        { "one line feed alone", "a\nb", 0 },
    };
    for (const Case& c : cases) {
        const QFPlatformAlertLayout layout = QFMakeAlertLayout(QFSTR("Title"), QFString::createWithCString(c.text.c_str()), { QFSTR("OK") }, font);
        EXPECT_EQ(layout.width, 380) << c.title;
        EXPECT_EQ(layout.height, 96 + c.growth) << c.title;
        EXPECT_EQ(layout.iconFrame, (QFPlatformIntRect { 16, 14, 32, 32 })) << c.title;
        EXPECT_EQ(layout.textFrame, (QFPlatformIntRect { 60, 14, 305, 30 + c.growth })) << c.title;
        ASSERT_EQ(layout.buttons.size(), 1u);
        // A lone 66-pixel button is centred: (380 - 66) / 2 = 157.
        EXPECT_EQ(layout.buttons[0].frame, (QFPlatformIntRect { 157, 60 + c.growth, 66, 22 })) << c.title;
        EXPECT_EQ(layout.text, c.text);
        EXPECT_EQ(layout.title, "Title");
        EXPECT_EQ(layout.font, font->getPlatformFont());
    }

    // Narrow titles get 66 pixels; a wide one its width plus 20.
    QFString* wide = QFSTR("Replace Every Key Mapping Now");
    // Buttons narrower than 46 pixels get the 66-pixel minimum, because 46 + 20 = 66. A wider
    // title gets ceil(width) + 20, so the assertions check that the two titles fall on opposite
    // sides of that line.
    const float measured = font->getSizeOfString(wide).width;
    ASSERT_GT(measured, 46.0f);
    ASSERT_LT(font->getSizeOfString(QFSTR("Cancel")).width, 46.0f);
    const int32_t wideWidth = int32_t(std::ceil(measured)) + 20;
    struct Buttons {
        std::vector<QFString*> titles;
        std::vector<QFPlatformIntRect> frames;
    } rows[] = {
        { { QFSTR("OK"), QFSTR("Cancel") }, { { 122, 60, 66, 22 }, { 192, 60, 66, 22 } } },
        { { QFSTR("Yes"), QFSTR("No"), QFSTR("Cancel") }, { { 87, 60, 66, 22 }, { 157, 60, 66, 22 }, { 227, 60, 66, 22 } } },
        { { wide, QFSTR("Keep") },
            { { (380 - wideWidth - 66 - 4) / 2, 60, wideWidth, 22 }, { (380 - wideWidth - 66 - 4) / 2 + wideWidth + 4, 60, 66, 22 } } },
    };
    for (const Buttons& row : rows) {
        // A null title is accepted here; only the button frames and titles are checked.
        const QFPlatformAlertLayout layout = QFMakeAlertLayout(nullptr, QFSTR("Text"), row.titles, font);
        ASSERT_EQ(layout.buttons.size(), row.frames.size());
        for (size_t i = 0; i < row.frames.size(); i++) {
            EXPECT_EQ(layout.buttons[i].frame, row.frames[i]) << textOf(row.titles[i]);
            EXPECT_EQ(layout.buttons[i].title, textOf(row.titles[i]));
        }
    }
}

TEST(QFFileDialogFilterTest, PairsOfPatternsWithTheJoinedEntryFirstWhenCombined)
{
    using namespace std::string_literals;
    struct Case {
        const char* title;
        QFList* extensions;
        bool combined;
        std::string filter;
        // Each choice is written as title=patterns so a whole parsed filter compares as one
        // vector.
        std::vector<std::string> choices; // title=patterns
    } cases[] = {
        { "two, combined", panelStrings({ "fenp", "fenk" }), true, "*.fenp;*.fenk\0*.fenp;*.fenk\0*.fenp\0*.fenp\0*.fenk\0*.fenk\0\0"s,
            { "*.fenp;*.fenk=*.fenp;*.fenk", "*.fenp=*.fenp", "*.fenk=*.fenk" } },
        { "one, combined", panelStrings({ "fenp" }), true, "*.fenp\0*.fenp\0\0"s, { "*.fenp=*.fenp" } },
        { "two, not combined", panelStrings({ "mid", "fenp" }), false, "*.mid\0*.mid\0*.fenp\0*.fenp\0\0"s, { "*.mid=*.mid", "*.fenp=*.fenp" } },
        { "three, combined", panelStrings({ "a", "b", "c" }), true, "*.a;*.b;*.c\0*.a;*.b;*.c\0*.a\0*.a\0*.b\0*.b\0*.c\0*.c\0\0"s,
            { "*.a;*.b;*.c=*.a;*.b;*.c", "*.a=*.a", "*.b=*.b", "*.c=*.c" } },
        { "null", nullptr, true, "*.*\0\0\0"s, {} },
        { "empty", panelStrings({}), false, "*.*\0\0\0"s, {} },
    };
    for (const Case& c : cases) {
        // The filter is pairs of title and patterns, each ended by NUL, with one more NUL at the
        // end. When combined, a joined entry comes first unless there is only one extension. A
        // null or empty list gives the catch-all "*.*", which parses back to no choices.
        const std::string filter = QFMakeFileDialogFilter(c.extensions, c.combined);
        EXPECT_EQ(filter, c.filter) << c.title;
        std::vector<std::string> choices;
        for (const QFPlatformPanelFilter& choice : QFPanelFiltersFromFilter(filter))
            choices.push_back(choice.title + "=" + choice.patterns);
        EXPECT_EQ(choices, c.choices) << c.title;
    }
    // A filter cut short (no closing zeros) gives the pairs that are whole.
    EXPECT_EQ(QFPanelFiltersFromFilter("*.a\0*.a\0*.b"s).size(), 1u);
}

TEST(QFFileDialogFilterTest, ASavedNameGetsTheFirstAllowedExtensionUnlessItHasOne)
{
    // The last extension of a type is its default one.
    QFFileType* phrase = panelFileType("fennic.phrase", { "fenx", "fenp" });
    QFFileType* midi = panelFileType("midi.file", { "midi", "mid" });
    QFFileType* phraseAgain = panelFileType("fennic.phrase.copy", { "FENP" });
    QFList* types = QFAutorelease(QFNew<QFList>());
    types->addObject(phrase);
    types->addObject(midi);
    types->addObject(phraseAgain);
    QFList* defaults = QFDefaultExtensionsOfFileTypes(types);
    ASSERT_EQ(defaults->getCount(), 2) << "each default extension once";
    EXPECT_EQ(textOf(static_cast<QFString*>(defaults->getObjectAtIndex(0))), "fenp");
    EXPECT_EQ(textOf(static_cast<QFString*>(defaults->getObjectAtIndex(1))), "mid");

    QFList* none = QFAutorelease(QFNew<QFList>());
    struct Case {
        const char* path;
        QFList* types;
        const char* saved;
    } cases[] = {
        { "/tmp/Phrase", types, "/tmp/Phrase.fenp" },
        { "/tmp/Phrase.FENP", types, "/tmp/Phrase.FENP" },
        { "/tmp/Phrase.Mid", types, "/tmp/Phrase.Mid" },
        { "/tmp/Phrase.fenx", types, "/tmp/Phrase.fenx.fenp" },
        { "/tmp/Phrase.txt", types, "/tmp/Phrase.txt.fenp" },
        { "/tmp/Phrase.txt", none, "/tmp/Phrase.txt" },
        { "/tmp/Phrase", nullptr, "/tmp/Phrase" },
    };
    for (const Case& c : cases) {
        QFFilePath* chosen = QFFilePath::createWithPosixPath(QFString::createWithCString(c.path));
        EXPECT_EQ(panelPathText(QFSavePanelPathWithExtension(chosen, c.types)), c.saved) << c.path;
    }
}

TEST_F(QFApplicationPanelsTest, ScriptedAlertsShowTheApplicationTitleAndAnswerTheButtonPressed)
{
    // Each answer is the index of the button pressed. Each request records kind, title, text and
    // buttons joined by "|". A null title shows as "Application", a null or empty default button
    // shows as "OK", and an empty other button is left out.
    QFPlatformDialogScript::install({ "alert\t0", "alert\t1", "alert\t2" });
    EXPECT_EQ(application->runAlertPanel(nullptr, QFSTR("Short text"), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(application->runAlertPanel(QFSTR("Replace"), QFSTR("Replace it?"), QFSTR(""), QFSTR("Keep"), QFSTR("")), 1);
    EXPECT_EQ(application->runAlertPanel(QFSTR("Save"), QFSTR("Save changes?"), QFSTR("Save"), QFSTR("Don't Save"), QFSTR("Cancel")), 2);
    EXPECT_EQ(QFPlatformDialogScript::takeRequests(),
        (std::vector<std::string> { "alert\tApplication\tShort text\tOK", "alert\tReplace\tReplace it?\tOK|Keep",
            "alert\tSave\tSave changes?\tSave|Don't Save|Cancel" }));
    // Both counts return to zero once each alert has been answered.
    EXPECT_EQ(application->getPanelNestingCount(), 0);
    EXPECT_EQ(application->getAlertCount(), 0);
}

TEST_F(QFApplicationPanelsTest, AnAlertWithoutAWindowSystemFailsAndIsLogged)
{
    NoDisplayScope noDisplay;
    int32_t pressed = 0;
    // Without DISPLAY the alert cannot be created, so it answers a negative number and logs the
    // failure; the counts are still back to zero.
    const std::string log = capturedLog([&] { pressed = application->runAlertPanel(QFSTR("Title"), QFSTR("Text"), nullptr, nullptr, nullptr); });
    EXPECT_LT(pressed, 0);
    EXPECT_NE(log.find("Create Alertpanel Failed"), std::string::npos) << log;
    EXPECT_EQ(application->getPanelNestingCount(), 0);
    EXPECT_EQ(application->getAlertCount(), 0);
}

TEST_F(QFApplicationPanelsTest, AnAlertOpenedWhileAnotherWaitsLeavesTheFirstOnesButtonsAlone)
{
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    // The fake display is installed headless for this test only and removed at the end, since it
    // lives on this test's stack.
    QFPlatformDisplay::installHeadless(&display);
    QFFont* font = QFFont::getSystemFont();
    const QFPlatformAlertLayout outerLayout = QFMakeAlertLayout(QFSTR("Outer"), QFSTR("Keep the old mapping?"), { QFSTR("OK"), QFSTR("Keep") }, font);
    const QFPlatformIntRect keep = outerLayout.buttons[1].frame;
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    // Read before the outer alert opens, this is the id the outer alert's window will get.
    const uint32_t outer = display.getNextWindowId();
    int32_t inner = -1;
    // While the first alert waits, a timer opens a second one with other buttons and text; it
    // is answered with Return. Then the first one's second button is clicked where its own
    // layout put it.
    loop.addTimer(0.01, false, [&] {
        const uint32_t second = display.getNextWindowId();
        // Posted before the inner alert starts, so the expose and Return reach the inner window
        // once its loop runs; Return answers 0, the first button.
        loop.post([&display, second] {
            display.injectExpose(second, { 0, 0, 380, 200 });
            display.injectKey(second, true, display.getKeyboard()->findKeycode(QFPlatformKeysym::kReturn));
        });
        inner = application->runAlertPanel(QFSTR("Inner"), QFSTR("A much longer text that\nbreaks\ninto\nlines."), QFSTR("Save"),
            QFSTR("Don't Save"), QFSTR("Cancel"));
        // Runs only after the inner alert has returned. The click at the middle of Keep (192 + 33,
        // 60 + 11) therefore tests that the outer alert still uses its own button frames.
        loop.post([&display, outer, keep] {
            display.injectExpose(outer, { 0, 0, 380, 96 });
            display.injectButton(outer, true, 1, keep.x + keep.width / 2, keep.y + keep.height / 2);
            display.injectButton(outer, false, 1, keep.x + keep.width / 2, keep.y + keep.height / 2);
        });
    });
    EXPECT_EQ(application->runAlertPanel(QFSTR("Outer"), QFSTR("Keep the old mapping?"), QFSTR("OK"), QFSTR("Keep"), nullptr), 1);
    EXPECT_EQ(inner, 0);
    // Uninstalls the fake display before it goes out of scope, so later tests do not reach it.
    QFPlatformDisplay::installHeadless(nullptr);
}

TEST_F(QFApplicationPanelsTest, OpenAndSavePanelsAskWithFiltersAndTakeAbsoluteAnswersOnly)
{
    QFFileType* phrase = panelFileType("fennic.phrase", { "fenp" });
    QFList* types = QFAutorelease(QFNew<QFList>());
    types->addObject(phrase);
    // A plain string stands beside a file type in the list, and both add their extensions to the
    // filters.
    types->addObject(QFSTR("fenk"));
    QFFilePath* tmp = QFFilePath::createWithPosixPath(QFSTR("/tmp"));
    // Answers are consumed in order. The third open answer lists two files but is read by a
    // single-file panel, so only one path is returned.
    QFPlatformDialogScript::install({ "open\t/a/one.fenp\t/a/two.fenk", "open\trelative/one.fenp", "open\t/a/one.fenp\t/a/two.fenk",
        "folder\t/a", "save\t/a/Phrase", "save\t/a/Phrase.FENP", "cancel", "save\tPhrase.fenp" });

    QFList* several = application->runOpenPanel(tmp, types, false, true);
    ASSERT_EQ(several->getCount(), 2);
    EXPECT_EQ(panelPathText(static_cast<QFFilePath*>(several->getObjectAtIndex(0))), "/a/one.fenp");
    EXPECT_EQ(panelPathText(static_cast<QFFilePath*>(several->getObjectAtIndex(1))), "/a/two.fenk");
    // A relative path in the answer is rejected and gives an empty list, not a failure.
    EXPECT_EQ(application->runOpenPanel(tmp, types, false, false)->getCount(), 0) << "a relative answer";
    QFList* one = application->runOpenPanel(nullptr, nullptr, false, false);
    ASSERT_EQ(one->getCount(), 1) << "one file allowed";
    EXPECT_NE(one, several) << "each call answers its own list";
    EXPECT_EQ(several->getCount(), 2);
    QFList* folder = application->runOpenPanel(tmp, types, true, false);
    ASSERT_EQ(folder->getCount(), 1);
    EXPECT_EQ(panelPathText(static_cast<QFFilePath*>(folder->getObjectAtIndex(0))), "/a");

    // The save panel adds the default extension to a bare answer (/a/Phrase becomes .fenp) and
    // keeps FENP, which already matches.
    EXPECT_EQ(panelPathText(application->runSavePanel(QFFilePath::createWithPosixPath(QFSTR("/tmp/Untitled")), types)), "/a/Phrase.fenp");
    EXPECT_EQ(panelPathText(application->runSavePanel(tmp, types)), "/a/Phrase.FENP");
    EXPECT_EQ(application->runSavePanel(nullptr, nullptr), nullptr) << "cancelled";
    EXPECT_EQ(application->runSavePanel(nullptr, nullptr), nullptr) << "a relative answer";

    // A request records kind, title, starting place, filters and single/multiple. A folder given
    // as a directory gets a trailing slash, and a file path is sent as is. Open panels send the
    // combined filter; save panels do not; the folder panel sends none.
    EXPECT_EQ(QFPlatformDialogScript::takeRequests(),
        (std::vector<std::string> {
            "open\t\t/tmp/\t*.fenp;*.fenk=*.fenp;*.fenk|*.fenp=*.fenp|*.fenk=*.fenk\tmultiple",
            "open\t\t/tmp/\t*.fenp;*.fenk=*.fenp;*.fenk|*.fenp=*.fenp|*.fenk=*.fenk\tsingle",
            "open\t\t\t\tsingle",
            "folder\tPlease select a folder ...\t/tmp/\t\tsingle",
            "save\t\t/tmp/Untitled\t*.fenp=*.fenp|*.fenk=*.fenk\tsingle",
            "save\t\t/tmp/\t*.fenp=*.fenp|*.fenk=*.fenk\tsingle",
            "save\t\t\t\tsingle",
            "save\t\t\t\tsingle",
        }));
    EXPECT_EQ(application->getPanelNestingCount(), 0);
}

TEST_F(QFApplicationPanelsTest, NestedModalLoopsEndInnermostFirstEachWithItsOwnCode)
{
    QFWindow* outer = openWindow(100, 100, 200, 150);
    QFWindow* inner = openWindow(150, 150, 100, 80);
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    std::vector<std::string> seen;
    int32_t innerCode = -1;
    // The outer timer runs inside the outer modal loop and starts the inner loop. The inner timer
    // ends the inner loop with 3, and control comes back to the outer loop, which is ended with 5.
    loop.addTimer(0.01, false, [&] {
        seen.push_back(application->getModalWindow() == outer ? "outer runs" : "?");
        loop.addTimer(0.01, false, [&] {
            seen.push_back(application->getModalWindow() == inner ? "inner runs" : "?");
            application->stopModal(3);
        });
        innerCode = application->runModalForWindow(inner);
        seen.push_back(application->getModalWindow() == outer ? "back in outer" : "?");
        application->stopModal(5);
    });
    EXPECT_EQ(application->runModalForWindow(outer), 5);
    EXPECT_EQ(innerCode, 3);
    EXPECT_EQ(seen, (std::vector<std::string> { "outer runs", "inner runs", "back in outer" }));
    EXPECT_EQ(application->getModalWindow(), nullptr);

    // Stopping with no modal window only logs; nothing changes.
    const std::string log = capturedLog([&] { application->stopModal(9); });
    EXPECT_NE(log.find("QFApplication::stopModal(): Cannot stop because there is no modal window."), std::string::npos) << log;
    EXPECT_EQ(application->getModalWindow(), nullptr);

    // A window that is not open still runs, after a log line; abortModal answers 0.
    QFWindow* closed = QFAutorelease(QFNew<QFWindow>());
    closed->initWithStyleMask(0);
    // The closed window never went on screen, so running it logs a line but still enters the loop,
    // which abortModal ends with 0. A null window raises an assertion exception.
    loop.addTimer(0.01, false, [&] { application->abortModal(); });
    int32_t code = -1;
    const std::string notVisible = capturedLog([&] { code = application->runModalForWindow(closed); });
    EXPECT_EQ(code, 0);
    EXPECT_NE(notVisible.find("QFApplication::runModalForWindow(): Window is not visible."), std::string::npos) << notVisible;
    EXPECT_EQ(raisedExceptionName([&] { application->runModalForWindow(nullptr); }), "QFAssertionException");
}

TEST_F(QFApplicationPanelsTest, WhileAModalWindowRunsOutsideClicksBeepAndAreDroppedAndPaintingGoesOn)
{
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    QFWindow* modal = openWindow(100, 100, 200, 150);
    QFWindow* other = openWindow(500, 500, 100, 100);
    // Builds an event from only its kind and root coordinates; the filter is checked against these
    // alone.
    auto event = [](QFPlatformNativeEventKind kind, int32_t rootX, int32_t rootY) {
        QFPlatformNativeEvent e;
        e.kind = kind;
        e.rootX = rootX;
        e.rootY = rootY;
        return e;
    };
    using Kind = QFPlatformNativeEventKind;
    struct Case {
        const char* title;
        QFWindow* owner;
        QFPlatformNativeEvent event;
        bool passes;
        bool bell;
    } cases[] = {
        { "a click outside", other, event(Kind::mouseDown, 520, 520), false, true },
        { "its release", other, event(Kind::mouseUp, 520, 520), false, false },
        { "a move outside", nullptr, event(Kind::mouseMoved, 20, 20), false, false },
        { "a click in the modal window's frame", nullptr, event(Kind::mouseDown, 150, 120), true, false },
        { "on the frame's far edge", other, event(Kind::mouseDown, 300, 250), true, false },
        { "just past it", other, event(Kind::mouseDown, 301, 250), false, true },
        { "painting another window", other, event(Kind::expose, 0, 0), true, false },
        { "a key press elsewhere", nullptr, event(Kind::keyDown, 0, 0), true, true },
        { "a key release elsewhere", nullptr, event(Kind::keyUp, 0, 0), true, false },
        { "the wheel elsewhere", other, event(Kind::wheel, 520, 520), true, false },
        { "a click for the modal window itself", modal, event(Kind::mouseDown, 520, 520), true, false },
    };
    // With no modal window running, every event passes and nothing is asked of the display.
    for (const Case& c : cases)
        EXPECT_TRUE(application->passesModalFilter(c.owner, display, c.event)) << c.title << ": no modal window";
    EXPECT_TRUE(display.getRequests().empty());

    std::vector<std::string> failures;
    // The filter is checked again inside the modal loop. Requests are cleared before each case, so
    // a "bell" request can be tied to that case alone.
    QFPlatformRunLoop::current().addTimer(0.01, false, [&] {
        for (const Case& c : cases) {
            display.clearRequests();
            if (application->passesModalFilter(c.owner, display, c.event) != c.passes)
                failures.push_back(std::string(c.title) + ": passes");
            const bool rang = display.getRequests() == std::vector<std::string> { "bell" };
            if (rang != c.bell)
                failures.push_back(std::string(c.title) + ": bell");
        }
        application->stopModal(1);
    });
    EXPECT_EQ(application->runModalForWindow(modal), 1);
    EXPECT_EQ(failures, std::vector<std::string> {});
}

} // namespace FENNIC_TEST_UNIT
