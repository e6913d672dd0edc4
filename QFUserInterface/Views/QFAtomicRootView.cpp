#include "QFUserInterface/Views/QFAtomicRootView.h"

#include "Platform/Display/QFPlatformDisplay.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Events/QFEventTranslation.h"
#include "QFUserInterface/Native/QFDropTarget.h"
#include "QFUserInterface/Services/QFShortCutHandler.h"
#include "QFUserInterface/Text/QFTextView.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The process's record of embeddings: how many were made, and the name the first one gave
// the embedded windows' class.
int32_t gEmbeddingCount = 0;

std::string& embeddedClassName()
{
    static std::string name;
    return name;
}

bool isAtomicKeyEventType(int32_t type)
{
    return type == QFKeyDownEvent || type == QFFlagsChangedEvent || type == QFKeyRepeatEvent || type == QFKeyUpEvent
        || type == QFCharactersEvent;
}

} // namespace

QFAtomicRootView::QFAtomicRootView() = default;

QFAtomicRootView::~QFAtomicRootView() = default;

QFClassDescription* QFAtomicRootView::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAtomicRootView", "QFRootView", &QFMakeBare<QFAtomicRootView>, {} };
    static QFClassSlot slot;
    return slot.describe<QFRootView>(kRecord, this);
}

void QFAtomicRootView::releaseObjects()
{
    detachNativeWindow();
    QFRootView::releaseObjects();
}

int32_t QFAtomicRootView::getEmbeddingCount()
{
    return gEmbeddingCount;
}

const std::string& QFAtomicRootView::getEmbeddedClassName()
{
    return embeddedClassName();
}

bool QFAtomicRootView::embedInHostWindow(uint32_t hostWindow, void*, float x, float y, float width, float height)
{
    if (_ownedWindow || getNativeWindow())
        return false;
    QFPlatformDisplay* display = QFPlatformDisplay::acquire();
    if (!display || display->isLost())
        return false;
    const QFPlatformIntRect frame { int32_t(x), int32_t(y), int32_t(width), int32_t(height) };
    std::unique_ptr<QFPlatformNativeWindow> window = QFPlatformNativeWindow::createChild(*display, hostWindow, frame, this);
    if (!window)
        return false;
    if (gEmbeddingCount++ == 0) {
        char name[40];
        std::snprintf(name, sizeof name, "QFEmbedded0x%016" PRIxPTR, reinterpret_cast<uintptr_t>(this));
        embeddedClassName() = name;
    }
    _ownedWindow = std::move(window);
    _hostTopLevel = display->findTopLevel(hostWindow);
    setHostParentWindow(hostWindow);
    setNativeWindow(_ownedWindow.get());
    QFSetMainWindowHandle(_ownedWindow.get());
    setFrame(0, 0, width, height);
    enableOffscreenBuffer(true);
    _dropTarget = std::make_unique<QFDropTarget>(this);
    _ownedWindow->setDropTarget(_dropTarget.get());
    _ownedWindow->show();
    // The hidden focus window lies above the visible area; without it keys still come through
    // the editor's window.
    _focusEditWindow = QFPlatformNativeWindow::createChild(*display, _ownedWindow->getId(), { 0, -20, 100, 20 }, &_focusEditDelegate);
    if (_focusEditWindow)
        _focusEditWindow->show();
    QFTextViewSetBeginEditingHook(&QFAtomicRootView::_textEditingDidBegin);
    QFTextViewSetEndEditingHook(&QFAtomicRootView::_textEditingDidEnd);
    return true;
}

void QFAtomicRootView::detachNativeWindow()
{
    _forgetEditingTextView();
    if (_focusEditWindow) {
        _focusEditWindow->setDelegate(nullptr);
        _focusEditWindow.reset();
    }
    if (!_ownedWindow)
        return;
    if (QFGetMainWindowHandle() == _ownedWindow.get())
        QFSetMainWindowHandle(nullptr);
    // The tree forgets the window (its tip, context and offscreen image) before it goes.
    setNativeWindow(nullptr);
    setHostParentWindow(0);
    _hostTopLevel = 0;
    _ownedWindow->setDropTarget(nullptr);
    _ownedWindow->setDelegate(nullptr);
    _ownedWindow.reset();
    _dropTarget.reset();
}

void QFAtomicRootView::_passKeyToHost(const QFPlatformNativeEvent& event)
{
    QFPlatformNativeWindow* window = getNativeWindow();
    if (!window || window->isDead() || !_hostTopLevel)
        return;
    window->getDisplay().sendKey(_hostTopLevel, event.kind == QFPlatformNativeEventKind::keyDown, event.keycode, event.modifiers,
        event.numLock, event.time);
}

