// The beat table and beat-size list, the click objects and the tempo events of a MIDI export.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/MidiFiles/TRMidiEvent.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrackClient.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Counts and numerators are stored with this added, so truncation reads them back safely.
constexpr double kIntegerOffset = 0.1;
constexpr int32_t kHeaderDoubles = 7;
// A map whose beats would pass this count (18 hours at 960 beats a minute, six days at 120)
// ends its table there, so a map from outside cannot make a refresh take minutes; the tick
// cursor goes on from the table's end with the last beat length.
constexpr int32_t kMaximumBeatEntries = 1 << 20;
// Quanta per sixteenth: the spacing of the tempo events of individual beats.
constexpr int32_t kQuantaPerSixteenth = TRBarTimeDefinition::kQuantaPerQuarter / 4;

TRMidiEvent* newTimeSignatureEvent(TRBarTimeDefinition* definition, int32_t time)
{
    // Doublings of 1 up to the denominator; a denominator is at most 2^30, so this ends.
    int32_t exponent = 0;
    for (int64_t value = 1; value < definition->getDenominator() && exponent < 31; value *= 2)
        ++exponent;
    auto* event = QFAutorelease(QFNew<TRMidiEvent>());
    event->setTime(time);
    event->setDataLength(4);
    event->setStatus(static_cast<uint8_t>(std::clamp(definition->getNumerator(), 0, 255)));
    event->setData1(static_cast<uint8_t>(exponent));
    event->setData2(24);
    event->setData3(8);
    event->setKind(TRMidiEvent::kTimeSignature);
    return event;
}

TRMidiEvent* newTempoEvent(int32_t time, double tempo)
{
    auto* event = QFAutorelease(QFNew<TRMidiEvent>());
    event->setTime(time);
    event->setDataLength(1);
    event->setStatus(127);
    event->setKind(TRMidiEvent::kTempo);
    event->setValue(static_cast<float>(tempo));
    return event;
}

// A sum of quanta as an event time, saturated at the int range.
int32_t eventTime(double quanta)
{
    return TRSaturatingTrunc(quanta);
}

void addTempoEvents(QFList* events, TRBarTimeDefinition* definition, bool atDefinitionStart, int32_t quantaOffset)
{
    const double start = static_cast<double>(definition->getStartQuanta()) - quantaOffset;
    if (definition->hasIndividualBeats()) {
        QFStorage* storage = definition->getIndividualBeats();
        const auto* beats = static_cast<const double*>(storage->getBytes());
        for (int32_t i = 0; i + 1 < storage->getCount(); ++i)
            events->addObject(newTempoEvent(eventTime(start + static_cast<double>(kQuantaPerSixteenth) * i),
                15.0 / (beats[i + 1] - beats[i])));
        return;
    }
    events->addObject(newTempoEvent(atDefinitionStart ? eventTime(start) : 0, definition->getTempo()));
}

// About the number of beats up to the end, so that the table's storage is made once.
int32_t estimatedBeatCount(QFList* definitions, double endTime)
{
    double beats = 0.0;
    for (int32_t i = 0; i < definitions->getCount() && beats < kMaximumBeatEntries; ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        const double until = definition->hasNextDefinition() ? definition->getNextExternalTime() : endTime;
        beats += std::max(0.0, (until - definition->getExternalTime()) / definition->getSecondsPerBeat()) + 1.0;
    }
    return static_cast<int32_t>(std::min(beats, static_cast<double>(kMaximumBeatEntries)));
}

} // namespace

