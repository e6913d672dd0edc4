// Tempo maps arrive in archives from outside: songs, soundbanks and analysis files hold time
// tracks with their definitions, markers and the click's mixer track. Whatever the bytes,
// decoding answers a graph or null; a decoded track is then used as the rulers, the transport
// and a MIDI export use it, so every conversion must stay safe on any map the bytes describe,
// and the graph must archive and decode again.
#include "QFFuzzSupport.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeMarker.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/TRTimeTrackClient.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cstdint>

namespace {

void registerClasses()
{
    static const bool registered = [] {
        QFScopedRelease<TRTimeTrack> track(QFNew<TRTimeTrack>());
        track->getClassDescription();
        track->getFirstDefinition()->getClassDescription();
        track->getClickMixerTrack()->getClassDescription();
        QFScopedRelease<TRTimeMarker> marker(QFNew<TRTimeMarker>());
        marker->getClassDescription();
        QFScopedRelease<QFStorage> storage(QFNew<QFStorage>());
        storage->getClassDescription();
        return true;
    }();
    (void)registered;
}

void useDefinition(TRBarTimeDefinition* definition)
{
    const double start = definition->getExternalTime();
    for (double offset : { -3.3, -0.01, 0.0, 0.26, 1.7, 9.5 }) {
        const double time = start + offset;
        definition->getQuantaForTime(480, time);
        definition->getQuartersForTime(time);
        definition->getTempoAtTime(time);
        definition->getSecondsPerQuarterAtTime(time);
        definition->getBeatAtOrBeforeTime(time);
        definition->getNearestBeat(time);
        definition->getBarStartAtOrBeforeTime(time);
        definition->getBarAndBeatIndexForTime(time);
    }
    definition->getTimeForQuarters(definition->getStartQuarters() + 1.0);
    definition->getTimeOfBeat(3);
    definition->getLongestBeatDuration();
    definition->getSubquantaForQuanta(definition->getBeatGroupQuanta());
}

void useTrack(TRTimeTrack* track)
{
    // Sixteen definitions spread over the list, the first and the last among them: long maps
    // are searched by halves, so their ends and middles each take other paths.
    QFList* definitions = track->getBarPositions();
    const int32_t count = definitions->getCount();
    for (int32_t k = 0; k < count && k < 16; ++k) {
        const int32_t i = count <= 16 ? k : static_cast<int32_t>(static_cast<int64_t>(k) * (count - 1) / 15);
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        useDefinition(definition);
        track->getQuantaForTime(definition->getExternalTime(), 1, nullptr);
        track->getTimeForQuanta(definition->getStartQuanta());
        track->getTimeForBarBeatTick(std::min(definition->getStartBar(), INT32_MAX - 1) + 1, 1, 1, 0);
    }
    const double start = track->getFirstDefinition()->getExternalTime();
    for (double offset : { -100.0, -0.5, 0.0, 2.0, 7.25, 1000.0 }) {
        const double time = start + offset;
        const TRBarBeatTick position = track->getBarBeatTickForTime(time);
        track->getTimeForBarBeatTick(position.bar, position.beat, position.beatQuarter, position.tick);
        track->getQuantaForTime(time, 3072, nullptr);
        track->getNearestBeatTime(time);
        track->getNearestBarTime(time);
        track->getBarIndexForTime(time);
        int32_t quanta = track->getQuantaForTime(time, 1, nullptr);
        track->getBarStartForQuanta(&quanta);
        track->getNextBarStartForQuanta(&quanta);
        track->getSignatureAndTempoAtQuanta(quanta);
    }
    TRTimeTrackClient* client = track->createClient();
    client->getFirstTickAtTime(start - 1.0);
    for (int32_t i = 0; i < 64; ++i)
        client->getNextTick();
    client->getFirstTickAtTime(start + 1e6);
    client->getBeatAtOrBeforeTime(start);
    for (int32_t i = 0; i < 64; ++i)
        client->getNextBeat();
    client->getBarAtOrBeforeTime(start - 2.0);
    for (int32_t i = 0; i < 16; ++i)
        client->getNextBar();
    track->removeClient(client);
    track->getTempoMidiEvents(start - 1.0, start + 600.0, 0, nullptr, false);
    QFList* markers = track->getTimeMarkers();
    for (int32_t i = 0; i < markers->getCount() && i < 8; ++i) {
        auto* marker = static_cast<TRTimeMarker*>(markers->getObjectAtIndex(i));
        marker->getStartTime();
        marker->getEndTime();
    }
    track->isTimeFreeOfMarkers(start);
}

void use(QFObject* object)
{
    if (auto* track = dynamic_cast<TRTimeTrack*>(object)) {
        useTrack(track);
    } else if (auto* definition = dynamic_cast<TRBarTimeDefinition*>(object)) {
        useDefinition(definition);
    } else if (auto* marker = dynamic_cast<TRTimeMarker*>(object)) {
        if (marker->getTimeTrack())
            return;
        auto* track = QFAutorelease(QFNew<TRTimeTrack>());
        track->insertTimeMarker(marker);
        marker->getEndTime();
        track->_removeTimeMarker(marker);
    }
}

QFObject* decode(QFData* bytes)
{
    // Object numbers decide who holds whom, so inputs make graphs that hold each other;
    // reference counting never frees such a cycle. What the uses make is checked.
    QFFuzzCyclesMayStay cyclesMayStay;
    return QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        // Inside the run's pool: a new track autoreleases what its first refresh makes.
        registerClasses();
        QFObject* root = decode(QFData::createWithBytes(data, static_cast<int32_t>(size)));
        if (!root)
            return;
        use(root);
        QFData* again = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root);
        if (again)
            decode(again);
    });
}
