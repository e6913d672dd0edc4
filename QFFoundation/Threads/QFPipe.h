#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include "Platform/System/QFPlatformProcess.h"

class QFData;
class QFThread;

/**
 * An anonymous pipe whose ends a child task inherits as its standard streams. It reads on
 * demand, or collects what arrives on a reader thread of its own, which can announce each
 * arrival with "QFPipeReceivedDataNotification" (sender: the pipe) through the distributed
 * centre, to every thread's observers.
 *
 * The reader thread ends when the writer closes its end, when a read fails, or when the pipe
 * is released: it is woken, never killed, so it cannot die holding a lock. Its buffer and lock
 * live until both the pipe and the thread have let go of them.
 *
 *     QFPipe* output = QFNew<QFPipe>();
 *     task->setStandardOutput(output);
 *     task->run();
 *     while (task->isRunning()) { QFData* bytes = output->readData(); ... }
 */
class QFPipe : public QFObject {
public:
    QFPipe();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Starts collecting on a reader thread (at most one per pipe); the record stays the pipe's.
     *  Null, logged, when the thread cannot start. */
    QFThread* startReaderThread(bool notify);
    /**
     * With a reader thread: what arrived since the last call, each byte once, or null when
     * nothing did. Without: one blocking read of up to 256 bytes; null at end of file (the
     * writer closed its end) and, logged, when the read fails.
     */
    QFData* readData();

    /** The ends this process holds; -1 once given away or closed, or when making the pipe failed. */
    int getReadDescriptor() const { return _ends.read; }
    int getWriteDescriptor() const { return _ends.write; }
    void closeReadEnd();
    void closeWriteEnd();

private:
    struct Reader;
    static void readerMain(void* argument);

    QFPlatformPipeEnds _ends;
    QFThread* _reader = nullptr;
    Reader* _shared = nullptr;
};
