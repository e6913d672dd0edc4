// The beat table a click segment holds for its renderer.
#include "Common/Model/Playback/TRPlaySegStruct.h"

#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Values/QFData.h"

namespace {

// True only when the data holds the whole header plus two doubles per counted beat after it; any
// trailing bytes short of a full double are not counted.
bool holdsItsBeats(QFData* table)
{
    const int32_t doubles = table->getLength() / static_cast<int32_t>(sizeof(double));
    if (doubles < TRPlaySegStruct::kClickTableHeaderSize)
        return false;
    const int64_t beats = TRPlaySegStruct::clickTableBeatCount(static_cast<const double*>(table->bytes()));
    return TRPlaySegStruct::kClickTableHeaderSize + 2 * beats <= doubles;
}

} // namespace

// The count is the header's fifth double: anything below 1, NaN included, gives 0, and a count at
// or above kMostClickTableBeats is capped before converting, so the conversion never overflows.
int64_t TRPlaySegStruct::clickTableBeatCount(const double* header)
{
    const double count = header[4];
    if (!(count >= 1.0))
        return 0;
    return count >= static_cast<double>(kMostClickTableBeats) ? kMostClickTableBeats : static_cast<int64_t>(count);
}

void TRPlaySegStruct::setClickTable(QFData* table)
{
    if (table == _clickTable)
        return;
    QFData* old = _clickTable;
    const double* bytes = nullptr;
    // An accepted table stays locked while it is published; a rejected one is unlocked and
    // replaced by none.
    if (table) {
        table->lockBytes();
        if (!holdsItsBeats(table)) {
            QFLog("TRPlaySegStruct: a click table shorter than the beats it counts is not played.");
            table->unlockBytes();
            table = nullptr;
        } else {
            bytes = static_cast<const double*>(table->bytes());
        }
    }
    _clickTable = QFRetain(table);
    clickTableBytes.store(bytes);
    if (!old)
        return;
    // A block that loaded the old address before the store still reads it.
    if (QFAudioTimeManager* timeSource = getEffectiveTimeSource())
        timeSource->waitForBlockEnd();
    // The old table is unlocked and released only after that wait, when a time source exists.
    old->unlockBytes();
    QFRelease(old);
}
