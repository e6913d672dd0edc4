#pragma once

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"

#include <cstddef>
#include <cstdint>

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
    pool->release();
    return 0;
}
