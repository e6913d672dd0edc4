#pragma once

#include "QFFoundation/Objects/QFException.h"

/**
 * The one process-wide recursive lock of the model. Several instances of the plug-in
 * run model code on different host threads (projects load on worker threads), and the lists of
 * segments and melodies to recompute, the source-wave pool, the current undo manager and the
 * remembered level frames are shared by all of them: every entry into model code off the audio
 * thread holds this lock for its whole run. Instances share source waves and the pool, so one
 * lock per instance would not do.
 *
 * The audio thread never takes it: a thread that holds it may wait for a block to end without
 * deadlocking.
 *
 * Thread: any but the audio thread. Taken again by its holder, given back as often.
 *
 *     {
 *         QFModelLockScope locked;
 *         instrument->setParameterState(chunk);
 *     }
 */
class QFModelLock {
public:
    static void lock();
    static void unlock();
    /** The calling thread holds the lock. */
    static bool isHeldByCurrentThread();
    /** Some other thread holds the lock at this instant. */
    static bool isHeldByAnotherThread();
};

/** Holds the model lock for a scope. */
class QFModelLockScope {
public:
    QFModelLockScope() { QFModelLock::lock(); }
    ~QFModelLockScope() { QFModelLock::unlock(); }
    QFModelLockScope(const QFModelLockScope&) = delete;
    QFModelLockScope& operator=(const QFModelLockScope&) = delete;
};

/** Where process-wide model state changes: debug builds raise "QFAssertionException" when
 *  another thread is inside model code under the lock while this one is not. Code that runs
 *  on one thread only (a tool, a test) needs no lock. */
#ifndef NDEBUG
#define QFModelLockAssertForChange() QFAssert(!QFModelLock::isHeldByAnotherThread() || QFModelLock::isHeldByCurrentThread())
#else
#define QFModelLockAssertForChange() ((void)0)
#endif
