/*
 * Implements TRData's unit bookkeeping, its single dirty range and its archiving. The unit count
 * follows the byte length through setLength, or is set or derived by setUnitSize. markRangeDirty
 * folds each range into one covering range, and markClean resets it to the (-1, 0) sentinel that
 * isClean tests. encodeWithCoder writes four ints after the QFData bytes, and initWithCoder reads
 * them in the same order and checks them before storing any.
 */
#include "Common/Model/Curves/TRData.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>

QFClassDescription* TRData::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRData", "QFData", &QFMakeBare<TRData> };
    static QFClassSlot slot;
    return slot.describe<QFData>(kRecord, this);
}

void TRData::initObject()
{
    QFData::initObject();
    _unitSize = 1;
    _unitCount = 1;
}

void TRData::setLength(int32_t length)
{
    QFData::setLength(length);
    // A refused resize keeps the length, and so the count.
    if (getLength() == length)
        _unitCount = length;
}

void TRData::setUnitSize(int32_t unitCount, int32_t unitSize)
{
    QFAssertOr(unitSize >= 1, return);
    QFAssertOr(unitCount >= 0, return);
    _unitSize = unitSize;
    // A count of 0 is worked out by whole units, so the remainder is dropped: 400 bytes of size 4
    // give 100 units, and 10 bytes of size 4 give 2.
    _unitCount = unitCount != 0 ? unitCount : getLength() / unitSize;
}

void TRData::markAllDirty()
{
    _dirtyLocation = 0;
    _dirtyLength = _unitCount;
}

void TRData::markRangeDirty(int32_t location, int32_t length)
{
    const QFRange range { location, length };
    QFAssertOr(range.location >= 0, return);
    QFAssertOr(range.length >= 0, return);
    // The sum is widened to 64 bits so a large location plus length cannot wrap past the bound.
    // The bound comes from the bytes, not from _unitCount.
    QFAssertOr(int64_t { range.location } + range.length <= (getLength() / _unitSize), return);
    // A clean table takes the range as given, even an empty one, so the -1 sentinel never reaches
    // the min below.
    if (isClean()) {
        _dirtyLocation = range.location;
        _dirtyLength = range.length;
        return;
    }
    // The merged range also covers any gap: dirty (10, 5) merged with (30, 2) becomes (10, 22).
    const int32_t start = std::min(_dirtyLocation, range.location);
    const int32_t end = std::max(_dirtyLocation + _dirtyLength, range.location + range.length);
    _dirtyLocation = start;
    _dirtyLength = end - start;
}

void TRData::markClean()
{
    _dirtyLocation = -1;
    _dirtyLength = 0;
}

void TRData::encodeWithCoder(QFCoder* coder)
{
    QFData::encodeWithCoder(coder);
    coder->encodeInt(_dirtyLocation);
    coder->encodeInt(_dirtyLength);
    coder->encodeInt(_unitSize);
    coder->encodeInt(_unitCount);
}

void TRData::initWithCoder(QFCoder* coder)
{
    QFData::initWithCoder(coder);
    const int32_t dirtyLocation = coder->decodeInt();
    const int32_t dirtyLength = coder->decodeInt();
    const int32_t unitSize = coder->decodeInt();
    const int32_t unitCount = coder->decodeInt();
    // On any coding error, or any failed check below, all four fields keep their current values.
    if (coder->getError())
        return;
    if (unitSize < 1) {
        coder->recordFailure("A table of unit size %d.", unitSize);
        return;
    }
    const int32_t units = getLength() / unitSize;
    // A new table counts one unit before it has bytes; any other count lies within the bytes.
    const bool newTable = getLength() == 0 && unitCount == 1;
    if (unitCount < 0 || (unitCount > units && !newTable)) {
        coder->recordFailure("A table of %d units of %d bytes holds %d bytes.", unitCount, unitSize, getLength());
        return;
    }
    // Widening the limit to the unit count lets a new table with no bytes and one unit be dirty
    // over (0, 1), as markAllDirty leaves it.
    const int32_t limit = std::max(units, unitCount);
    const bool clean = dirtyLocation == -1 && dirtyLength == 0;
    if (!clean && (dirtyLocation < 0 || dirtyLength < 0 || int64_t { dirtyLocation } + dirtyLength > limit)) {
        coder->recordFailure("A table of %d units is dirty from unit %d for %d units.", limit, dirtyLocation, dirtyLength);
        return;
    }
    _dirtyLocation = dirtyLocation;
    _dirtyLength = dirtyLength;
    _unitSize = unitSize;
    _unitCount = unitCount;
}
