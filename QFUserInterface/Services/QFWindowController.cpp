/*
 * Implements a controller that owns one retained window, registers itself as that window's
 * controller, and continues the responder chain to its unretained document. Making a new window
 * and closing both clear the old window's back pointer before releasing it. The window hooks do
 * nothing or pass values straight through in the base, except windowDidBecomeKey, which moves
 * focus off the root view. Closing orders the window out first and then reports to the document.
 */
#include "QFUserInterface/Services/QFWindowController.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFUserInterface/Services/QFDocument.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindow.h"

QFClassDescription* QFWindowController::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFWindowController", "QFResponder", &QFMakeBare<QFWindowController> };
    static QFClassSlot slot;
    return slot.describe<QFResponder>(kRecord, this);
}

void QFWindowController::releaseObjects()
{
    // Cleared first, so a window still held elsewhere no longer refers to this controller after it
    // is gone.
    if (_window)
        _window->setWindowController(nullptr);
    QFRelease(_window);
    QFResponder::releaseObjects();
}

QFResponder* QFWindowController::getNextResponder()
{
    // The document is not retained; this returns null when no document is set.
    return _document;
}

QFWindow* QFWindowController::createWindowWithStyleMask(int32_t styleMask)
{
    // Any earlier window is detached and released before the new one is made.
    if (_window)
        _window->setWindowController(nullptr);
    QFRelease(_window);
    _window = QFNew<QFWindow>();
    _window->initWithStyleMask(styleMask);
    _window->setWindowController(this);
    return _window;
}

void QFWindowController::showWindow()
{
    if (_window)
        _window->makeKeyAndOrderFront();
}

bool QFWindowController::windowShouldClose()
{
    return true;
}

QFSize QFWindowController::windowWillResize(float width, float height)
{
    return { width, height };
}

void QFWindowController::windowDidBecomeKey()
{
    QFRootView* root = _window ? _window->getRootView() : nullptr;
    // Focus moves only when the root view itself holds it and has a default first responder; focus
    // already on a subview is left alone.
    if (root && root->getFirstResponder() == root && root->getDefaultFirstResponder())
        root->makeFirstResponder(root->getDefaultFirstResponder());
}

void QFWindowController::windowDidResignKey()
{
}

void QFWindowController::windowDidBecomeMain()
{
}

void QFWindowController::windowDidResignMain()
{
}

void QFWindowController::windowWillOrderOut()
{
}

void QFWindowController::windowDidOrderOut()
{
}

void QFWindowController::closeWindow()
{
    // Callers may hold the controller only through the document.
    QFAutorelease(QFRetain(this));
    // _window is nulled before the release, so nothing reached during the release sees a released
    // window through this controller.
    if (QFWindow* window = _window) {
        window->orderOut();
        window->setWindowController(nullptr);
        _window = nullptr;
        QFRelease(window);
    }
    // The document is told after the window is gone; the autoreleased retain above keeps this
    // controller alive through the call even if the document drops it.
    if (QFDocument* document = _document)
        document->windowControllerDidClose(this);
}
