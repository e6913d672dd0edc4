#pragma once

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Values/QFData.h"

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define QF_FUZZ_CHECKS_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QF_FUZZ_CHECKS_LEAKS 1
#endif
#endif
#ifdef QF_FUZZ_CHECKS_LEAKS
#include <sanitizer/lsan_interface.h>
#endif

/**
 * Runs one fuzz input the way the plug-in runs a host call: logging and process-ending fatal
 * errors off, inside a pool and a guard. A refusal by exception is the reader doing its job;
 * only a crash, a sanitizer report or a leak is a finding.
 *
 *     extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
 *     {
 *         return QFFuzzRun([&] { QFUnarchiver::unarchiveObjectWithBytes(data, size); });
 *     }
 */
template <class Body>
int QFFuzzRun(Body body)
{
    static const bool once = [] {
        QFDisableTermination();
        QFDisableLogging();
        return true;
    }();
    (void)once;
    QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
    QFGuard([&] { body(); }, [](QFException*) {});
    // One run is one pass of a loop: what it queued for idle time (holding its senders) goes.
    QFGuard([] { QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications(); }, [](QFException*) {});
    pool->release();
    return 0;
}

/**
 * Leak checking off for a scope, where archives from outside decide who holds whom: their
 * objects may hold each other in cycles that reference counting never frees, decoded or
 * refused. What the code under test makes outside the scope is still checked.
 */
class QFFuzzCyclesMayStay {
public:
    QFFuzzCyclesMayStay() {} // user-provided, so a scope's variable of this type counts as used

private:
#ifdef QF_FUZZ_CHECKS_LEAKS
    __lsan::ScopedDisabler _disabler;
#endif
};

/** Decodes an object archive from outside with leak checking off for its cycles. */
inline QFObject* QFFuzzDecodeArchive(QFData* bytes)
{
    QFFuzzCyclesMayStay cyclesMayStay;
    return QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(bytes);
}

/**
 * Decodes the bytes as an object archive, hands the root (or each of the first `limit`
 * elements of a root list) to `use`, then archives the root and decodes that once more:
 * what a decoded graph lets its users do must leave it archivable. Call inside QFFuzzRun.
 */
template <class Use>
void QFFuzzArchiveRoundTrip(const uint8_t* data, size_t size, int32_t limit, Use use)
{
    QFObject* root = QFFuzzDecodeArchive(QFData::createWithBytes(data, static_cast<int32_t>(size)));
    if (!root)
        return;
    if (auto* list = dynamic_cast<QFList*>(root)) {
        for (int32_t i = 0; i < list->getCount() && i < limit; i++)
            use(list->getObjectAtIndex(i));
    } else {
        use(root);
    }
    if (QFData* again = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root))
        QFFuzzDecodeArchive(again);
}
