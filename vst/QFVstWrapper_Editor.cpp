/*
 * Holds the editor side of the VST wrapper: it turns host keys into framework keys, reports the
 * controller's parameter edits to the host as automation, and opens, idles, closes and feeds keys
 * to the editor embedded in the host's window. Each editor call first pumps this thread's run
 * loop. Getting the rectangle or opening the editor makes the controller on first use through
 * getController. Opening wraps the controller's view in a root view and lists that root view with
 * the plug-in application. Closing undoes these steps in reverse and releases both the root view
 * and the controller. These calls share _controller, _rootView and _editRect.
 */
#include "vst/QFVstWrapper.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Views/QFAtomicRootView.h"
#include "QFUserInterface/Views/QFView.h"
#include "vst/QFPlugInApplication.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The interface's virtual keys and modifier bits that the editor understands.
constexpr intptr_t kVstKeyBack = 1;
constexpr intptr_t kVstKeyReturn = 4;
constexpr intptr_t kVstKeySpace = 7;
constexpr intptr_t kVstKeyLeft = 11;
constexpr intptr_t kVstKeyUp = 12;
constexpr intptr_t kVstKeyRight = 13;
constexpr intptr_t kVstKeyDown = 14;
constexpr intptr_t kVstKeyInsert = 21;
constexpr intptr_t kVstKeyDelete = 22;
// F1 to F12 are twelve consecutive codes, so the translation treats the whole 40..51 range as
// function keys.
constexpr intptr_t kVstKeyF1 = 40;
constexpr intptr_t kVstKeyF12 = 51;
constexpr int32_t kVstModifierShift = 1;
constexpr int32_t kVstModifierAlternate = 2;
constexpr int32_t kVstModifierControl = 8;

// The arrows, Insert and Delete: keys that carry no characters.
constexpr int32_t kVstEditorMovementFlags = 0x3F00;

// The editor's calls come between the host's own events: what our connection, due timers and
// posted work have for this thread is handled first, and what changed goes to the screen. The
// host's thread has no pool of ours around the call: what the events autorelease (the events
// themselves, views kept alive while they track) goes with this one.
void editorPump()
{
    // Whatever the pump autoreleases is freed when this scope ends, before control returns to the
    // host.
    QFAutoreleasePoolScope pool;
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    // Passing the current time handles everything due up to this moment.
    loop.pump(loop.now());
}

// Turns a view extent into an ERect field: 300.7 gives 300, NaN or -5 gives 0, and 40000 is capped
// at 32767.
int16_t editorRectExtent(float extent)
{
    if (!std::isfinite(extent) || extent <= 0)
        return 0;
    return int16_t(std::min(extent, float(std::numeric_limits<int16_t>::max())));
}

} // namespace

QFVstTranslatedKey QFVstWrapperTranslateKey(int32_t character, intptr_t virtualKey, float modifiers)
{
    QFVstTranslatedKey key;
    // A character of 0 or above 0xFFFF falls through to the virtual key, so character 0 with
    // virtual key 1 becomes backspace (8).
    if (character > 0 && character <= 0xFFFF) {
        key.character = char16_t(character);
        if (character == 8)
            key.flags |= QFBackspaceKeyMask;
    } else if (virtualKey == kVstKeyBack) {
        key.character = 8;
        key.flags |= QFBackspaceKeyMask;
    } else if (virtualKey == kVstKeyReturn)
        key.character = 13;
    else if (virtualKey == kVstKeySpace)
        key.character = 32;
    else if (virtualKey == kVstKeyLeft)
        key.flags |= QFLeftArrowKeyMask;
    else if (virtualKey == kVstKeyUp)
        key.flags |= QFUpArrowKeyMask;
    else if (virtualKey == kVstKeyRight)
        key.flags |= QFRightArrowKeyMask;
    else if (virtualKey == kVstKeyDown)
        key.flags |= QFDownArrowKeyMask;
    else if (virtualKey == kVstKeyInsert)
        key.flags |= QFInsertKeyMask;
    else if (virtualKey == kVstKeyDelete)
        key.flags |= QFDeleteKeyMask;
    else if (virtualKey >= kVstKeyF1 && virtualKey <= kVstKeyF12) {
        // The F-key's position becomes its character: virtual key 43 is F4 and gives character 4.
        key.character = char16_t(virtualKey - kVstKeyF1 + 1);
        key.flags |= QFFunctionKeyMask;
    }
    // A value the host could not have meant (NaN, out of range) holds no modifier.
    if (modifiers != 0 && std::isfinite(modifiers) && std::fabs(modifiers) < 65536.0f) {
        // The float is truncated to its bits: 9.0 gives 9, so Shift and Control both set their
        // flags.
        const int32_t bits = int32_t(modifiers);
        if (bits & kVstModifierShift)
            key.flags |= QFShiftKeyMask;
        if (bits & kVstModifierAlternate)
            key.flags |= QFAlternateKeyMask;
        // Control maps to the framework's command flag; the host's Command bit is never tested.
        if (bits & kVstModifierControl)
            key.flags |= QFCommandKeyMask;
    }
    return key;
}

