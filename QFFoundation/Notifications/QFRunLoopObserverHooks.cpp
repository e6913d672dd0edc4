/*
 * Keeps a list of run-loop observers for each activity number and provides the add hook, the
 * remove hook and the firing entry. Adding appends an observer to the list for its activity, and
 * removing finds it there by identity. Notifying copies the list and walks the copy from the
 * newest entry to the oldest, firing each observer that is still in the live list. Add and remove
 * both look the list up by the observer's current activity number, so that number must not change
 * in between.
 */
#include "QFFoundation/Notifications/QFRunLoopObserverHooks.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Objects/QFException.h"

namespace {

// Indexed by activity number; all entries are made together on the first add.
QFList* observerLists[kQFRunLoopActivityCount] = {};
bool observerListsMade = false;

bool isActivityNumber(int32_t activity)
{
    return activity >= 0 && activity < kQFRunLoopActivityCount;
}

} // namespace

void QFRunLoopAddObserver(QFRunLoopObserver* observer)
{
    QFAssertOr(observer != nullptr, return);
    const int32_t activity = observer->getActivities();
    QFAssertOr(isActivityNumber(activity), return);
    if (!observerListsMade) {
        for (QFList*& list : observerLists)
            list = QFNew<QFList>();
        observerListsMade = true;
    }
    observerLists[activity]->addObject(observer);
}

void QFRunLoopRemoveObserver(QFRunLoopObserver* observer)
{
    QFAssertOr(observer != nullptr, return);
    const int32_t activity = observer->getActivities();
    QFAssertOr(isActivityNumber(activity), return);
    // Before any add there are no lists yet, so there is nothing to remove.
    if (!observerListsMade)
        return;
    QFList* list = observerLists[activity];
    const int32_t index = list->getIndexOfObjectIdenticalTo(observer);
    if (index >= 0)
        list->removeObjectAtIndex(index);
}

void QFRunLoopNotifyObservers(int32_t activity)
{
    QFAssertOr(isActivityNumber(activity), return);
    if (!observerListsMade)
        return;
    QFList* list = observerLists[activity];
    // The count is taken from the live list before copying, and it is the number of entries the
    // walk visits.
    const int32_t count = list->getCount();
    if (count == 0)
        return;
    // A copy, so observers may add or remove observers while firing; it also keeps each
    // observer alive through its own turn.
    QFScopedRelease<QFList> snapshot(QFNew<QFList>());
    snapshot.get()->addObjectsFromList(list);
    for (int32_t index = count - 1; index >= 0; index--) {
        auto* observer = static_cast<QFRunLoopObserver*>(snapshot.get()->getObjectAtIndex(index));
        if (list->containsObjectIdenticalTo(observer))
            observer->fire(activity);
    }
}
