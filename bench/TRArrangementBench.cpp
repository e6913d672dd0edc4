// Every block a key mapping asks its arrangement to prepare the play structures around the song
// time. Mostly nothing changes state: the call walks every track's play chain and asks each
// structure whether it is wanted. 16 tracks of 200 structures each, all far from the time, so
// none starts or stops and the walk alone is measured.

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int32_t kTracks = 16;
constexpr int32_t kStructuresPerTrack = 200;

void BM_UpdatePlaySegmentsForTimeWithoutChanges(benchmark::State& state)
{
    QFScopedRelease<TRArrangement> arrangement(QFNew<TRArrangement>());
    QFScopedRelease<QFList> segments(QFList::newWithObjects());
    for (int32_t t = 0; t < kTracks; t++) {
        TRTrack* track = arrangement->appendNewTrack();
        for (int32_t s = 0; s < kStructuresPerTrack; s++) {
            QFScopedRelease<TRWaveSegment> segment(QFNew<TRWaveSegment>());
            TRPlaySegStruct* structure = segment->getPlaySegStruct();
            structure->startTime = 1000.0 + s;
            structure->endTime = 1001.0 + s;
            track->_addWaveSegmentToPlayChain(segment.get());
            segments->addObject(segment.get());
        }
    }
    QFScopedRelease<QFAudioTimeStamp> stamp(QFRetain(QFAudioTimeStamp::createWithSongTime(10.0)));
    for (auto _ : state)
        arrangement->updatePlaySegmentsForTime(stamp.get());
    state.counters["structures"] = kTracks * kStructuresPerTrack;
    for (int32_t t = 0; t < kTracks; t++) {
        TRTrack* track = arrangement->getTrackAtIndex(t);
        while (TRPlaySegStruct* head = track->getPlayChainHead()) {
            for (int32_t i = 0; i < segments->getCount(); i++) {
                auto* segment = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i));
                if (segment->getPlaySegStruct() == head)
                    track->_removeWaveSegmentFromPlayChain(segment);
            }
        }
    }
}
BENCHMARK(BM_UpdatePlaySegmentsForTimeWithoutChanges);

} // namespace
