#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFDate;
class QFPlatformRecursiveMutex;

/**
 * A recursive lock: the owner may take it again and gives it back as often. Real-time code
 * never waits on a lock another thread may hold: it uses tryLock and skips the work instead.
 * A lock whose owner thread ended while holding it is taken over with an assertion failure.
 */
class QFLock : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    virtual void lock();
    /** Takes the lock only when it is free at once or already held by the caller. */
    virtual bool tryLock();
    virtual void unlock();
    /** Not implemented: raises "QFNotImplementedException". */
    virtual bool lockBeforeDate(QFDate* date);

private:
    QFPlatformRecursiveMutex* _private = nullptr;
};

/** Takes a lock for a scope. */
class QFLockScope {
public:
    explicit QFLockScope(QFLock* lock) : _lock(lock) { _lock->lock(); }
    ~QFLockScope() { _lock->unlock(); }
    QFLockScope(const QFLockScope&) = delete;
    QFLockScope& operator=(const QFLockScope&) = delete;

private:
    QFLock* _lock;
};
