#pragma once

#include "Platform/IPC/QFPlatformSharedName.h"

#include <cstdint>

// Whether the process that serves a name is alive. The server holds a lock on a shared
// object of the name for as long as it serves; the system lets go of the lock when the
// process ends, however it ends, so a crashed server never looks alive. Each holder writes a
// stamp of its own into the object, so a watcher tells the holder it found from a later one
// that took the name over.

/**
 * The lock a serving process holds. One holder per name: a second acquire, from this or any
 * other process of the user, is refused while the first holds it. One thread at a time.
 */
class QFPlatformLivenessLock {
public:
    QFPlatformLivenessLock() = default;
    /** Releases. */
    ~QFPlatformLivenessLock();
    QFPlatformLivenessLock(const QFPlatformLivenessLock&) = delete;
    QFPlatformLivenessLock& operator=(const QFPlatformLivenessLock&) = delete;

    /** False with errno EBUSY when a live holder has the name, or with the system's error. */
    bool acquire(const QFPlatformSharedName& name);
    /** Removes the name, then lets go; nothing when not held. */
    void release();
    bool isHeld() const { return _descriptor != -1; }

private:
    int _descriptor = -1;
    QFPlatformSharedName _name;
};

/**
 * Watches the holder of a name found at attach. Cheap enough for every audio block once
 * attached: one query of the lock and one read of the stamp, no allocation.
 */
class QFPlatformLivenessProbe {
public:
    QFPlatformLivenessProbe() = default;
    ~QFPlatformLivenessProbe();
    QFPlatformLivenessProbe(const QFPlatformLivenessProbe&) = delete;
    QFPlatformLivenessProbe& operator=(const QFPlatformLivenessProbe&) = delete;

    /** Finds the name's current holder; false (nothing attached) when no live process holds it. */
    bool attach(const QFPlatformSharedName& name);
    void detach();
    bool isAttached() const { return _descriptor != -1; }
    /** Whether the holder found at attach holds the name still: false once it let go or ended,
     *  and when another holder has taken the name over since. */
    bool isHolderAlive();

    /** Whether a live process holds the name now. */
    static bool isHeld(const QFPlatformSharedName& name);

private:
    int _descriptor = -1;
    uint64_t _stamp = 0;
};
