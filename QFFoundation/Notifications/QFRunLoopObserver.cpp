#include "QFFoundation/Notifications/QFRunLoopObserver.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

#include <atomic>

namespace {

// Installed once at launch, possibly before the loop's thread reads them.
std::atomic<QFRunLoopObserverHook> addHook { nullptr };
std::atomic<QFRunLoopObserverHook> removeHook { nullptr };

} // namespace

void QFRunLoopObserverDelegate::runLoopObserverDidFire(QFRunLoopObserver*, int32_t)
{
}

void QFRunLoopObserverSetHooks(QFRunLoopObserverHook add, QFRunLoopObserverHook remove)
{
    addHook.store(add, std::memory_order_release);
    removeHook.store(remove, std::memory_order_release);
}

QFClassDescription* QFRunLoopObserver::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFRunLoopObserver", "QFObject", &QFMakeBare<QFRunLoopObserver> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFRunLoopObserver::releaseObjects()
{
    QFRelease(_userInfo);
    _delegate = nullptr;
    QFRelease(_delegateObject);
    QFObject::releaseObjects();
}

void QFRunLoopObserver::setActivities(int32_t activity)
{
    // The application's lists are found by this number, so it stays put while registered.
    QFAssertOr(!isRegistered(), return);
    QFAssertOr(activity >= 0 && activity < kQFRunLoopActivityCount, return);
    _activity = activity;
}

void QFRunLoopObserver::setCallback(QFRunLoopObserverCallback callback)
{
    _callback = callback;
}

void QFRunLoopObserver::setDelegate(QFRunLoopObserverDelegate* delegate)
{
    QFObject* object = dynamic_cast<QFObject*>(delegate);
    QFAssertOr(delegate == nullptr || object != nullptr, return);
    _delegate = delegate;
    QFAssign(_delegateObject, object);
}

QFDictionary* QFRunLoopObserver::getUserInfo()
{
    if (!_userInfo)
        _userInfo = QFNew<QFDictionary>();
    return _userInfo;
}

bool QFRunLoopObserver::addToRunLoop()
{
    QFRunLoopObserverHook hook = addHook.load(std::memory_order_acquire);
    if (!hook)
        return false;
    // A second registration would leave a stale entry behind after one removal.
    if (_registered)
        return true;
    hook(this);
    _registered = true;
    return true;
}

void QFRunLoopObserver::removeFromRunLoop()
{
    QFRunLoopObserverHook hook = removeHook.load(std::memory_order_acquire);
    if (!hook)
        return;
    _registered = false;
    hook(this);
}

void QFRunLoopObserver::fire(int32_t activity)
{
    // The delegate or the callback may drop the observer or the delegate while being called.
    QFScopedRelease<QFRunLoopObserver> keepSelf(QFRetain(this));
    if (_delegate) {
        QFRunLoopObserverDelegate* delegate = _delegate;
        QFScopedRelease<QFObject> keepDelegate(QFRetain(_delegateObject));
        delegate->runLoopObserverDidFire(this, activity);
    }
    if (_callback)
        _callback(this, activity);
}