void QFVSTAudioProcessorControllerDelegate::processorControllerDidChangeParameter(QFAudioProcessorController*, float value,
    int32_t index, int32_t gesture)
{
    QFAudioProcessor* instrument = _wrapper->getInstrument();
    // Indices that are out of range, or edits made without an instrument, never reach the host.
    if (!instrument || index < 0 || index >= instrument->getParameterCount())
        return;
    const float minimum = instrument->getParameterMinimum(index);
    const float maximum = instrument->getParameterMaximum(index);
    // An empty range has one value: the host's 0.
    const float mapped = maximum != minimum ? (value - minimum) / (maximum - minimum) : 0.0f;
    // A NaN or infinite value, for example from a NaN input, is dropped instead of being clamped.
    if (!std::isfinite(mapped))
        return;
    // Gesture 1 opens an edit and 3 closes it; any other gesture sends the value alone.
    if (gesture == 1)
        _wrapper->beginEdit(index);
    _wrapper->setParameterAutomated(index, std::clamp(mapped, 0.0f, 1.0f));
    if (gesture == 3)
        _wrapper->endEdit(index);
}

QFAudioProcessorController* QFVstWrapper::getController()
{
    if (_controller || !_instrument)
        return _controller;
    QFString* name = _instrument->getControllerClassName();
    QFClassDescription* description = name ? QFClassDescription::getClassDescriptionWithName(name) : nullptr;
    QFObject* object = description ? description->createNewObject() : nullptr;
    // An object of another class fails the cast and is released, so nothing is cached and the next
    // call tries again.
    auto* controller = dynamic_cast<QFAudioProcessorController*>(object);
    if (!controller) {
        QFRelease(object);
        return nullptr;
    }
    // The controller is initialised first, then given the delegate so its edits reach the host,
    // and then given the instrument it shows.
    controller->initObject();
    controller->setDelegate(_controllerDelegate.get());
    controller->setProcessor(_instrument);
    _controller = controller;
    return _controller;
}

intptr_t QFVstWrapper::_editorGetRect(void* ptr)
{
    QFVstWrapperEnsureApplication();
    editorPump();
    {
        QFAutoreleasePoolScope pool;
        QFAudioProcessorController* controller = getController();
        QFView* view = controller ? controller->getView() : nullptr;
        if (view) {
            const QFRect frame = view->getFrame();
            // ERect is top, left, bottom, right: a view 400 wide and 300 high gives {0, 0, 300,
            // 400}.
            _editRect = { 0, 0, editorRectExtent(frame.height), editorRectExtent(frame.width) };
        }
    }
    // The host receives a pointer to the member, which stays valid while the wrapper lives.
    // Without a view, the previous rectangle, or the default 100 by 100, is reported.
    if (ptr)
        *static_cast<ERect**>(ptr) = &_editRect;
    return 1;
}

