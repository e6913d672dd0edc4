#include "QFFoundation/Threads/QFTask.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cstdlib>

QFTask* QFTask::getCurrentTask()
{
    static QFTask* current = QFNew<QFTask>();
    return current;
}

QFClassDescription* QFTask::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFTask", "QFObject", &QFMakeBare<QFTask> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFTask::addTerminationHandler(TerminationHandler handler, void* argument)
{
    std::lock_guard guard(_handlersLock);
    _terminationHandlers.push_back({ handler, argument });
}

void QFTask::removeTerminationHandler(TerminationHandler handler, void* argument)
{
    std::lock_guard guard(_handlersLock);
    auto found = std::find_if(_terminationHandlers.begin(), _terminationHandlers.end(),
        [&](const Handler& h) { return h.function == handler && h.argument == argument; });
    if (found != _terminationHandlers.end())
        _terminationHandlers.erase(found);
}

static void releaseObject(void* object)
{
    if (object)
        static_cast<QFObject*>(object)->release();
}

void QFTask::releaseObjectAtTermination(QFObject* object)
{
    addTerminationHandler(&releaseObject, object);
}

static void drainCurrentPool()
{
    if (QFAutoreleasePool* pool = QFAutoreleasePool::getCurrentPool())
        pool->drain();
}

void QFTask::runTerminationHandlers()
{
    drainCurrentPool();
    // Taken away first: a handler that registers or removes handlers cannot disturb the run.
    std::vector<Handler> handlers;
    {
        std::lock_guard guard(_handlersLock);
        handlers.swap(_terminationHandlers);
    }
    for (auto h = handlers.rbegin(); h != handlers.rend(); ++h)
        h->function(h->argument);
    drainCurrentPool();
}

void QFTask::exit()
{
    if (this == getCurrentTask())
        runTerminationHandlers();
    else
        QFObsolete();
    std::exit(_exitStatus);
}

int32_t QFTask::getExitStatus()
{
    return _exitStatus;
}
