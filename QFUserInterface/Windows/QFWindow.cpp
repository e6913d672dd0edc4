#include "QFUserInterface/Windows/QFWindow.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Services/QFWindowController.h"

QFList* QFWindow::getOpenWindows()
{
    static QFList* const openWindows = QFNew<QFList>();
    return openWindows;
}

QFClassDescription* QFWindow::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFWindow", "QFResponder", &QFMakeBare<QFWindow> };
    static QFClassSlot slot;
    return slot.describe<QFResponder>(kRecord, this);
}

void QFWindow::initObject()
{
    QFResponder::initObject();
    _title = QFRetain(QFString::getEmptyString());
}

void QFWindow::releaseObjects()
{
    QFRelease(_title);
    QFResponder::releaseObjects();
}

QFResponder* QFWindow::getNextResponder()
{
    return _windowController;
}

void QFWindow::initWithStyleMask(int32_t styleMask)
{
    if (styleMask & (QFPopUpWindowMask | QFNeverKeyWindowMask))
        styleMask |= QFFloatingWindowMask;
    _styleMask = styleMask;
}

bool QFWindow::isKeyWindow()
{
    QFApplication* application = QFApplication::getApplication();
    QFAssertOr(application, return false);
    return application->getKeyWindow() == this;
}

bool QFWindow::isMainWindow()
{
    QFApplication* application = QFApplication::getApplication();
    QFAssertOr(application, return false);
    return application->getMainWindow() == this;
}

void QFWindow::becomeKeyWindow()
{
    _post("QFWindowDidBecomeKeyNotification");
}

void QFWindow::resignKeyWindow()
{
    _post("QFWindowDidResignKeyNotification");
}

void QFWindow::becomeMainWindow()
{
    _post("QFWindowDidBecomeMainNotification");
}

void QFWindow::resignMainWindow()
{
    _post("QFWindowDidResignMainNotification");
}

void QFWindow::makeKeyAndOrderFront()
{
    QFList* openWindows = getOpenWindows();
    QFAssertOr(openWindows, return);
    if (!openWindows->containsObjectIdenticalTo(this))
        openWindows->addObject(this);
    if (!(_styleMask & QFNeverKeyWindowMask)) {
        if (QFApplication* application = QFApplication::getApplication())
            application->setKeyWindow(this);
    }
    _post("QFWindowDidBecomeKeyNotification");
}

void QFWindow::orderOut()
{
    QFApplication* application = QFApplication::getApplication();
    QFAssertOr(application != 0, return);
    // The caller may hold the last reference through the list.
    QFAutorelease(QFRetain(this));
    QFList* openWindows = getOpenWindows();
    const int32_t index = openWindows->getIndexOfObjectIdenticalTo(this);
    if (index >= 0)
        openWindows->removeObjectAtIndex(index);
    application->windowDidClose(this);
    _post("QFWindowDidCloseNotification");
}

void QFWindow::setTitle(QFString* title)
{
    if (title == _title || (title && _title && title->isEqual(_title)))
        return;
    QFAssign(_title, title);
}

void QFWindow::setContentSize(float width, float height)
{
    QFAssertOr(width > 0, return);
    QFAssertOr(height > 0, return);
    _contentSize = { width, height };
}

QFRect QFWindow::getFrame() const
{
    return { _contentOrigin.x, _contentOrigin.y, _contentSize.width, _contentSize.height };
}

void QFWindow::setContentRect(float x, float y, float width, float height)
{
    setContentSize(width, height);
    setFrameOrigin(x, y);
}

void QFWindow::editContentSize(QFSize size)
{
    willSetValueForKey(QFValue::createWithSize(size.width, size.height), QFSTR("contentSize"));
    setContentSize(size.width, size.height);
}

void QFWindow::setFrameOrigin(float x, float y)
{
    _contentOrigin = { x, y };
}

void QFWindow::displayIfNeeded()
{
}

void QFWindow::_post(const char* name)
{
    QFNotificationCenter::getDefaultCenter()->postNotification(QFString::createStaticWithConstCString(name), this, nullptr, QFPostWhenIdle,
        QFNotificationCoalesceByName | QFNotificationCoalesceBySender);
}
