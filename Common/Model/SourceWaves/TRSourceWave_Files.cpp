// What a source wave puts into its melody-definition file besides its archive: the pitch-period
// marks, the first note's frequency and its notes as MIDI tracks, which readers of the file
// take without unarchiving the wave.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/MidiFiles/TRMidiEvent.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A score end without a following note is rounded toward zero to whole eighths, at least one.
constexpr int32_t kEighthQuanta = 768;
// Notes without tonal meaning are all written on middle C.
constexpr int32_t kUntunedKey = 60;
// These are the standard MIDI note-on and note-off status bytes on the first channel, and 64 is
// the mid-range velocity.
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kVelocity = 64;

// Appends one note as a note-on and note-off pair. The start is raised to zero so no event lands
// before the origin, but the end is written as given. Callers drop any note whose end is at or
// before zero, so the off event still follows the on event.
void addMidiNote(QFList* track, int32_t start, int32_t end, int32_t key)
{
    auto* on = QFAutorelease(QFNew<TRMidiEvent>());
    on->setMessage(std::max(0, start), kNoteOn, static_cast<uint8_t>(key), kVelocity, 3);
    track->addObject(on);
    auto* off = QFAutorelease(QFNew<TRMidiEvent>());
    off->setMessage(end, kNoteOff, static_cast<uint8_t>(key), kVelocity, 3);
    track->addObject(off);
}

} // namespace

// Walks the wave in samples, looks up the period length at each position and records every
// position reached. Each mark is therefore one period after the previous one, and the result is an
// array of floats in sample units. Returns null when there are fewer than two curve frames or a
// rate is not positive; the negated comparisons also reject NaN.
QFData* TRSourceWave::getPeriodMarks()
{
    const int32_t frames = _periodCurve ? _periodCurve->getLength() / static_cast<int32_t>(sizeof(float)) : 0;
    if (frames < 2 || !(_sampleRate > 0.0) || !(_frameRate > 0.0))
        return nullptr;
    // The interpolation reads the frame after the one found.
    const int32_t lastFrame = std::clamp(_frameCount - 1, 0, frames - 2);
    std::vector<float> marks;
    _periodCurve->lockBytes();
    const auto* periods = static_cast<const float*>(_periodCurve->bytes());
    for (double position = 0.0; position < _sampleCount;) {
        const double frame = position / _sampleRate * _frameRate;
        const int32_t index = std::min(static_cast<int32_t>(frame), lastFrame);
        // This interpolates linearly between frames. For example, with 100 and 110 stored at
        // frames 2 and 3, frame 2.5 gives a period of 105.
        const double period = periods[index] + (static_cast<double>(periods[index + 1]) - periods[index]) * (frame - index);
        marks.push_back(static_cast<float>(position));
        // A period that is no length, or shorter than a sample, would never reach the end.
        if (!(period >= 1.0) || !std::isfinite(period))
            break;
        position += period;
    }
    _periodCurve->unlockBytes();
    return QFData::createWithBytes(marks.data(), static_cast<int32_t>(marks.size() * sizeof(float)));
}

// Maps the first note's pitch centre at 1200 units per octave upward from 8.1757989 Hz. For
// example, a centre of 6900 gives 8.1757989 × 2^5.75 ≈ 440 Hz.
QFData* TRSourceWave::getFirstNoteFrequency()
{
    auto* first = static_cast<TRMelodyNote*>(_notes->getFirstObject());
    if (!first)
        return nullptr;
    const auto frequency = static_cast<float>(8.1757989 * std::pow(2.0, first->getOrigPitchCenter() * 0.000833333));
    return QFData::createWithBytes(&frequency, sizeof frequency);
}

// Needs a detected wave with at least one note. The origin is the first note's score position
// moved back to its bar start, and every event time is measured from it. Returns false if every
// note was skipped and the score track is empty.
bool TRSourceWave::getMidiEventLists(TRSourceWaveMidiTracks* tracks)
{
    QFAssertOr(tracks, return false);
    auto* first = static_cast<TRMelodyNote*>(_notes->getFirstObject());
    if (!_detected || !first)
        return false;
    int32_t origin = first->getScorePosition(true);
    _timeTrack->getBarStartForQuanta(&origin);
    tracks->score = QFAutorelease(QFNew<QFList>());
    tracks->anchor = QFAutorelease(QFNew<QFList>());
    tracks->source = QFAutorelease(QFNew<QFList>());
    fillMidiNoteTracks(tracks, origin);
    if (tracks->score->getCount() == 0)
        return false;
    tracks->tempo = _timeTrack->getTempoMidiEvents(0.0, _duration, origin, _toneScale, hasTonalNotes());
    tracks->originTime = _timeTrack->getTimeForQuanta(origin);
    // Notes go in as on/off pairs per note, so each list is sorted into time order before use.
    for (QFList* track : { tracks->score, tracks->anchor, tracks->source })
        track->sortUsingFunction(&TRMidiEvent::compareByTime, nullptr);
    return true;
}

