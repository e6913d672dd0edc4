#include "QFUserInterface/Services/QFWindowController.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFUserInterface/Services/QFDocument.h"
#include "QFUserInterface/Windows/QFWindow.h"

QFClassDescription* QFWindowController::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFWindowController", "QFResponder", &QFMakeBare<QFWindowController> };
    static QFClassSlot slot;
    return slot.describe<QFResponder>(kRecord, this);
}

void QFWindowController::releaseObjects()
{
    if (_window)
        _window->setWindowController(nullptr);
    QFRelease(_window);
    QFResponder::releaseObjects();
}

QFResponder* QFWindowController::getNextResponder()
{
    return _document;
}

QFWindow* QFWindowController::createWindowWithStyleMask(int32_t styleMask)
{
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
