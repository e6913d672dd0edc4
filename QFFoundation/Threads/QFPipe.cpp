/*
 * Reads an anonymous pipe either by blocking reads on demand or through a detached reader thread
 * that appends to a shared Reader record. The pipe and the thread share the Reader, which starts
 * with two references; drop frees it, with its read descriptor, lock and buffer, when the count
 * reaches zero. releaseObjects clears the owner under the gate, wakes the blocked read and drops
 * the pipe's reference, so the thread ends on its own and never reaches a freed pipe. readData
 * takes the filled buffer under the lock and puts a fresh one in its place.
 */
#include "QFFoundation/Threads/QFPipe.h"

#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFData.h"

#include <atomic>
#include <mutex>

namespace {
// Bytes per read, for both the reader thread and each blocking readData call; it also sizes their
// stack buffers.
constexpr int32_t kReadSize = 256;
}

// What the reader thread shares with its pipe; the last of the two to let go frees it.
struct QFPipe::Reader {
    std::atomic<int32_t> references { 2 };
    int descriptor = -1; // the read end, the thread's alone
    QFPlatformWakeableReader reader;
    QFLock* lock = QFNew<QFLock>();
    QFData* received = QFNew<QFData>();
    bool notify = false;
    // The pipe, until its releaseObjects takes it away under the gate.
    std::mutex gate;
    QFPipe* owner = nullptr;

    void drop()
    {
        // fetch_sub answers the old count, so only the side that takes it from 1 to 0 frees the
        // record. acq_rel makes the other side's writes visible before that happens.
        if (references.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        QFPlatformDescriptorClose(&descriptor);
        QFRelease(lock);
        QFRelease(received);
        delete this;
    }

    void announce()
    {
        QFPipe* pipe = nullptr;
        {
            std::lock_guard guard(gate);
            // A pipe whose last release has begun waits at the gate and must not be revived.
            if (owner && owner->retainUnlessReleasing())
                pipe = owner;
        }
        if (!pipe)
            return;
        {
            QFAutoreleasePoolScope pool;
            QFNotificationCenter::getDistributedCenter()->postNotificationWhenIdle(QFSTR("QFPipeReceivedDataNotification"), pipe);
        }
        pipe->release();
    }
};

QFPipe::QFPipe()
{
    int error = 0;
    if (!QFPlatformPipeCreate(&_ends, &error))
        QFLog("QFPipe: cannot make a pipe (LastError %d)", error);
}

QFClassDescription* QFPipe::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPipe", "QFObject", &QFMakeBare<QFPipe> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFPipe::readerMain(void* argument)
{
    auto* shared = static_cast<Reader*>(argument);
    uint8_t buffer[kReadSize];
    for (;;) {
        int error = 0;
        int32_t count = shared->reader.read(shared->descriptor, buffer, kReadSize, &error);
        if (count <= 0)
            break; // end of file, a failed read, or the pipe went
        {
            QFLockScope scope(shared->lock);
            shared->received->appendBytes(buffer, count);
        }
        if (shared->notify)
            shared->announce();
    }
    shared->drop();
}

QFThread* QFPipe::startReaderThread(bool notify)
{
    QFAssertOr(_shared == nullptr, return nullptr);
    QFAssertOr(_ends.read >= 0, return nullptr);
    auto* shared = new Reader;
    if (!shared->reader.isReady()) {
        QFLog("QFPipe::startReaderThread: no wake-up descriptor");
        // No thread holds the record yet, so the count is set to 1 and this single drop frees it.
        shared->references = 1;
        shared->drop();
        return nullptr;
    }
    shared->notify = notify;
    shared->owner = this;
    shared->descriptor = _ends.read;
    // The thread now owns the read end; -1 here keeps closeReadEnd from closing it a second time.
    _ends.read = -1;
    _shared = shared;
    _reader = QFThread::detachNewThread(&QFPipe::readerMain, shared);
    if (!_reader) {
        // The thread did not start, so the read end goes back to the pipe and direct readData
        // keeps working.
        _ends.read = shared->descriptor;
        shared->descriptor = -1;
        _shared = nullptr;
        shared->references = 1;
        shared->drop();
    }
    return _reader;
}

QFData* QFPipe::readData()
{
    if (_shared) {
        QFLockScope scope(_shared->lock);
        if (_shared->received->getLength() == 0)
            return nullptr;
        // The caller gets the filled buffer, autoreleased, and the reader appends to a new one, so
        // each byte is answered once.
        QFData* answer = QFAutorelease(_shared->received);
        _shared->received = QFNew<QFData>();
        return answer;
    }
    QFAssertOr(_ends.read >= 0, return nullptr);
    uint8_t buffer[kReadSize];
    int error = 0;
    int32_t count = QFPlatformPipeRead(_ends.read, buffer, kReadSize, &error);
    if (count < 0)
        QFLog("QFPipe::readData failed! (LastError %d)", error);
    return count > 0 ? QFData::createWithBytes(buffer, count) : nullptr;
}

void QFPipe::closeReadEnd()
{
    QFPlatformDescriptorClose(&_ends.read);
}

void QFPipe::closeWriteEnd()
{
    QFPlatformDescriptorClose(&_ends.write);
}

void QFPipe::releaseObjects()
{
    if (_shared) {
        {
            std::lock_guard guard(_shared->gate);
            _shared->owner = nullptr;
        }
        // Wakes a reader blocked in read so that it gets a count of zero or less, leaves its loop
        // and drops its reference.
        _shared->reader.wake();
        _shared->drop();
        _shared = nullptr;
    }
    QFRelease(_reader);
    closeReadEnd();
    closeWriteEnd();
    QFObject::releaseObjects();
}
