#include "Common/Model/Playback/TRTirandelProcessor.h"

#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* TRTirandelProcessor::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRTirandelProcessor", "QFAudioProcessor", &QFMakeBare<TRTirandelProcessor> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

void TRTirandelProcessor::reset()
{
    _lastSongTime = kNoSongTime;
    _recorderIndex = -1;
    _recorderFrameCount = 0;
    for (TRPlaySegStruct* segment = getPlayChainHead(); segment; segment = segment->next.load())
        resetPlaySegmentRange(segment);
}

void TRTirandelProcessor::resetPlaySegmentRange(TRPlaySegStruct* segment)
{
    QFAudioTimeManager* timeSource = segment->getEffectiveTimeSource();
    QFAudioTimeStamp* rangeStart = timeSource ? timeSource->getPlayRangeStart() : nullptr;
    QFAudioTimeStamp* rangeEnd = timeSource ? timeSource->getPlayRangeEnd() : nullptr;
    if (!rangeEnd || !rangeEnd->hasSongTime()) {
        segment->windowStart = segment->startTime;
        segment->windowEnd = segment->endTime;
        segment->windowRampInEnd = segment->rampInEnd;
        segment->windowRampOutStart = segment->rampOutStart;
        return;
    }
    const double start = rangeStart && rangeStart->hasSongTime() ? rangeStart->getSongTime() : segment->startTime;
    const double end = rangeEnd->getSongTime();
    if (start < segment->startTime) {
        segment->windowStart = segment->startTime;
        segment->windowRampInEnd = segment->rampInEnd;
    } else {
        segment->windowStart = start;
        segment->windowRampInEnd = start;
    }
    if (end > segment->endTime) {
        segment->windowEnd = segment->endTime;
        segment->windowRampOutStart = segment->rampOutStart;
    } else {
        segment->windowEnd = end;
        segment->windowRampOutStart = end;
    }
}
