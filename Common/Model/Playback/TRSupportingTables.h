#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

/**
 * The shared fade and half-sine tables of 1024 entries that the wave segment's table builders
 * and the editors' note shapes read: fade[i] rises as a raised cosine from 0 to just below 1,
 * sine[i] = sin(pi i / 1024).
 *
 * Ownership: one shared instance, made on first use by getSharedTables and kept for the life of
 * the process; the tables never change, so any thread may read them. An instance made by hand
 * belongs to its maker and frees its tables when released.
 *
 *     TRSupportingTables* tables = TRSupportingTables::getSharedTables(); // not retained
 *     float gain = tables->getFadeTable()[512]; // 0.5
 */
class TRSupportingTables : public QFObject {
public:
    static constexpr int32_t kTableSize = 1024;

    static TRSupportingTables* getSharedTables();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    const float* getFadeTable() const { return _fadeTable; }
    const float* getSineTable() const { return _sineTable; }
    int32_t getFadeTableSize() const { return _fadeTableSize; }
    int32_t getSineTableSize() const { return _sineTableSize; }

private:
    float* _fadeTable = nullptr;
    float* _sineTable = nullptr;
    int32_t _fadeTableSize = 0;
    int32_t _sineTableSize = 0;
};
