#include "Common/Model/Playback/TRArrangementPlayer.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* TRArrangementPlayer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRArrangementPlayer", "QFAudioFilePlayer", &QFMakeBare<TRArrangementPlayer> };
    static QFClassSlot slot;
    return slot.describe<QFAudioFilePlayer>(kRecord, this);
}
