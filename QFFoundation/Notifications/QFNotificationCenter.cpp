#include "QFFoundation/Notifications/QFNotificationCenter.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"

#include <vector>

QFNotificationCenter* QFNotificationCenter::getDefaultCenter()
{
    QFThread* thread = QFThread::getCurrentThread();
    return thread ? thread->getNotificationCenter() : nullptr;
}

QFNotificationCenter* QFNotificationCenter::getDistributedCenter()
{
    static QFNotificationCenter* const center = QFNew<QFDistributedNotificationCenter>();
    return center;
}

QFClassDescription* QFNotificationCenter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFNotificationCenter", "QFObject", &QFMakeBare<QFNotificationCenter> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFNotificationCenter::initObject()
{
    QFObject::initObject();
    _queue = QFNew<QFList>();
    _queueLock = QFNew<QFLock>();
    _observers = QFNew<QFStorage>();
    _observers->setRefersToElements(false);
    _observers->setElementSize(static_cast<int32_t>(sizeof(ObserverRecord)));
    _observersLock = QFNew<QFLock>();
}

void QFNotificationCenter::releaseObjects()
{
    if (_observers) {
        for (int32_t i = 0; i < _observers->getCount(); i++)
            static_cast<ObserverRecord*>(_observers->getElementAtIndex(i))->name->release();
    }
    QFRelease(_queue);
    QFRelease(_queueLock);
    QFRelease(_observers);
    QFRelease(_observersLock);
    QFObject::releaseObjects();
}

QFString* QFNotificationCenter::getDescription()
{
    return QFString::createWithFormat("NotificationCenter (%i notifications left)", getQueuedNotificationCount());
}

int32_t QFNotificationCenter::getQueuedNotificationCount()
{
    QFLockScope scope(_queueLock);
    return _queue->getCount();
}

bool QFNotificationCenter::_hasRegistrations()
{
    // Another thread may post here through the distributed centre while the owner registers.
    QFLockScope scope(_observersLock);
    return _observers->getCount() > 0;
}

bool QFNotificationCenter::_isPostable(QFString* name, QFObject* sender)
{
    if (!name) {
        QFLog("QFNotificationCenter: Cannot post notification with notificationName == 0");
        return false;
    }
    if (!sender) {
        QFLog("QFNotificationCenter: Cannot post notification with sender == 0");
        return false;
    }
    return true;
}

void QFNotificationCenter::postNotification(QFString* name, QFObject* sender, QFDictionary* userInfo, int32_t style, int32_t mask)
{
    if (!_isPostable(name, sender))
        return;
    if (!_hasRegistrations())
        return;

    QFObjectIsValid(sender); // logs a released sender; the delivery skips it later
    // Made and released without the pool: the distributed centre posts here from other threads.
    QFNotification* notification = QFNew<QFNotification>();
    notification->setName(name);
    notification->setSender(sender);
    notification->setUserInfo(userInfo);
    QFScopedRelease<QFNotification> keep(notification); // the queue keeps its own reference

    switch (style) {
    case QFPostWhenIdle: {
        // Coalesced notifications are let go after the lock: their last release runs the
        // sender's releaseObjects, which must not hold the queue against other threads.
        std::vector<QFNotification*> coalesced;
        {
            QFLockScope scope(_queueLock);
            if (mask & QFNotificationCoalesceByName) {
                bool bySender = (mask & QFNotificationCoalesceBySender) != 0;
                for (int32_t i = _queue->getCount() - 1; i >= 0; i--) {
                    auto* queued = static_cast<QFNotification*>(_queue->getObjectAtIndex(i));
                    if (queued->getName()->isEqual(name) && (!bySender || queued->getSender() == sender)) {
                        coalesced.push_back(QFRetain(queued));
                        _queue->removeObjectAtIndex(i);
                    }
                }
            }
            _queue->addObject(notification);
        }
        for (QFNotification* dropped : coalesced)
            dropped->release();
        break;
    }
    case QFPostASAP:
        QFLog("postNotification(..., QFPostASAP) is obsolete. Use QFNotificationCenter::getDistributedCenter()");
        break;
    case QFPostNow:
        _deliver(notification);
        break;
    default:
        break;
    }
}

void QFNotificationCenter::postNotificationWithStyle(QFString* name, QFObject* sender, QFDictionary* userInfo, int32_t style)
{
    postNotification(name, sender, userInfo, style, QFNotificationCoalesceByName | QFNotificationCoalesceBySender);
}

