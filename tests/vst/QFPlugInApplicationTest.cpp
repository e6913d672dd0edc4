// The plug-in's application: made by the first host call that needs it, shared by every
// instance, released with the last one; the editors' root views listed and painted by its idle
// step; internal errors shown, never ending the host. Each test runs in its own process, the
// preferences in a scratch configuration folder.
#include "vst/QFPlugInApplication.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Views/QFAtomicRootView.h"
#include "QFUserInterface/Views/QFView.h"
#include "vst/QFVstWrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QFVstTestInstrument.h"

namespace FENNIC_TEST_UNIT {
namespace {

// The same value is registered as a foreign window of the fake display in SetUp and handed to
// effEditOpen as the parent, so every editor opens inside a window the display knows.
constexpr uint32_t kPlugInHostWindow = 0x01e00001;

// A panel that counts the times it is painted.
class PlugInCountingPanel : public QFView {
public:
    // Describes the panel through a static slot whose record names the class, its parent class and
    // a bare factory; every call after the first returns the same slot.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFPlugInCountingPanel", "QFView", &QFMakeBare<PlugInCountingPanel> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Ignores the rectangle and only counts, so tests compare a count before and after an idle
    // call rather than an absolute number.
    void drawRect(QFRect) override { painted++; }
    int32_t painted = 0;
};

class PlugInCountingController : public QFAudioProcessorController {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFPlugInCountingController", "QFAudioProcessorController", &QFMakeBare<PlugInCountingController> };
        static QFClassSlot slot;
        return slot.describe<QFAudioProcessorController>(kRecord, this);
    }
    // Runs the base initialization first, then gives every controller its own 120 by 80 panel as
    // its view, which panel() later reads back.
    void initObject() override
    {
        QFAudioProcessorController::initObject();
        PlugInCountingPanel* panel = QFAutorelease(QFNew<PlugInCountingPanel>());
        panel->setFrame(0, 0, 120, 80);
        setView(panel);
    }
    // The cast holds only because initObject set a PlugInCountingPanel as the view.
    PlugInCountingPanel* panel() { return static_cast<PlugInCountingPanel*>(getView()); }
};

class PlugInEditorInstrument : public QFVstTestInstrument {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFPlugInEditorInstrument", "QFVstTestInstrument", &QFMakeBare<PlugInEditorInstrument> };
        static QFClassSlot slot;
        return slot.describe<QFVstTestInstrument>(kRecord, this);
    }
    // Points the test instrument at the counting controller by name, so each wrapper's editor
    // holds a panel whose paints can be counted.
    QFString* getControllerClassName() override { return QFSTR("QFPlugInCountingController"); }
};

// Answers audioMasterVersion with kVstVersion and every other host opcode with 0.
intptr_t plugInHostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

/** Every alert shown, as "text|first|second", answered from a queue of presses. */
struct PlugInAlerts {
    std::vector<std::string> shown;
    std::vector<int32_t> presses;

    // Records each alert, then pops the front of the queued presses; once the queue is empty every
    // further alert is answered 0. With presses {1, 0}, the first alert gets 1, the second 0, and
    // a third would get 0.
    static int32_t answer(QFString*, QFString* text, QFString* first, QFString* second, QFString*, void* context)
    {
        auto* alerts = static_cast<PlugInAlerts*>(context);
        alerts->shown.push_back(textOf(text) + "|" + textOf(first) + "|" + textOf(second));
        if (alerts->presses.empty())
            return 0;
        const int32_t press = alerts->presses.front();
        alerts->presses.erase(alerts->presses.begin());
        return press;
    }
};

