#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

/**
 * Defers releases. `autorelease` hands an object to the current thread's innermost pool, which
 * gives back that reference when it is drained past its threshold, or when the pool itself is
 * released. Pools nest per thread; every entry from outside opens one (QFAutoreleasePoolScope).
 *
 * A pool belongs to the thread that made it. The pending list is pre-sized (1024, or whatever
 * setCapacity asked for), so autoreleasing below that room does not allocate.
 */
class QFAutoreleasePool : public QFObject {
public:
    ~QFAutoreleasePool() override;

    static QFAutoreleasePool* getCurrentPool();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    /** Pools are never autoreleased: logs and answers the pool. */
    QFObject* autorelease() override;
    void releaseObjects() override;

    void addObject(QFObject* autoreleasedObject);
    /** The threshold: a drain releases once at least this many objects are pending. */
    void setNumberOfObjects(int32_t numberOfObjects);
    int32_t getNumberOfObjects();
    /** Makes room for `capacity` pending objects in advance. */
    void setCapacity(int32_t capacity);
    int32_t getPendingCount();
    /** Releases the pending objects when the threshold is reached or memory is low. */
    void drain();

private:
    void _reserve(int32_t capacity);
    void _releasePending(int32_t threshold);
    void _checkRetainCycles();

    QFObject** _pending = nullptr;
    int32_t _pendingCount = 0;
    int32_t _pendingCapacity = 0;
    int32_t _threshold = 1;
    int32_t _cursor = 0; // next pending object to release while draining
    bool _draining = false;
};

/** Opens a pool for a scope and releases it when the scope ends, also when a raise unwinds it. */
class QFAutoreleasePoolScope {
public:
    explicit QFAutoreleasePoolScope(int32_t threshold = 1);
    ~QFAutoreleasePoolScope() noexcept(false);
    QFAutoreleasePoolScope(const QFAutoreleasePoolScope&) = delete;
    QFAutoreleasePoolScope& operator=(const QFAutoreleasePoolScope&) = delete;

    QFAutoreleasePool* getPool() { return _pool; }

private:
    QFAutoreleasePool* _pool;
};
