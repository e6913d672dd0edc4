#include "QFUserInterface/Controllers/QFViewController.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFUserInterface/Views/QFView.h"

QFClassDescription* QFViewController::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFViewController, _view, "QFView"),
    };
    static constexpr QFClassRecord kRecord { "QFViewController", "QFResponder", &QFMakeBare<QFViewController>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFResponder>(kRecord, this);
}

void QFViewController::releaseObjects()
{
    QFRelease(_view);
    QFResponder::releaseObjects();
}

QFView* QFViewController::getView()
{
    if (!_view)
        loadView();
    return _view;
}

void QFViewController::setView(QFView* view)
{
    QFAssign(_view, view);
}

void QFViewController::loadView()
{
    QFView* view = QFNew<QFView>();
    view->setFrame(0, 0, 64, 64);
    QFAssign(_view, view);
    QFRelease(view);
}

void QFViewController::installViewInView(QFView* superview, float x, float y, float width, float height)
{
    QFAssertOr(superview, return);
    if (!_view)
        loadView();
    QFAssertOr(_view, return);
    QFAssertOr(!_view->getSuperview(), return);
    if (x != 0 || y != 0 || width != 0 || height != 0)
        _view->setFrame(x, y, width, height);
    superview->addSubview(_view);
}

void QFViewController::uninstallView()
{
    QFAssertOr(_view, return);
    if (_view->getSuperview())
        _view->removeFromSuperview();
}
