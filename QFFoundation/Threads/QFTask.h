#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <vector>

class QFFilePath;
class QFList;
class QFPipe;

/**
 * A process. The current task stands for the running process: it keeps the termination
 * handlers (clean-up that runs when the framework ends the process, or when the last plug-in
 * instance goes) and is the way the framework ends the process. Any thread may register and
 * remove handlers.
 *
 * Other tasks start a child program, optionally with pipes for its standard streams, watch
 * whether it still runs, read its exit status and end it. The program gets its arguments as
 * given, one word each: no shell and no command line stand between, so blanks and quotes
 * reach it unchanged. A child task is used by one thread. A child still running when its task
 * is released (or runs again) goes on as its own process; once it ends it is reaped, without
 * anyone waiting for it, so no zombie stays behind: by a timer of the plug-in's service thread,
 * else of the loop of the thread that let go of it.
 *
 *     QFTask* decoder = QFNew<QFTask>();
 *     decoder->setExecutablePath(path);
 *     decoder->setArguments(QFList::createWithObjects(QFSTR("-q"), input));
 *     decoder->setStandardOutput(output);
 *     decoder->run();
 *     while (decoder->isRunning()) { ... output->readData() ...; QFThread::sleepForSeconds(0.1); }
 *     int32_t status = decoder->getExitStatus();
 */
class QFTask : public QFObject {
public:
    using TerminationHandler = void (*)(void* argument);

    static QFTask* getCurrentTask();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    void addTerminationHandler(TerminationHandler handler, void* argument);
    void removeTerminationHandler(TerminationHandler handler, void* argument);
    /** Releases the object when the handlers run. */
    void releaseObjectAtTermination(QFObject* object);
    /** Calls the handlers from the last registered to the first, once, between two drains of the current pool. */
    void runTerminationHandlers();
    /** Runs the handlers and ends the process with the task's exit status; for a child task
     *  raises "QFFunctionIsObsoleteException" first. */
    [[noreturn]] void exit();
    /**
     * The current task posts "QFTaskWillTerminateNotification" at once on the calling thread,
     * then exits. A child is ended at once; its exit status becomes -15 and it no longer runs.
     * Answers whether the system ended it (true for a child that had already ended).
     */
    bool terminate();

    void setExecutablePath(QFFilePath* path);
    /** Keeps a new list with the elements: strings, each one argument. */
    void setArguments(QFList* arguments);
    /** The child reads the pipe's read end and this process keeps the write end. */
    void setStandardInput(QFPipe* pipe);
    /** The child writes the pipe's write end and this process keeps the read end. */
    void setStandardOutput(QFPipe* pipe);
    void setStandardError(QFPipe* pipe);
    QFFilePath* getExecutablePath() { return _executablePath; }
    QFList* getArguments() { return _arguments; }

    /** Starts the child. A start that fails is logged and leaves the task not running with
     *  exit status 0. Either way the ends given to the child are closed in this process. */
    void run();
    /** Always true for the current task. For a child, whether it still runs; an ended child
     *  is reaped here and its status kept. */
    bool isRunning();
    /** An ended child's exit code, or minus the signal that ended it; otherwise the stored
     *  status (0 before the start, -15 after terminate, -1 when the child could not be waited for). */
    int32_t getExitStatus();
    /** Whether the last run started a child: a start that failed also leaves exit status 0. */
    bool hasStarted() const { return _started; }

private:
    struct Handler {
        TerminationHandler function;
        void* argument;
    };
    // Asks the system about the child, once it has ended no more.
    void _poll();
    // Forgets the child: reaped when it has ended, else handed to the reaper.
    void _letGoOfChild();

    std::mutex _handlersLock; // the current task is reached from every thread of the host
    std::vector<Handler> _terminationHandlers;
    pid_t _process = 0;       // the child's id while it is ours to wait for, else 0
    bool _running = false;
    bool _started = false;    // the last run started a child
    bool _terminated = false; // the stored status stands
    int32_t _exitStatus = 0;
    QFFilePath* _executablePath = nullptr;
    QFList* _arguments = nullptr;
    QFPipe* _standardInput = nullptr;
    QFPipe* _standardOutput = nullptr;
    QFPipe* _standardError = nullptr;
};