class QFPlugInApplicationInOwnProcess : public testing::Test {
protected:
    // The fake display is built with a US keyboard layout before any test step runs.
    QFPlugInApplicationInOwnProcess()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
    }
    // Describes both test classes once on throwaway instances, so their descriptions exist before
    // a wrapper is given the instrument's class name as a string. The headless display, the host
    // window and the alert hook are installed before any wrapper exists.
    void SetUp() override
    {
        QFAutoreleasePoolScope pool;
        QFAutorelease(QFNew<PlugInEditorInstrument>())->getClassDescription();
        QFAutorelease(QFNew<PlugInCountingController>())->getClassDescription();
        QFPlatformDisplay::installHeadless(&display);
        display.addForeignWindow(kPlugInHostWindow, 0, { 100, 50, 400, 300 });
        QFApplication::setAlertPanelHook(&PlugInAlerts::answer, &alerts);
    }
    // Closes only the instances still listed, pumps the run loop once at the current time so
    // deferred work runs while the hook is still set, and only then removes the hook and the
    // display.
    void TearDown() override
    {
        for (AEffect* effect : effects)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
        QFApplication::setAlertPanelHook(nullptr, nullptr);
        QFPlatformDisplay::installHeadless(nullptr);
    }

    // Each wrapper is recorded, so TearDown closes it if the test does not.
    QFVstWrapper* makeWrapper()
    {
        auto* wrapper = new QFVstWrapper(&plugInHostCallback, "QFPlugInEditorInstrument");
        effects.push_back(wrapper->getAeffect());
        return wrapper;
    }
    static intptr_t dispatch(QFVstWrapper* wrapper, int32_t opcode, intptr_t value = 0, void* ptr = nullptr)
    {
        return wrapper->getAeffect()->dispatcher(wrapper->getAeffect(), opcode, 0, value, ptr, 0.0f);
    }
    // Removes the instance from the list before closing it, so TearDown never sends it a second
    // effClose.
    void close(QFVstWrapper* wrapper)
    {
        AEffect* effect = wrapper->getAeffect();
        std::erase(effects, effect);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    static intptr_t openEditor(QFVstWrapper* wrapper)
    {
        return dispatch(wrapper, effEditOpen, 0, reinterpret_cast<void*>(uintptr_t(kPlugInHostWindow)));
    }
    static PlugInCountingPanel* panelOf(QFVstWrapper* wrapper)
    {
        return static_cast<PlugInCountingController*>(wrapper->getController())->panel();
    }

    // The scratch folder is declared before the override that reads it, so it exists when the
    // override is built.
    QFScratchFolder folder;
    // Points the preferences at the scratch folder for the test's lifetime.
    QFEnvironmentOverride configuration { "XDG_CONFIG_HOME", folder / "config" };
    QFPlatformFakeDisplay display;
    PlugInAlerts alerts;
    std::vector<AEffect*> effects;
};

} // namespace

// Making an instance needs no application; the first call that does makes one for every
// instance, and it goes with the last instance.
TEST_F(QFPlugInApplicationInOwnProcess, TheFirstHostCallThatNeedsItMakesTheApplicationAndTheLastInstanceReleasesIt)
{
    QFVstWrapper* first = makeWrapper();
    QFVstWrapper* second = makeWrapper();
    EXPECT_EQ(QFApplication::getApplication(), nullptr) << "a host scanning plug-ins starts no application";

    // Turning the instance on is the first call in this test that needs the application.
    dispatch(first, effMainsChanged, 1);
    QFPlugInApplication* application = QFPlugInApplication::getPlugInApplication();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(textOf(application->getBundleIdentifier()), "com.harvenlo.fennicinstrument.vst");
    EXPECT_FALSE(application->isStandaloneApplication());
    EXPECT_EQ(textOf(application->getApplicationTitle()), "FennicInstrument");
    EXPECT_EQ(application->getInfoDictionary(), application->getInfoDictionary());
    ASSERT_NE(QFLocale::getDefaultLocale(), nullptr) << "a locale exists though the resources bring none";
    EXPECT_EQ(textOf(QFLocale::getDefaultLocale()->getLanguage()), "English");
    ASSERT_EQ(application->getExtraResourceDirectories()->getCount(), 1);
    EXPECT_TRUE(application->getExtraResourceDirectories()->getObjectAtIndex(0)->isEqual(application->getResourceDirectory()))
        << "the resource folder is searched for the editor's documents";
    EXPECT_TRUE(alerts.shown.empty()) << "the launch succeeded";

    // Asking the second instance for its chunk needs the application too, and must reuse the one
    // already made.
    void* chunk = nullptr;
    dispatch(second, effGetChunk, 0, &chunk);
    EXPECT_EQ(QFApplication::getApplication(), application) << "one application per process";

    // The application outlives the first instance's close and goes only when the second, last one
    // closes.
    close(first);
    EXPECT_EQ(QFApplication::getApplication(), application);
    close(second);
    EXPECT_EQ(QFApplication::getApplication(), nullptr);

    // A fresh instance after the release must be able to start the application again.
    QFVstWrapper* later = makeWrapper();
    dispatch(later, effMainsChanged, 1);
    EXPECT_NE(QFPlugInApplication::getPlugInApplication(), nullptr) << "a later instance starts the framework again";
}

