/*
 * Makes one shared instance on first request and, for any instance, fills two 1024-entry float
 * tables when it is initialised; releasing an instance frees both and zeroes their sizes. The
 * shared instance is never released here.
 */
#include "Common/Model/Playback/TRSupportingTables.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <cmath>
#include <mutex>
#include <numbers>

TRSupportingTables* TRSupportingTables::getSharedTables()
{
    static std::once_flag once;
    static TRSupportingTables* shared = nullptr;
    // call_once makes the instance exactly once, even when several threads ask first at the same
    // time.
    std::call_once(once, [] { shared = QFNew<TRSupportingTables>(); });
    return shared;
}

QFClassDescription* TRSupportingTables::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRSupportingTables", "QFObject", &QFMakeBare<TRSupportingTables> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void TRSupportingTables::initObject()
{
    QFObject::initObject();
    constexpr double kPi = std::numbers::pi;
    _fadeTable = static_cast<float*>(QFAllocateMemory(kTableSize * sizeof(float)));
    _sineTable = static_cast<float*>(QFAllocateMemory(kTableSize * sizeof(float)));
    for (int32_t i = 0; i < kTableSize; i++) {
        // At i = 512 the fade's sine argument is 0, giving 0.5; entry 0 is 0, and since i stops at
        // 1023 the last entry stays just below 1.
        _fadeTable[i] = static_cast<float>((std::sin(kPi * i / kTableSize - kPi / 2.0) + 1.0) / 2.0);
        _sineTable[i] = static_cast<float>(std::sin(kPi * i / kTableSize));
    }
    _fadeTableSize = kTableSize;
    _sineTableSize = kTableSize;
}

void TRSupportingTables::releaseObjects()
{
    QFFreeMemory(_fadeTable);
    QFFreeMemory(_sineTable);
    _fadeTable = nullptr;
    _sineTable = nullptr;
    // Sizes drop to 0 with the pointers, so the getters then report empty tables.
    _fadeTableSize = 0;
    _sineTableSize = 0;
    QFObject::releaseObjects();
}
