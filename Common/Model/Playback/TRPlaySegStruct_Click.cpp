// The beat table a click segment holds for its renderer.
#include "Common/Model/Playback/TRPlaySegStruct.h"

#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Values/QFData.h"

void TRPlaySegStruct::setClickTable(QFData* table)
{
    if (table == _clickTable)
        return;
    QFData* old = _clickTable;
    const double* bytes = nullptr;
    if (table) {
        table->lockBytes();
        bytes = static_cast<const double*>(table->bytes());
    }
    _clickTable = QFRetain(table);
    clickTableBytes.store(bytes);
    if (!old)
        return;
    // A block that loaded the old address before the store still reads it.
    if (QFAudioTimeManager* timeSource = getEffectiveTimeSource())
        timeSource->waitForBlockEnd();
    old->unlockBytes();
    QFRelease(old);
}
