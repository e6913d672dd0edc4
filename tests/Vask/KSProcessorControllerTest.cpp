// The instrument's editor controller inside the VST wrapper, on the headless display.
#include "Vask/KSInstrument.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFUserInterface/Views/QFAtomicRootView.h"
#include "vst/KSProcessorController.h"
#include "vst/QFVstWrapper.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Stands in for the host: it answers the VST version to audioMasterVersion and 0 to every other
// opcode.
intptr_t processorControllerHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

} // namespace

// With its controller registered the instrument claims an editor: the controller is the
// instrument's, its plain view gives the rectangle and fills the editor's window.
TEST(KSProcessorControllerTest, TheInstrumentClaimsAnEditorShowingTheControllersView)
{
    {
        // Registration runs in a pool scope of its own, so what it autoreleases is released before
        // the test proper.
        QFAutoreleasePoolScope pool;
        KSInstrument::registerClasses();
        KSProcessorController::registerClasses();
    }
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    // The fake display is installed before the wrapper is made and removed at the end of the test.
    QFPlatformDisplay::installHeadless(&display);
    constexpr uint32_t kHostWindow = 0x01e00001;
    // A foreign window standing for the host's editor window, 64 by 64 at 100,100; effEditOpen
    // receives its id as the parent.
    display.addForeignWindow(kHostWindow, 0, { 100, 100, 64, 64 });
    auto* wrapper = new QFVstWrapper(&processorControllerHost, "KSInstrument");
    AEffect* effect = wrapper->getAeffect();
    EXPECT_NE(effect->flags & effFlagsHasEditor, 0);
    EXPECT_NE(dynamic_cast<KSProcessorController*>(wrapper->getController()), nullptr);

    ERect* rect = nullptr;
    // effEditGetRect stores a pointer to the editor rectangle in rect and returns 1.
    EXPECT_EQ(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 64);
    EXPECT_EQ(rect->bottom, 64);
    // The window id is passed through the void* argument of the dispatcher.
    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(kHostWindow)), 0), 1);
    QFAtomicRootView* root = wrapper->getEditorRootView();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(wrapper->getController()->getView()->getSuperview(), root);
    // The editor's native window fills the host window from its own origin.
    EXPECT_EQ(root->getNativeWindow()->getFrame(), (QFPlatformIntRect { 0, 0, 64, 64 }));
    EXPECT_EQ(effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(wrapper->getEditorRootView(), nullptr);
    // After effClose the run loop is pumped once, so work due now runs while the fake display is
    // still installed.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
    QFPlatformDisplay::installHeadless(nullptr);
}

} // namespace FENNIC_TEST_UNIT
