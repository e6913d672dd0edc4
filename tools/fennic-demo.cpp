// Shows what the framework does so far: objects, strings, exceptions and threads.

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"

#include <atomic>

static std::atomic<int32_t> gWorkerSum { 0 };

static void worker(void* argument)
{
    int32_t n = *static_cast<int32_t*>(argument);
    for (int32_t i = 1; i <= n; i++)
        gWorkerSum += i;
    QFLog("%s", QFString::createWithFormat("worker on thread %u summed 1..%d", QFThread::getCurrentThread()->getThreadID(), n)->getCString());
}

int main()
{
    QFAutoreleasePoolScope pool;
    QFThread::getCurrentThread()->setMainThread(true);

    QFString* greeting = QFString::createWithFormat("Fennic: %@ and %@ are registered classes", QFSTR("QFString"),
        QFString::createWithCString("QFThread"));
    QFLog("%s", greeting->getCString());

    QFLock* lock = QFNew<QFLock>();
    QFLog("%s", QFString::createWithFormat("a lock describes itself as %@", lock)->getCString());
    QFLog("is QFLock a kind of QFObject? %s", lock->isKindOfClassWithName(QFSTR("QFObject")) ? "YES" : "NO");
    lock->release();

    QFGuard([] { QFExceptionRaise(QFSTR("QFFileException"), "Cannot open %@.", QFSTR("/no/such/file")); },
        [](QFException* e) { QFLog("caught %s: %s", e->getName()->getCString(), e->getReason()->getCString()); });

    int32_t n = 100;
    QFThread* thread = QFThread::detachNewThread(&worker, &n);
    while (thread && thread->isRunning())
        QFThread::sleepForSeconds(0.001);
    QFLog("the worker's sum is %d", gWorkerSum.load());
    QFRelease(thread);
    return 0;
}