void QFNotificationCenter::postNotificationWithUserInfo(QFString* name, QFObject* sender, QFDictionary* userInfo)
{
    postNotification(name, sender, userInfo, QFPostWhenIdle, QFNotificationCoalesceByName | QFNotificationCoalesceBySender);
}

void QFNotificationCenter::postNotificationWhenIdle(QFString* name, QFObject* sender)
{
    postNotification(name, sender, nullptr, QFPostWhenIdle, QFNotificationCoalesceByName | QFNotificationCoalesceBySender);
}

void QFNotificationCenter::addObserver(QFObject* anObserver, QFString* notificationName, QFObject* sender)
{
    QFAssertOr(anObserver, return);
    QFAssertOr(notificationName, return);
    QFLockScope scope(_observersLock);
    // The table grows by what it is asked for; doubling keeps many registrations linear.
    const int32_t count = _observers->getCount();
    if (count == _observers->getCapacity())
        _observers->ensureCapacity(count * 2);
    ObserverRecord record { anObserver, QFRetain(notificationName), sender, _nextSerial++ };
    _observers->addElement(&record);
}

void QFNotificationCenter::removeObserver(QFObject* anObserver, QFString* name, QFObject* sender)
{
    QFAssertOr(anObserver, return);
    QFObject* observer = anObserver;
    QFLockScope scope(_observersLock);
    for (int32_t i = _observers->getCount() - 1; i >= 0; i--) {
        auto* record = static_cast<ObserverRecord*>(_observers->getElementAtIndex(i));
        if (record->observer != observer)
            continue;
        if (name && !record->name->isEqual(name))
            continue;
        if (name && sender && record->sender != sender)
            continue;
        QFString* recordName = record->name;
        _observers->removeElementAtIndex(i);
        recordName->release();
    }
}

int32_t QFNotificationCenter::_indexOfNewestOlderThan(uint64_t serial)
{
    // Serials grow with the records' order, so the records older than the given serial are a
    // prefix of the table: a binary search finds its end.
    int32_t low = 0;
    int32_t high = _observers->getCount();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (static_cast<ObserverRecord*>(_observers->getElementAtIndex(middle))->serial < serial)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

void QFNotificationCenter::_deliver(QFNotification* notification)
{
    // Records are found again by serial after each call: an observer may remove any
    // registrations, its own or others', and no record is then skipped or called twice.
    // Registrations added meanwhile are newer than the walk and are not called. Where nothing
    // was called or removed the table is as it was, and the next record is the one before.
    QFString* name = notification->getName();
    QFObject* sender = notification->getSender();
    int32_t index = _observers->getCount() - 1;
    bool senderChecked = false;
    while (index >= 0) {
        ObserverRecord record = *static_cast<ObserverRecord*>(_observers->getElementAtIndex(index));
        if (!senderChecked && !QFObjectIsValid(sender)) {
            QFLog("The sender of a notification is damaged, so we skip sending the notification.");
            return;
        }
        senderChecked = true;
        bool changed = true;
        if (!QFObjectIsValid(record.observer))
            removeObserver(record.observer, nullptr, nullptr);
        else if (record.name->isEqual(name) && (!record.sender || record.sender == sender)) {
            record.observer->handleNotification(notification);
            senderChecked = false;
        } else
            changed = false;

        index = changed ? _indexOfNewestOlderThan(record.serial) : index - 1;
    }
}

void QFNotificationCenter::applicationDidBecomeIdle()
{
    QFLog("QFNotificationCenter::applicationDidBecomeIdle() is deprecated. Use fireQueuedNotifications()");
    fireQueuedNotifications();
}

void QFNotificationCenter::fireQueuedNotifications()
{
    for (;;) {
        QFNotification* notification = nullptr;
        {
            QFLockScope scope(_queueLock);
            if (_queue->getCount() == 0)
                return;
            notification = QFRetain(static_cast<QFNotification*>(_queue->getObjectAtIndex(0)));
            _queue->removeObjectAtIndex(0);
        }
        // Let go outside the lock as well: the last release may run the sender's releaseObjects.
        QFScopedRelease<QFNotification> keep(notification);
        _deliver(notification);
    }
}

bool QFNotificationCenter::hasQueuedNotifications()
{
    return getQueuedNotificationCount() > 0;
}