intptr_t QFVstWrapper::_editorOpen(void* ptr)
{
    QFVstWrapperEnsureApplication();
    // A second open without a close: the first editor goes, so no window is left orphaned.
    if (_rootView)
        _editorClose();
    editorPump();
    QFAutoreleasePoolScope pool;
    QFAudioProcessorController* controller = getController();
    QFView* view = controller ? controller->getView() : nullptr;
    if (!view)
        return 0;
    const QFRect frame = view->getFrame();
    QFAtomicRootView* root = QFNew<QFAtomicRootView>();
    root->setCharactersAfterKeyDownEnabled(false);
    // The host's window id is narrowed to 32 bits, and an id of 0 counts as no window.
    const auto hostWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr));
    if (!hostWindow || !root->embedInHostWindow(hostWindow, nullptr, 0, 0, frame.width, frame.height)) {
        QFRelease(root);
        // Closing here also lets go of the controller made above, so a failed open leaves nothing
        // behind.
        _editorClose();
        return 0;
    }
    _rootView = root;
    controller->installViewInView(root, 0, 0, 0, 0);
    // After installation the displays are refreshed, so the controls show the instrument's current
    // values.
    controller->updateAllParameterDisplays();
    // From now on the application's idle painting serves this editor with every other one open.
    if (QFPlugInApplication* application = QFPlugInApplication::getPlugInApplication())
        application->addEmbeddedWindow(root);
    // A second pump lets the new editor paint before the call returns.
    editorPump();
    return 1;
}

void QFVstWrapper::_editorClose()
{
    {
        QFAutoreleasePoolScope pool;
        QFPlugInApplication* application = QFPlugInApplication::getPlugInApplication();
        // The root view leaves the application's list first, so idle painting stops serving it
        // before it is torn down.
        if (_rootView && application)
            application->removeEmbeddedWindow(_rootView);
        // The view is uninstalled only while it is still attached to a superview.
        if (_rootView && _controller) {
            if (_controller->getView() && _controller->getView()->getSuperview())
                _controller->uninstallView();
        }
        if (_rootView)
            _rootView->detachNativeWindow();
        if (_controller) {
            // The controller's links to the instrument and the host delegate are cut before
            // release, so nothing it still does can reach them.
            _controller->breakConnections();
            _controller->setProcessor(nullptr);
            _controller->setDelegate(nullptr);
        }
        // Notifications queued during teardown are delivered while the controller and view still
        // exist.
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
    QFRelease(_rootView);
    QFRelease(_controller);
}

void QFVstWrapper::_editorIdle()
{
    editorPump();
    // Without an editor, idle only pumps the run loop.
    if (!_rootView)
        return;
    QFAutoreleasePoolScope pool;
    if (_controller)
        _controller->updateChangedParameters();
    // When an application exists, it paints every embedded editor; otherwise only this root view
    // is painted.
    if (QFPlugInApplication* application = QFPlugInApplication::getPlugInApplication())
        application->displayAllWindowsIfNeeded();
    else
        _rootView->displayIfNeeded();
    editorPump();
}

intptr_t QFVstWrapper::_editorKey(int32_t opcode, int32_t character, intptr_t virtualKey, float modifiers)
{
    editorPump();
    if (!_rootView)
        return -1;
    QFAutoreleasePoolScope pool;
    const QFVstTranslatedKey key = QFVstWrapperTranslateKey(character, virtualKey, modifiers);
    QFEvent* event = nullptr;
    QFString* sequence = nullptr;
    // Any opcode other than key-down is treated as a key-up.
    const int32_t type = opcode == effEditKeyDown ? QFKeyDownEvent : QFKeyUpEvent;
    if (key.flags & kVstEditorMovementFlags)
        event = QFEvent::createKeyEvent(type, QFSTR(""), key.flags, 0);
    else if (key.character != 0) {
        const char16_t c = key.character;
        char16_t title = 0;
        // The title is an uppercase letter or a digit; a lowercase letter is raised by 32, so 'a'
        // (97) becomes 'A' (65). Other characters get no title.
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            title = c;
        else if (c >= u'a' && c <= u'z')
            title = char16_t(c - 32);
        sequence = QFString::createWithCharactersAndLength(&c, 1);
        event = QFEvent::createKeyEvent(type, sequence, key.flags, title);
    }
    QFAtomicRootView* root = _rootView;
    // The retain and autorelease keep the root view alive through dispatch, even if a handler
    // closes the editor.
    root->retain();
    root->autorelease();
    root->setHostDeliversKeys(true);
    bool taken = event && root->dispatchEvent(event);
    // The characters event follows only a taken key-down, and only while this same root view is
    // still the editor.
    if (taken && type == QFKeyDownEvent && key.character != 0 && _rootView == root)
        root->dispatchEvent(QFEvent::createKeyEvent(QFCharactersEvent, sequence, key.flags, 0));
    // Returning -1 lets the SDK's own key handling go on.
    return taken ? 1 : -1;
}
