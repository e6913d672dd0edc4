#pragma once

#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFRange.h"

#include <cstdint>

/**
 * A byte buffer read as an array of fixed-size units that remembers one dirty range of units:
 * the part of a derived table the renderer reads that must be recomputed. Edits mark the
 * ranges they change; the dirty state is a single range, so two ranges merge into one that
 * also covers the gap between them. Recomputing rebuilds the dirty range and marks the table
 * clean.
 *
 * Ownership: as QFData. Thread: the model's; the audio thread reads the bytes only.
 * A range outside 0 .. length / unit size, or a unit size below 1, raises
 * "QFAssertionException" and changes nothing. Decoding refuses (coding error) a unit size
 * below 1 and a unit count or dirty range past the bytes.
 *
 *     TRData* table = QFNew<TRData>();
 *     table->setLength(400);
 *     table->setUnitSize(0, 4);        // 100 floats
 *     table->markRangeDirty(10, 5);
 *     QFRange dirty = table->getDirtyRange(); // (10, 5)
 *     table->release();
 */
class TRData : public QFData {
public:
    QFClassDescription* getClassDescription() override;
    /** A table of one unit of one byte, clean. */
    void initObject() override;
    /** The data buffer, then the dirty location and length, the unit size and the unit count. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Also sets the unit count to the byte length, which is the count for unit size 1. */
    void setLength(int32_t length) override;

    /** The unit size, and the count given or, for a count of 0, as many units as the bytes hold. */
    void setUnitSize(int32_t unitCount, int32_t unitSize);
    int32_t getUnitSize() const { return _unitSize; }
    int32_t getUnitCount() const { return _unitCount; }

    void markAllDirty();
    /** Merges the range into the dirty range; an empty range still makes a clean table dirty. */
    void markRangeDirty(int32_t location, int32_t length);
    void markClean();
    bool isClean() const { return _dirtyLocation == -1; }
    /** Location -1 and length 0 when clean. */
    QFRange getDirtyRange() const { return QFRange { _dirtyLocation, _dirtyLength }; }
    bool isAllDirty() const { return _dirtyLocation == 0 && _dirtyLength == _unitCount; }

private:
    int32_t _dirtyLocation = -1;
    int32_t _dirtyLength = 0;
    int32_t _unitSize = 1;
    int32_t _unitCount = 1;
};
