/*
 * Fans each idle-style post out to every thread's existing centre and then wakes the main thread
 * through a process-wide hook, while observer registrations pass to the default centre. The hook
 * sits in an atomic, so any thread may set or read it. postNotification is the single posting
 * path: the convenience posts call it with both coalescing flags, and it refuses QFPostNow and
 * unpostable posts before taking the thread-map lock.
 */
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Threads/QFThread.h"

#include <atomic>

namespace {

// Atomic because the hook can be installed on one thread while posts on others read it.
std::atomic<QFMainThreadWakeUpHook> gWakeUpHook { nullptr };

/** Unlocks the thread map also when a post raises. */
class ThreadMapScope {
public:
    ThreadMapScope() { QFThreadMapLock(); }
    ~ThreadMapScope() { QFThreadMapUnlock(); }
    ThreadMapScope(const ThreadMapScope&) = delete;
    ThreadMapScope& operator=(const ThreadMapScope&) = delete;
};

} // namespace

void QFSetMainThreadWakeUpHook(QFMainThreadWakeUpHook hook)
{
    gWakeUpHook.store(hook);
}

QFMainThreadWakeUpHook QFGetMainThreadWakeUpHook()
{
    return gWakeUpHook.load();
}

QFClassDescription* QFDistributedNotificationCenter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFDistributedNotificationCenter", "QFNotificationCenter",
        &QFMakeBare<QFDistributedNotificationCenter> };
    static QFClassSlot slot;
    return slot.describe<QFNotificationCenter>(kRecord, this);
}

void QFDistributedNotificationCenter::postNotification(QFString* name, QFObject* sender, QFDictionary* userInfo, int32_t style, int32_t mask)
{
    // A post of this style returns before reaching any centre, so nothing is queued anywhere.
    if (style == QFPostNow) {
        QFLog("QFDistributedNotificationCenter::postNotification(..., QFPostNow) is not supported. Use QFPostWhenIdle.");
        return;
    }
    // Checked once here: every centre would log it again, and the main thread need not wake.
    if (!_isPostable(name, sender))
        return;
    {
        // The lock is held for the whole loop and released when this block ends, so the wake-up
        // hook below runs unlocked.
        ThreadMapScope scope;
        int32_t count = QFThreadMapGetCount();
        for (int32_t i = 0; i < count; i++) {
            QFThread* thread = QFThreadMapGetThreadAtIndex(i);
            // A null entry or a thread without a centre is skipped.
            QFNotificationCenter* center = thread ? thread->getExistingNotificationCenter() : nullptr;
            if (center)
                center->postNotification(name, sender, userInfo, style, mask);
        }
    }

    QFThread* current = QFThread::getCurrentThread();
    // A post made on the main thread needs no wake-up; with no current thread object, the hook is
    // still called.
    if (current && current->isMainThread())
        return;
    // The hook is loaded once, so the null check and the call see the same value even if it
    // changes meanwhile.
    if (QFMainThreadWakeUpHook hook = gWakeUpHook.load())
        hook(kQFNotificationWakeUpMessage, kQFNotificationWakeUpFirstParameter, 0);
    else
        QFLog("Cannot create notification event.");
}

void QFDistributedNotificationCenter::postNotificationWithStyle(QFString* name, QFObject* sender, QFDictionary* userInfo, int32_t style)
{
    // The convenience posts coalesce by both name and sender; the two below also fix the style to
    // QFPostWhenIdle.
    postNotification(name, sender, userInfo, style, QFNotificationCoalesceByName | QFNotificationCoalesceBySender);
}

void QFDistributedNotificationCenter::postNotificationWithUserInfo(QFString* name, QFObject* sender, QFDictionary* userInfo)
{
    postNotification(name, sender, userInfo, QFPostWhenIdle, QFNotificationCoalesceByName | QFNotificationCoalesceBySender);
}

void QFDistributedNotificationCenter::postNotificationWhenIdle(QFString* name, QFObject* sender)
{
    postNotification(name, sender, nullptr, QFPostWhenIdle, QFNotificationCoalesceByName | QFNotificationCoalesceBySender);
}

void QFDistributedNotificationCenter::addObserver(QFObject* observer, QFString* name, QFObject* sender)
{
    // This centre keeps no registrations of its own; they go to the default centre, and a null
    // default centre registers nothing.
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    QFAssertOr(center, return);
    center->addObserver(observer, name, sender);
}

void QFDistributedNotificationCenter::removeObserver(QFObject* observer, QFString* name, QFObject* sender)
{
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    QFAssertOr(center, return);
    center->removeObserver(observer, name, sender);
}