// Writes each sounding note or note group once into three parallel tracks under the same key. The
// tracks hold the note's span by score position, by time anchor and by position in the wave, all
// in quanta relative to the origin.
void TRSourceWave::fillMidiNoteTracks(TRSourceWaveMidiTracks* tracks, int32_t origin)
{
    QFAssertOr(tracks && tracks->score && tracks->anchor && tracks->source, return);
    auto quantaOf = [this](double time) {
        return _timeTrack->getBarDefinitionAtTime(time)->getQuantaForTime(1, time);
    };
    const bool tonal = hasTonalNotes();
    for (int32_t i = 0; i < _notes->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i));
        if (note->isSilenceOrNoise())
            continue;
        // A note group is written as one note: the main note's key, the last note's end.
        TRMelodyNote* keyNote = note;
        TRMelodyNote* last = note;
        if (note->isInNoteGroup()) {
            keyNote = note->getNoteGroupMainNote();
            last = static_cast<TRMelodyNote*>(note->getNoteGroup()->getLastObject());
            // The max keeps the loop from ever moving backward, so grouped notes after the current
            // one are skipped.
            i = std::max(i, _notes->getIndexOfObjectIdenticalTo(last));
        }
        auto* next = dynamic_cast<TRMelodyNote*>(last->getNextNoteInSegment());
        const int32_t scoreStart = note->getScorePosition(true);
        int32_t scoreEnd = 0;
        if (next) {
            scoreEnd = next->getScorePosition(true);
        } else {
            // For example, with scoreStart 1000 and an end at 2700 quanta, the length of 1700
            // rounds to 1536 and scoreEnd becomes 2536. A length of 500 or less, including a
            // negative one, truncates to 0 and becomes 768.
            const int64_t length = static_cast<int64_t>(quantaOf(last->getEndInSourceWave())) - scoreStart;
            scoreEnd = static_cast<int32_t>(std::clamp<int64_t>(scoreStart + std::max<int64_t>(kEighthQuanta, length / kEighthQuanta * kEighthQuanta),
                                                                INT32_MIN, INT32_MAX));
        }
        const int32_t anchorStart = quantaOf(note->getTimeAnchorInSourceWave());
        const int32_t anchorEnd = quantaOf(next ? next->getTimeAnchorInSourceWave() : last->getEndInSourceWave());
        const int32_t sourceStart = quantaOf(note->getStartInSourceWave());
        const int32_t sourceEnd = quantaOf(last->getEndInSourceWave());
        const int64_t starts[3] { static_cast<int64_t>(scoreStart) - origin, static_cast<int64_t>(anchorStart) - origin,
                                  static_cast<int64_t>(sourceStart) - origin };
        const int64_t ends[3] { static_cast<int64_t>(scoreEnd) - origin, static_cast<int64_t>(anchorEnd) - origin,
                                static_cast<int64_t>(sourceEnd) - origin };
        // A note ending at or before the origin in any one view is dropped from all three, so the
        // tracks keep the same notes.
        if (ends[0] <= 0 || ends[1] <= 0 || ends[2] <= 0)
            continue;
        // The step is clamped into the MIDI key range 0–127.
        const int32_t key = tonal ? std::clamp(keyNote->getStep(0, _toneScale), 0, 127) : kUntunedKey;
        QFList* lists[3] { tracks->score, tracks->anchor, tracks->source };
        for (int32_t t = 0; t < 3; t++) {
            auto clampTicks = [](int64_t ticks) { return static_cast<int32_t>(std::clamp<int64_t>(ticks, INT32_MIN, INT32_MAX)); };
            addMidiNote(lists[t], clampTicks(starts[t]), clampTicks(ends[t]), key);
        }
    }
}
