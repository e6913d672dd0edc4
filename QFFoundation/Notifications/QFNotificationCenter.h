#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFDictionary;
class QFList;
class QFLock;
class QFNotification;
class QFStorage;
class QFString;

/** How a notification is posted. */
enum QFPostingStyle : int32_t {
    /** Queued and delivered at the centre's next fireQueuedNotifications. */
    QFPostWhenIdle = 1,
    /** Obsolete: logs and posts nothing. */
    QFPostASAP = 2,
    /** Delivered at once, on the calling thread. */
    QFPostNow = 3,
};

/** Bits of the coalescing mask of QFPostWhenIdle; the sender bit only narrows the name bit. */
enum QFNotificationCoalescing : int32_t {
    QFNotificationCoalesceByName = 1,
    QFNotificationCoalesceBySender = 2,
};

/**
 * A thread's notification centre: observers register for a name (and optionally a sender) and
 * get handleNotification for every matching notification, from the newest registration to the
 * oldest. Observers are not retained: an observer removes its registrations before it goes.
 * Notifications posted when idle wait in a queue, oldest first, until the thread fires it.
 *
 * Every thread has its own centre (getDefaultCenter), kept by its QFThread; the thread posts into
 * and fires only that one. Other threads reach it only through the distributed centre, which
 * queues into it under the queue lock. Observers are called with no lock held, so they may post,
 * register, remove registrations or fire the queue. A null observer or name raises
 * "QFAssertionException".
 */
class QFNotificationCenter : public QFObject {
public:
    /** The calling thread's centre, made on first use; null only where the thread has no record. */
    static QFNotificationCenter* getDefaultCenter();
    /** The one process-wide distributed centre, made on first use and never released. */
    static QFNotificationCenter* getDistributedCenter();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** "NotificationCenter (<n> notifications left)" */
    QFString* getDescription() override;

    /** Does nothing, not even queue, while the centre has no registration. */
    virtual void postNotification(QFString* name, QFObject* sender, QFDictionary* userInfo, int32_t style, int32_t mask);
    virtual void postNotificationWithStyle(QFString* name, QFObject* sender, QFDictionary* userInfo, int32_t style);
    virtual void postNotificationWithUserInfo(QFString* name, QFObject* sender, QFDictionary* userInfo);
    virtual void postNotificationWhenIdle(QFString* name, QFObject* sender);
    /** A null sender filter matches every sender; adding a registration twice calls it twice. */
    virtual void addObserver(QFObject* observer, QFString* name, QFObject* sender);
    /** Without a name every registration of the observer goes; the sender narrows only together
     *  with a name. */
    virtual void removeObserver(QFObject* observer, QFString* name, QFObject* sender);
    /** Deprecated: logs and fires the queue. */
    virtual void applicationDidBecomeIdle();
    /** Delivers the queue, including what observers queue meanwhile. */
    virtual void fireQueuedNotifications();
    virtual bool hasQueuedNotifications();

    int32_t getQueuedNotificationCount();

protected:
    /** False, with a log line, for a null name or sender. */
    static bool _isPostable(QFString* name, QFObject* sender);

private:
    struct ObserverRecord {
        QFObject* observer; // not retained
        QFString* name; // retained
        QFObject* sender; // not retained; null for any sender
        uint64_t serial; // increases with every registration, so a delivery finds its place again
    };

    bool _hasRegistrations();
    /** The index of the newest record registered before the given serial; -1 when there is none. */
    int32_t _indexOfNewestOlderThan(uint64_t serial);
    void _deliver(QFNotification* notification);

    QFList* _queue = nullptr;
    QFLock* _queueLock = nullptr;
    QFStorage* _observers = nullptr; // ObserverRecord, oldest first
    QFLock* _observersLock = nullptr;
    uint64_t _nextSerial = 0;
};