// Two instances' editors are both listed; the idle call of either paints both; closing one
// leaves the other, and an open while open keeps one entry.
TEST_F(QFPlugInApplicationInOwnProcess, TheEditorsOfEveryInstanceAreListedAndPaintedByOneIdleCall)
{
    QFVstWrapper* first = makeWrapper();
    QFVstWrapper* second = makeWrapper();
    // effEditOpen answers 1 when the editor opened in the host window.
    ASSERT_EQ(openEditor(first), 1);
    ASSERT_EQ(openEditor(second), 1);
    QFPlugInApplication* application = QFPlugInApplication::getPlugInApplication();
    ASSERT_NE(application, nullptr);
    QFList* listed = application->getEmbeddedWindows();
    ASSERT_EQ(listed->getCount(), 2);
    EXPECT_EQ(listed->getObjectAtIndex(0), first->getEditorRootView());
    EXPECT_EQ(listed->getObjectAtIndex(1), second->getEditorRootView());

    // A first idle call settles any paint pending from opening, so the counts taken next measure
    // only the two marked panels.
    dispatch(first, effEditIdle);
    PlugInCountingPanel* firstPanel = panelOf(first);
    PlugInCountingPanel* secondPanel = panelOf(second);
    const int32_t firstBefore = firstPanel->painted;
    const int32_t secondBefore = secondPanel->painted;
    firstPanel->setNeedsDisplay();
    secondPanel->setNeedsDisplay();
    dispatch(first, effEditIdle);
    EXPECT_EQ(firstPanel->painted, firstBefore + 1);
    EXPECT_EQ(secondPanel->painted, secondBefore + 1) << "the other instance's editor is painted by the same idle call";

    // Reopening the second editor replaces its entry in place: the count stays 2 and it stays at
    // index 1.
    ASSERT_EQ(openEditor(second), 1);
    EXPECT_EQ(application->getEmbeddedWindows()->getCount(), 2) << "the first editor of an instance went with its second opening";
    EXPECT_EQ(application->getEmbeddedWindows()->getObjectAtIndex(1), second->getEditorRootView());
    dispatch(first, effEditClose);
    ASSERT_EQ(application->getEmbeddedWindows()->getCount(), 1);
    EXPECT_EQ(application->getEmbeddedWindows()->getObjectAtIndex(0), second->getEditorRootView());
    dispatch(second, effEditClose);
    EXPECT_EQ(application->getEmbeddedWindows()->getCount(), 0);
}

TEST_F(QFPlugInApplicationInOwnProcess, ARootViewIsListedOnceAndRemovingWhatIsNotListedChangesNothing)
{
    QFScopedRelease<QFPlugInApplication> application(QFNew<QFPlugInApplication>());
    QFScopedRelease<QFAtomicRootView> root(QFNew<QFAtomicRootView>());
    QFScopedRelease<QFAtomicRootView> other(QFNew<QFAtomicRootView>());
    // Removing a root view never added is a no-op; adding the same one twice, or null, leaves a
    // single entry.
    application->removeEmbeddedWindow(root.get());
    application->addEmbeddedWindow(root.get());
    application->addEmbeddedWindow(root.get());
    application->addEmbeddedWindow(nullptr);
    EXPECT_EQ(application->getEmbeddedWindows()->getCount(), 1);
    // Removing a view that is not listed leaves the count at 1.
    application->removeEmbeddedWindow(other.get());
    EXPECT_EQ(application->getEmbeddedWindows()->getCount(), 1);
    application->removeEmbeddedWindow(root.get());
    EXPECT_EQ(application->getEmbeddedWindows()->getCount(), 0);
}

// What the user sees of an internal error, by the buttons pressed; fatal errors and exceptions
// reaching the run loop end there, and the process goes on.
TEST_F(QFPlugInApplicationInOwnProcess, InternalErrorsAreShownWithTheirDetailsOnRequest)
{
    QFScopedRelease<QFPlugInApplication> application(QFNew<QFPlugInApplication>());
    // The first alert of every internal error, as PlugInAlerts records it: text, first button,
    // second button.
    const std::string notice
        = "FennicInstrument detected an internal error. It's recommended to restart the host application to avoid data loss.|OK|Show details";
    struct Row {
        const char* what;
        std::vector<int32_t> presses;
        int32_t answer;
        std::vector<std::string> shown;
    } rows[] = {
        { "OK", { 0 }, 0, { notice } },
        { "Show details, then OK", { 1, 0 }, 0, { notice, "the details|OK|(null)" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Resets the record and queues this row's presses.
        alerts = { {}, row.presses };
        EXPECT_EQ(application->showInternalErrorAlert(QFSTR("the details")), row.answer);
        EXPECT_EQ(alerts.shown, row.shown);
    }

    // A fatal error goes through the same two alerts, with its message as the details.
    alerts = { {}, { 1, 0 } };
    application->handleFatalError(QFSTR("out of tables"));
    EXPECT_EQ(alerts.shown, (std::vector<std::string> { notice, "out of tables|OK|(null)" }));
    alerts = { {}, { 1, 0 } };
    // QFGuard runs the first lambda and passes the exception it catches to the second, which hands
    // it to the application as the run loop would.
    QFGuard([] { QFNotImplemented(); }, [&](QFException* exception) { application->handleRunloopException(exception); });
    ASSERT_EQ(alerts.shown.size(), 2u);
    // The comparison checks a prefix: the details begin with the exception's class name and its
    // source position.
    EXPECT_EQ(alerts.shown[1].rfind("QFNotImplementedException: Function at line ", 0), 0u) << alerts.shown[1];
}

} // namespace FENNIC_TEST_UNIT
