#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>
#include <mutex>
#include <vector>

/**
 * A process. The current task stands for the running process: it keeps the termination
 * handlers (clean-up that runs when the framework ends the process, or when the last plug-in
 * instance goes) and is the way the framework ends the process. Any thread may register and
 * remove handlers.
 */
class QFTask : public QFObject {
public:
    using TerminationHandler = void (*)(void* argument);

    static QFTask* getCurrentTask();

    QFClassDescription* getClassDescription() override;

    void addTerminationHandler(TerminationHandler handler, void* argument);
    void removeTerminationHandler(TerminationHandler handler, void* argument);
    /** Releases the object when the handlers run. */
    void releaseObjectAtTermination(QFObject* object);
    /** Calls the handlers from the last registered to the first, once, between two drains of the current pool. */
    void runTerminationHandlers();
    /** Runs the handlers and ends the process with the task's exit status. */
    [[noreturn]] void exit();
    int32_t getExitStatus();

private:
    struct Handler {
        TerminationHandler function;
        void* argument;
    };

    std::mutex _handlersLock; // the current task is reached from every thread of the host
    std::vector<Handler> _terminationHandlers;
    int32_t _exitStatus = 0;
};
