#include "QFFoundation/Threads/QFTask.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFPipe.h"
#include "QFFoundation/Threads/QFTimer.h"
#include "Platform/System/QFPlatformProcess.h"
#include "Platform/Threads/QFPlatformServiceThread.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Children that still ran when their task let go of them belong to the platform's reaper. A
// repeating timer reaps them once they end, and goes when none is left: in a plug-in on the
// service thread (the host turns no loop of ours), elsewhere on the loop of the thread that let
// go of the child. Reaping waits for these children alone, so a host's children stay its own.
constexpr double kReaperInterval = 0.25;

std::mutex gReaperLock;             // guards the two below
QFTimer* gReaperTimer = nullptr;    // scheduled while adopted children may still run
bool gReaperOnServiceThread = false;

void reapAdoptedChildren(QFObject*)
{
    std::lock_guard guard(gReaperLock);
    if (QFPlatformProcessReapAdopted() > 0 || !gReaperTimer)
        return;
    gReaperTimer->invalidate();
    QFRelease(gReaperTimer);
}

// Runs on the thread whose loop is to fire the timer; the service thread's is preferred, since it
// turns for as long as the plug-in lives.
void scheduleReaper(void*)
{
    const bool onServiceThread = QFPlatformServiceThreadIsCurrent();
    std::lock_guard guard(gReaperLock);
    if (gReaperTimer && gReaperTimer->isScheduled() && (gReaperOnServiceThread || !onServiceThread))
        return;
    if (gReaperTimer) {
        gReaperTimer->invalidate();
        QFRelease(gReaperTimer);
    }
    gReaperTimer = QFNew<QFTimer>();
    gReaperTimer->initWithFunction(&reapAdoptedChildren, nullptr, kReaperInterval, true);
    gReaperOnServiceThread = onServiceThread;
}

void handOverChild(pid_t child)
{
    QFPlatformProcessAdopt(child);
    // Posted, not performed: the caller may hold a lock that the service thread's turn waits for.
    if (!QFPlatformServiceThreadPost(&scheduleReaper, nullptr))
        scheduleReaper(nullptr);
}

} // namespace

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

void QFTask::initObject()
{
    QFObject::initObject();
    _arguments = QFNew<QFList>();
}

void QFTask::releaseObjects()
{
    _letGoOfChild();
    QFRelease(_arguments);
    QFRelease(_executablePath);
    QFRelease(_standardInput);
    QFRelease(_standardOutput);
    QFRelease(_standardError);
    {
        std::lock_guard guard(_handlersLock);
        _terminationHandlers.clear();
    }
    QFObject::releaseObjects();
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

bool QFTask::terminate()
{
    if (this == getCurrentTask()) {
        QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("QFTaskWillTerminateNotification"), this,
                                                                           nullptr, QFPostNow);
        exit();
    }
    bool ended = true;
    if (_process > 0) {
        int error = 0;
        ended = QFPlatformProcessKill(_process, &error);
        if (!ended)
            QFLog("QFTask::terminate failed (LastError %d)", error);
        _process = 0; // reaped, or beyond waiting for: the id may belong to another process now
    } else {
        ended = _started; // ended before; a child never started has nothing to end
    }
    _exitStatus = -15;
    _running = false;
    _terminated = true;
    return ended;
}

void QFTask::setExecutablePath(QFFilePath* path)
{
    QFAssign(_executablePath, path);
}

void QFTask::setArguments(QFList* arguments)
{
    QFAutorelease(_arguments);
    _arguments = arguments ? QFRetain(QFList::createWithList(arguments)) : QFNew<QFList>();
}

void QFTask::setStandardInput(QFPipe* pipe)
{
    QFAssign(_standardInput, pipe);
}

void QFTask::setStandardOutput(QFPipe* pipe)
{
    QFAssign(_standardOutput, pipe);
}

void QFTask::setStandardError(QFPipe* pipe)
{
    QFAssign(_standardError, pipe);
}

// An argument's text: a string as it is, anything else as its description.
static QFString* argumentText(QFObject* element)
{
    if (auto* string = dynamic_cast<QFString*>(element))
        return string;
    return element ? element->getDescription() : nullptr;
}

void QFTask::run()
{
    QFAssertOr(_executablePath != nullptr, return);
    _letGoOfChild();
    _running = true;
    _started = false;
    _terminated = false;
    _exitStatus = 0;
    _process = 0;

    std::string path;
    bool usable = _executablePath->getPosixPath() && QFGetSystemName(_executablePath->getPosixPath(), &path);
    std::vector<std::string> arguments;
    std::string commandLine = "\"" + path + "\"";
    for (int32_t i = 0; i < _arguments->getCount(); i++) {
        QFString* text = argumentText(_arguments->getObjectAtIndex(i));
        std::string argument;
        // A text holding a 0 character cannot be passed; the start is refused and logged.
        usable = usable && text && QFGetSystemName(text, &argument);
        commandLine += " ";
        commandLine += text ? text->getCString() : "";
        arguments.push_back(std::move(argument));
    }

    QFPlatformChildStreams streams;
    streams.input = _standardInput ? _standardInput->getReadDescriptor() : -1;
    streams.output = _standardOutput ? _standardOutput->getWriteDescriptor() : -1;
    streams.error = _standardError ? _standardError->getWriteDescriptor() : -1;
    int error = EINVAL;
    pid_t child = usable ? QFPlatformProcessSpawn(path, arguments, streams, &error) : -1;
    if (child > 0) {
        _process = child;
        _started = true;
    } else {
        _running = false;
        QFLog("QFTask::run failed for (LastError %d) '%s'", error, commandLine.c_str());
    }

    // The child holds its own copies now; with ours open, a reader would never see end of file.
    if (_standardInput)
        _standardInput->closeReadEnd();
    if (_standardOutput)
        _standardOutput->closeWriteEnd();
    if (_standardError)
        _standardError->closeWriteEnd();
}

void QFTask::_letGoOfChild()
{
    // An ended child is reaped here; one that still runs goes on as its own process, and the
    // reaper reaps it once it ends.
    if (_process > 0 && !_terminated)
        _poll();
    if (_process > 0 && !_terminated)
        handOverChild(_process);
    _process = 0;
    // Also a chance for children let go of earlier, should their reaper's thread have ended.
    QFPlatformProcessReapAdopted();
}

void QFTask::_poll()
{
    if (_process <= 0)
        return;
    int32_t status = 0;
    int error = 0;
    switch (QFPlatformProcessPoll(_process, &status, &error)) {
    case QFPlatformProcessState::running:
        _running = true;
        return;
    case QFPlatformProcessState::ended:
        _exitStatus = status;
        break;
    case QFPlatformProcessState::failed:
        // Someone else reaped it (a host that ignores child signals): it has ended, status unknown.
        _exitStatus = -1;
        break;
    }
    _running = false;
    _process = 0;
}

bool QFTask::isRunning()
{
    if (this == getCurrentTask())
        return true;
    QFAssertOr(_started, return false);
    _poll();
    return _running;
}

int32_t QFTask::getExitStatus()
{
    if (this != getCurrentTask() && _process > 0)
        _poll();
    return _exitStatus;
}
