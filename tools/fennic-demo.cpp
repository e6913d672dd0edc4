// Shows what the framework does so far: objects, strings, exceptions, threads, and an edit that
// becomes an undo step in one pass of the event loop.

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFEditingContext.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <atomic>

// Written only by the worker thread and read by main after that thread has stopped running; being
// atomic, the read at the end needs no lock.
static std::atomic<int32_t> gWorkerSum { 0 };

// A phrase of a soundbank, as a document edits it.
class QFDemoPhrase : public QFObject {
public:
    // The member table, record and slot are function-local statics, so they are set up once and
    // each later call returns the same description from the slot.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFDemoPhrase, _title, '@'),
            QF_ATTRIBUTE(QFDemoPhrase, _tempo, 'i'),
        };
        static constexpr QFClassRecord kRecord { "QFDemoPhrase", "QFObject", &QFMakeBare<QFDemoPhrase>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Balances the QFRetain on the title made when the phrase is filled in, then lets the base
    // class release its own objects.
    void releaseObjects() override
    {
        QFRelease(_title);
        QFObject::releaseObjects();
    }

    QFString* _title = nullptr;
    int32_t _tempo = 120;
};

// Hears once per pass of the event loop which objects changed.
class QFDemoChangesListener : public QFObject {
public:
    void handleNotification(QFNotification* notification) override
    {
        // The notification may carry no "objects" entry, so a null list is logged as zero changes
        // rather than dereferenced.
        auto* objects = static_cast<QFList*>(notification->getUserInfo()->getObjectForKey(QFSTR("objects")));
        QFLog("this pass changed %d object(s)", objects ? objects->getCount() : 0);
    }
};

// Setup order matters: the undo manager is made current and the listener is registered only for
// this context's notifications before any edit, so both edits are recorded and reported.
static void editWithUndo()
{
    QFUserInterfaceSetUp();
    QFApplication* application = QFNew<QFApplication>();
    QFEditingContext* context = QFNew<QFEditingContext>();
    QFUndoManager* undoManager = context->getUndoManager();
    undoManager->setNamesStepsAutomatically(true);
    QFUndoManager::setCurrentUndoManager(undoManager);
    QFDemoChangesListener* listener = QFNew<QFDemoChangesListener>();
    QFNotificationCenter::getDefaultCenter()->addObserver(listener, QFSTR("QFEditingContextObjectsChangedNotification"), context);

    QFDemoPhrase* phrase = QFNew<QFDemoPhrase>();
    // Retained because releaseObjects releases _title when the phrase goes away.
    phrase->_title = QFRetain(QFSTR("Intro riff"));
    context->insertObject(phrase);

    // One event: two edits, one undo step.
    phrase->setValueForKey(QFNumber::createWithInt(96), QFSTR("tempo"));
    phrase->setValueForKey(QFSTR("Intro riff, slower"), QFSTR("title"));
    // Stands in for the end of one pass of the event loop, where the two edits above are closed
    // into a single undo step and the listener hears about them.
    QFEventLoopDidProcessEvent(nullptr);
    QFLog("\"%s\" at %d bpm; the Edit menu offers \"%s\"", phrase->_title->getCString(), phrase->_tempo,
        undoManager->getUndoMenuTitle()->getCString());
    undoManager->undo();
    QFLog("after undo: \"%s\" at %d bpm; then \"%s\"", phrase->_title->getCString(), phrase->_tempo,
        undoManager->getRedoMenuTitle()->getCString());
    undoManager->redo();
    QFLog("after redo: \"%s\" at %d bpm", phrase->_title->getCString(), phrase->_tempo);

    // Teardown runs in reverse order: the current undo manager is cleared and the observer and
    // run-loop hook are removed before the objects they point at are released.
    QFUndoManager::setCurrentUndoManager(nullptr);
    QFNotificationCenter::getDefaultCenter()->removeObserver(listener, nullptr, nullptr);
    context->removeRunLoopObserver();
    QFRelease(context);
    QFRelease(phrase);
    QFRelease(listener);
    QFRelease(application);
}

static void worker(void* argument)
{
    // The argument points at n in main's frame, which stays valid because main waits for this
    // thread to finish.
    int32_t n = *static_cast<int32_t*>(argument);
    for (int32_t i = 1; i <= n; i++)
        gWorkerSum += i;
    QFLog("%s", QFString::createWithFormat("worker on thread %u summed 1..%d", QFThread::getCurrentThread()->getThreadID(), n)->getCString());
}

int main()
{
    // Lives for the whole of main, so it encloses every call below, editWithUndo included.
    QFAutoreleasePoolScope pool;
    QFThread::getCurrentThread()->setMainThread(true);

    QFString* greeting = QFString::createWithFormat("Fennic: %@ and %@ are registered classes", QFSTR("QFString"),
        QFString::createWithCString("QFThread"));
    QFLog("%s", greeting->getCString());

    QFLock* lock = QFNew<QFLock>();
    QFLog("%s", QFString::createWithFormat("a lock describes itself as %@", lock)->getCString());
    QFLog("is QFLock a kind of QFObject? %s", lock->isKindOfClassWithName(QFSTR("QFObject")) ? "YES" : "NO");
    // Balances the QFNew above.
    lock->release();

    // QFGuard runs the first lambda and hands any raised exception to the second, so the file
    // exception is logged instead of ending the program.
    QFGuard([] { QFExceptionRaise(QFSTR("QFFileException"), "Cannot open %@.", QFSTR("/no/such/file")); },
        [](QFException* e) { QFLog("caught %s: %s", e->getName()->getCString(), e->getReason()->getCString()); });

    int32_t n = 100;
    // If no thread comes back, the loop is skipped; otherwise main polls once a millisecond until
    // the worker is done, so the log reads the whole sum, 1 + 2 + ... + 100 = 5050.
    QFThread* thread = QFThread::detachNewThread(&worker, &n);
    while (thread && thread->isRunning())
        QFThread::sleepForSeconds(0.001);
    QFLog("the worker's sum is %d", gWorkerSum.load());
    QFRelease(thread);

    // Runs only after the worker has finished, so its logging does not interleave with the
    // worker's.
    editWithUndo();
    return 0;
}