void QFAtomicRootView::handleEvent(QFEvent* event)
{
    if (!event)
        return;
    const int32_t type = event->getType();
    if (type == QFMouseDownEvent || type == QFMouseMovedEvent || type == QFMouseUpEvent || type == QFScrollWheelEvent)
        return;
    const bool isKey = isAtomicKeyEventType(type);
    QFApplication* application = QFApplication::getApplication();
    if (application)
        application->setKeyEventReachedApplication(isKey);
    _keyEventReachedApplication = isKey;
    QFShortCutHandler* shortCuts = QFShortCutHandler::getDefaultHandler();
    // Without an application (a plug-in before its own exists) a matching short cut alone
    // counts as taking the key; an untaken key must still reach the host.
    const bool matchesShortCut = !application && shortCuts && shortCuts->getActionNameForEvent(event);
    if (shortCuts)
        shortCuts->handleEventWithTarget(event, getFirstResponder());
    if (application ? !application->keyEventReachedApplication() : matchesShortCut)
        _keyEventReachedApplication = false;
}

bool QFAtomicRootView::handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event)
{
    if (&window != getNativeWindow())
        return false;
    // While a modal window runs, the editor takes what the modal loop lets through.
    QFApplication* application = QFApplication::getApplication();
    if (application && !application->passesModalFilter(getWindow(), window.getDisplay(), event))
        return true;
    // The rows in the order of the original window procedure; events without a counterpart
    // there (crossing, configure, wake) are left alone.
    switch (event.kind) {
    case QFPlatformNativeEventKind::keyDown:
    case QFPlatformNativeEventKind::keyUp:
        if (_hostDeliversKeys) {
            // The host hands them over itself: ours are the host's, as if we had none.
            _passKeyToHost(event);
            return false;
        }
        break;
    case QFPlatformNativeEventKind::focusOut:
        // Handing the focus to the hidden focus window while text is edited is no loss.
        if (_editingThroughHiddenEdit)
            return false;
        restoreDefaultFirstResponder();
        return false;
    case QFPlatformNativeEventKind::destroyed:
    case QFPlatformNativeEventKind::closeRequested:
        restoreDefaultFirstResponder();
        return false;
    case QFPlatformNativeEventKind::expose: {
        // The backing surface is new: it is painted whole, then put on the screen.
        const QFPlatformIntRect& r = event.rect;
        displayRect({ float(r.x), float(r.y), float(r.width), float(r.height) });
        return true;
    }
    default:
        break;
    }
    switch (event.kind) {
    case QFPlatformNativeEventKind::mouseDown:
    case QFPlatformNativeEventKind::mouseUp:
    case QFPlatformNativeEventKind::mouseMoved:
    case QFPlatformNativeEventKind::wheel: {
        QFEvent* translated = QFCreateEventFromWindowsMessage(this, event);
        return translated && dispatchEvent(translated);
    }
    case QFPlatformNativeEventKind::keyDown:
    case QFPlatformNativeEventKind::keyUp: {
        QFEvent* translated = QFCreateEventFromWindowsMessage(this, event);
        if (translated && dispatchEvent(translated))
            return true;
        // Nobody took it: the host's short cuts may want it. Unless the editor went meanwhile.
        if (getNativeWindow() == &window)
            _passKeyToHost(event);
        return false;
    }
    default:
        return false;
    }
}

// Text editing through the hidden focus window

bool QFAtomicRootView::FocusEditDelegate::handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event)
{
    QFAtomicRootView* root = _root;
    if (&window != root->_focusEditWindow.get())
        return false;
    QFTextView* editing = root->_editingTextView;
    const bool editsHere = editing && editing->getRootView() == root;
    switch (event.kind) {
    case QFPlatformNativeEventKind::keyDown:
    case QFPlatformNativeEventKind::keyUp: {
        // Once the editing has ended the focus may still be here: keys go on as the editor's.
        if (!editsHere)
            return root->_ownedWindow && root->handle(*root->_ownedWindow, event);
        QFEvent* translated = QFCreateEventFromWindowsMessage(root, event);
        if (translated && root->dispatchEvent(translated))
            return true;
        if (root->_focusEditWindow.get() == &window)
            root->_passKeyToHost(event);
        return false;
    }
    case QFPlatformNativeEventKind::focusOut:
        if (editsHere)
            root->restoreDefaultFirstResponder();
        return false;
    default:
        return false;
    }
}

void QFAtomicRootView::_forgetEditingTextView()
{
    _editingThroughHiddenEdit = false;
    QFRelease(_editingTextView);
}

void QFAtomicRootView::_textEditingDidBegin(QFTextView* textView)
{
    auto* root = textView ? dynamic_cast<QFAtomicRootView*>(textView->getRootView()) : nullptr;
    // The host delivers the keys itself: nothing needs the focus.
    if (!root || root->hostDeliversKeys())
        return;
    if (root->_editingTextView != textView) {
        QFRelease(root->_editingTextView);
        root->_editingTextView = QFRetain(textView);
    }
    if (root->_focusEditWindow && !root->_focusEditWindow->isDead()) {
        root->_editingThroughHiddenEdit = true;
        root->_focusEditWindow->takeFocus(0);
    }
}

void QFAtomicRootView::_textEditingDidEnd(QFTextView* textView)
{
    auto* root = textView ? dynamic_cast<QFAtomicRootView*>(textView->getRootView()) : nullptr;
    if (!root)
        return;
    root->_editingThroughHiddenEdit = false;
    if (root->_editingTextView == textView)
        QFRelease(root->_editingTextView);
}