void TRTimeTrack::refresh()
{
    if (_refreshSuspended)
        return;
    invalidateAllCaches();
    TRBarTimeDefinition* first = getFirstDefinition();
    TRBarTimeDefinition* last = getLastDefinition();
    const bool several = _barPositions->getCount() > 1;
    const double startTime = first->getExternalTime();
    const double endTime = last->getExternalTime() + (several ? last->getSecondsPerBar() : 0.0);

    // The header first, then the entries: the table's bytes are copied once from here.
    std::vector<double> values(kHeaderDoubles);
    if (several) {
        values.reserve(kHeaderDoubles + 2 * static_cast<size_t>(estimatedBeatCount(_barPositions, endTime)));
        TRTimeTrackClient* client = createClient();
        TRBeat beat = client->getBeatAtOrBeforeTime(startTime);
        // Beats summed up to the end may fall short of it by a rounding; the walk counts a beat
        // that close as the end, as it counts one that close to a definition as that one's start,
        // so the click does not sound twice there.
        int32_t entries = 0;
        while (beat.time + TRTimeTrackClient::kDefinitionTolerance < endTime && entries < kMaximumBeatEntries) {
            values.push_back(beat.time);
            values.push_back(beat.beatInBar + kIntegerOffset);
            ++entries;
            const double previous = beat.time;
            beat = client->getNextBeat();
            if (!(beat.time > previous))
                break;
        }
        removeClient(client);
    }
    const int32_t count = static_cast<int32_t>((values.size() - kHeaderDoubles) / 2);
    values[0] = startTime;
    values[1] = first->getSecondsPerBeat();
    values[2] = first->getNumerator() + kIntegerOffset;
    values[3] = endTime;
    values[4] = count + kIntegerOffset;
    values[5] = last->getSecondsPerBeat();
    values[6] = last->getNumerator() + kIntegerOffset;
    QFData* table = QFData::createWithBytes(values.data(), static_cast<int32_t>(values.size() * sizeof(double)));

    _beatSizeChanges->removeAllObjects();
    int32_t lastQuantaPerBeat = first->getQuantaPerBeat();
    _beatSizeChanges->addObject(WBPosValue::createWithPositionAndValue(startTime, lastQuantaPerBeat + kIntegerOffset));
    for (int32_t i = 1; i < _barPositions->getCount(); ++i) {
        TRBarTimeDefinition* definition = _definitionAt(i);
        if (definition->getQuantaPerBeat() != lastQuantaPerBeat) {
            lastQuantaPerBeat = definition->getQuantaPerBeat();
            _beatSizeChanges->addObject(
                WBPosValue::createWithPositionAndValue(definition->getExternalTime(), lastQuantaPerBeat + kIntegerOffset));
        }
    }
    _setClickTable(table);
}

void TRTimeTrack::_setClickTable(QFData* table)
{
    if (table == _clickTable)
        return;
    registerUndoWithSelector("_setClickTable", "v@", static_cast<QFObject*>(_clickTable));
    for (int32_t i = 0; i < _clients->getCount(); ++i)
        static_cast<TRTimeTrackClient*>(_clients->getObjectAtIndex(i))->invalidate();
    // The segment publishes the new address before it lets go of the old table.
    _clickPlaySegment->setClickTable(table);
    QFAssign(_clickTable, table);
    _notifyDidChange();
}

QFAudioMixerTrack* TRTimeTrack::getClickMixerTrack()
{
    if (!_mixerTrack) {
        QFScopedRelease<QFAudioMixerTrack> mixerTrack(QFNew<QFAudioMixerTrack>());
        _setMixerTrack(mixerTrack.get());
        _mixerTrack->setOutProcessor(_clickProcessor);
        _mixerTrack->setIsInvisible(true);
        _mixerTrack->setGainFloatValue(1.0f);
    }
    return _mixerTrack;
}

QFList* TRTimeTrack::getTempoMidiEvents(double startTime, double endTime, int32_t quantaOffset, WBToneScale* toneScale,
    bool withKeySignature)
{
    QFList* events = QFAutorelease(QFNew<QFList>());
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(startTime);
    events->addObject(newTimeSignatureEvent(definition, 0));
    addTempoEvents(events, definition, false, quantaOffset);
    if (withKeySignature && toneScale) {
        const bool minor = toneScale->getNotesPerOctave() == 12 && toneScale->isScaleStepUsed(3)
            && toneScale->isScaleStepUsed(7) && !toneScale->isScaleStepUsed(4);
        auto* key = QFAutorelease(QFNew<TRMidiEvent>());
        key->setDataLength(2);
        key->setStatus(static_cast<uint8_t>(static_cast<int8_t>(std::clamp(toneScale->getKeySignature(), -7, 7))));
        key->setData1(minor ? 1 : 0);
        key->setKind(TRMidiEvent::kKeySignature);
        events->addObject(key);
    }
    int32_t numerator = definition->getNumerator();
    int32_t denominator = definition->getDenominator();
    for (TRBarTimeDefinition* next = definition->getNextDefinition(); next && next->getExternalTime() < endTime;
         next = next->getNextDefinition()) {
        if (next->getNumerator() != numerator || next->getDenominator() != denominator) {
            numerator = next->getNumerator();
            denominator = next->getDenominator();
            events->addObject(
                newTimeSignatureEvent(next, eventTime(static_cast<double>(next->getStartQuanta()) - quantaOffset)));
        }
        addTempoEvents(events, next, true, quantaOffset);
    }
    events->sortUsingFunction(&TRMidiEvent::compareByTime, nullptr);
    return events;
}
