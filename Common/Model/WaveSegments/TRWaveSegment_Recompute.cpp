// The deferred recompute of a segment's tables and the optional per-frame tables.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "Common/Model/Curves/TRData.h"
#include "QFFoundation/Containers/QFList.h"

QFList* TRWaveSegment::getSegmentsToRecompute()
{
    static QFList* const segments = [] {
        QFList* list = QFNew<QFList>();
        list->disableRetaining();
        return list;
    }();
    return segments;
}

void TRWaveSegment::recompute()
{
    // Off the list before any work, so that a recompute that fails cannot keep the idle step busy.
    QFList* queued = getSegmentsToRecompute();
    if (const int32_t index = queued->getIndexOfObjectIdenticalTo(this); index >= 0)
        queued->removeObjectAtIndex(index);
    if (_tablesAllocated)
        updateTimeTables();
}

void TRWaveSegment::makeOptionalTable(OptionalTable which)
{
    TRData*& table = _optionalTables[static_cast<int32_t>(which)];
    if (table)
        return;
    const int32_t entries = _frameCount + 1;
    table = QFNew<TRData>();
    table->setLength(entries * static_cast<int32_t>(sizeof(float)));
    table->setUnitSize(entries, static_cast<int32_t>(sizeof(float)));
    table->markAllDirty();
}
