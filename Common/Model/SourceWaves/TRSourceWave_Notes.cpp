/*
 * Builds a wave's notes from separation candidates and re-tracks the pitch curves of a range of
 * notes. makeNotesFromSeparations derives its thresholds from the separation peak limit and
 * selects candidates in a way that depends on the mode. It starts one note at 0 and one at each
 * selected onset, then merges, splits and relabels notes using the modulation, pitch-weight,
 * energy and silence curves. redetectPitchOfNotes writes into the period, pitch and weight curves
 * for the frames covered by the notes, then refreshes the wave segments. setNoteSeparationMode
 * stores a mode with matching presets, reruns finishDetection, detects the key and hands the
 * results to the wave segments.
 */
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRPeriodTracking.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Detection/TRSeparationCandidates.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

// A frame counts as pitched only when its weight is above this value.
constexpr float kPitchedWeight = 0.000001f;
// A first candidate this close to 0 is skipped, because a note already starts at 0.
constexpr double kFirstCandidateLimit = 0.1;
constexpr double kShortNoteBeforeSilence = 0.07;
// This is in seconds, measured from a kept candidate's time to the next candidate's onset.
constexpr double kMelodicOnsetGap = 0.05;

TRMelodyNote* noteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

TRRawNoteSeparation* candidateAt(QFList* list, int32_t index)
{
    return static_cast<TRRawNoteSeparation*>(list->getObjectAtIndex(index));
}

/** A curve's floats copied out, at most `frames` of them; empty without the curve. */
std::vector<float> framesOf(QFData* curve, int32_t frames)
{
    if (!curve || frames <= 0)
        return {};
    // The count is capped by the frames asked for and by the whole floats in the curve; for
    // example, 402 bytes hold 100 floats.
    const int32_t count = std::min(frames, curve->getLength() / static_cast<int32_t>(sizeof(float)));
    std::vector<float> values(static_cast<size_t>(std::max(0, count)));
    if (!values.empty()) {
        // The bytes are read only while the curve is locked.
        curve->lockBytes();
        const auto* floats = static_cast<const float*>(curve->bytes());
        values.assign(floats, floats + count);
        curve->unlockBytes();
    }
    return values;
}

QFList* candidatesWhere(QFList* candidates, auto accepts)
{
    // The new list is autoreleased and keeps the candidates' original order.
    QFList* chosen = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < candidates->getCount(); i++)
        if (accepts(candidateAt(candidates, i)))
            chosen->addObject(candidateAt(candidates, i));
    return chosen;
}

/** The frames of a note: round(start x rate) to round(end x rate), within 0 .. frames. */
std::pair<int32_t, int32_t> noteFrames(TRMelodyNote* note, double frameRate, int32_t frames)
{
    // For example, at a frame rate of 100, a time of 1.234 s gives frame 123. NaN gives 0, and the
    // frame is clamped to 0..frames, with the end never before the start.
    auto frameOf = [&](double time) {
        const double frame = std::round(time * frameRate);
        return std::isfinite(frame) ? static_cast<int32_t>(std::clamp(frame, 0.0, static_cast<double>(frames))) : 0;
    };
    const int32_t first = frameOf(note->getStartInSourceWave());
    return { first, std::max(first, frameOf(note->getEndInSourceWave())) };
}

bool hasPitchedFrame(const std::vector<float>& weights, int32_t from, int32_t to)
{
    // Both ends are clamped to the vector, so an out-of-range or empty span gives false.
    to = std::min(to, static_cast<int32_t>(weights.size()));
    for (int32_t f = std::max(0, from); f < to; f++)
        if (weights[static_cast<size_t>(f)] > kPitchedWeight)
            return true;
    return false;
}

} // namespace

void TRSourceWave::makeNotesFromSeparations()
{
    using P = TRDetectSoundfileParameters;
    TRParameters::getDefaultParameters();
    const int32_t mode = _detectParameters->getNoteSeparationMode();
    // The peak limit is clamped to 0..2, so a runs from 4 down to 0. At s = 1, a = 1, b = c = 0.1,
    // d = 0.1 and the pitch limit is 70; at s = 0, b = 0.4, d ≈ 0.174 and the pitch limit is 280.
    const double s = std::clamp(static_cast<double>(_detectParameters->getSeparationPeakLimit()), 0.0, 2.0);
    const double a = (2.0 - s) * (2.0 - s);
    const double b = 0.1 * a;
    const double c = 0.1 * a;
    double d = 0.1 * std::pow(a, 0.4);
    const double pitchLimit = 70.0 * a;

    // The candidates that start notes.
    QFList* selected = nullptr;
    TRSeparationSelection selection;
    selection.duration = _duration;
    // Melodic selection runs two passes. A strict pass keeps region starts in the forced slot, and
    // its result then fills that slot for a looser pass that also weighs pitch changes.
    if (mode == P::kMelodicSeparation) {
        d = std::max(d, 0.05);
        QFList* forced = candidatesWhere(_melodicSeparations, [](TRRawNoteSeparation* k) {
            return (k->getKind() & (TRRawNoteSeparation::kNoteRegionStart | TRRawNoteSeparation::kNoiseRegionStart)) != 0;
        });
        selection.minimumScore = 0.15;
        selection.minimumStrength = 0.8f;
        selection.peakLimit = static_cast<float>(1.2 * c);
        selection.minimumGap = 0.05;
        selection.minimumPitchChangeGap = d;
        QFList* first = TRDetection_selectSeparations(_melodicSeparations, forced, selection);
        selection.minimumScore = b;
        selection.minimumStrength = 0.0f;
        selection.peakLimit = static_cast<float>(c);
        selection.usesPitchChanges = true;
        selection.minimumPitchChangeStrength = static_cast<float>(4.0 * b);
        selection.pitchChangeWeight = 0.7f;
        selected = TRDetection_selectSeparations(_melodicSeparations, first, selection);
        // A noise region's separation opens or closes the noise around it.
        for (int32_t i = 0; i < selected->getCount();) {
            TRRawNoteSeparation* k = candidateAt(selected, i);
            if (k->getKind() & TRRawNoteSeparation::kNoiseRegionStart) {
                if (k->getDirection() == -1) {
                    selected->removeObjectAtIndex(i);
                    continue;
                }
                if (k->getDirection() == 1 && i + 1 < selected->getCount())
                    selected->removeObjectAtIndex(i + 1);
            }
            i++;
        }
        // Each onset is compared with the last kept candidate. For example, a time of 1.00
        // followed by an onset of 1.03 is only 0.03 apart, so the later candidate goes.
        for (int32_t i = 1; i < selected->getCount();) {
            if (candidateAt(selected, i)->getOnsetTime() - candidateAt(selected, i - 1)->getTime() < kMelodicOnsetGap)
                selected->removeObjectAtIndex(i);
            else
                i++;
        }
    } else if (mode == P::kPolyphonicSeparation) {
        // Polyphonic selection first picks among high-band onsets. It then picks from those plus
        // any candidate stronger than 0.2 × a, using half the minimum score and the first result
        // in the forced slot.
        d = std::max(d, 0.1);
        selection.minimumScore = b;
        selection.peakLimit = static_cast<float>(c);
        selection.minimumGap = 0.1;
        selection.minimumPitchChangeGap = d;
        QFList* highBand = candidatesWhere(_percussiveSeparations,
                                           [](TRRawNoteSeparation* k) { return (k->getKind() & TRRawNoteSeparation::kHighBandOnset) != 0; });
        QFList* first = TRDetection_selectSeparations(highBand, nullptr, selection);
        QFList* pool = candidatesWhere(_percussiveSeparations, [&](TRRawNoteSeparation* k) {
            return (k->getKind() & TRRawNoteSeparation::kHighBandOnset) != 0 || k->getStrength() > 0.2 * a;
        });
        selection.minimumScore = b / 2.0;
        selected = TRDetection_selectSeparations(pool, first, selection);
    } else {
        // Any other mode uses a single pass over the percussive candidates with a 0.03 s gap.
        d = std::max(d, 0.03);
        selection.minimumScore = b;
        selection.peakLimit = static_cast<float>(c);
        selection.minimumGap = 0.03;
        selection.minimumPitchChangeGap = d;
        selected = TRDetection_selectSeparations(_percussiveSeparations, nullptr, selection);
    }

    // 1-3. A note from 0, then one from each candidate's onset.
    for (int32_t i = 0; i < _notes->getCount(); i++)
        noteAt(_notes, i)->forgetSourceWave(this);
    _notes->removeAllObjects();
    // This maps each note to the candidate that started it. The note at 0 has no entry, and
    // removeNote erases a note's entry.
    std::unordered_map<TRMelodyNote*, TRRawNoteSeparation*> madeBy;
    auto newNoteAt = [&](double start) {
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
        note->setSourceWave(this);
        note->initStartInSourceWave(start);
        addNote(note.get());
        return note.get();
    };
    newNoteAt(0.0);
    for (int32_t i = 0; i < selected->getCount(); i++) {
        TRRawNoteSeparation* k = candidateAt(selected, i);
        const double onset = k->getOnsetTime();
        if (i == 0 && onset <= kFirstCandidateLimit)
            continue;
        // A note must start after the one before it and inside the file.
        if (!(onset > noteAt(_notes, _notes->getCount() - 1)->getStartInSourceWave()) || !(onset < _duration))
            continue;
        madeBy[newNoteAt(onset)] = k;
    }
    // Only the last note's end is set here, and it is set to the file's duration.
    noteAt(_notes, _notes->getCount() - 1)->_setEndInSourceWave(_duration);

    // 4. Averages and pitches.
    for (int32_t i = 0; i < _notes->getCount(); i++) {
        noteAt(_notes, i)->findNoteAverages();
        noteAt(_notes, i)->findFinalPitchPosition();
    }

    const int32_t frames = _frameCount + 1;
    const std::vector<float> weights = framesOf(_pitchWeightCurve, frames);
    auto removeNote = [&](int32_t index) {
        TRMelodyNote* gone = noteAt(_notes, index);
        madeBy.erase(gone);
        gone->forgetSourceWave(this);
        _notes->removeObjectAtIndex(index);
    };
    auto takeEndOf = [&](int32_t keeper, int32_t index) { noteAt(_notes, keeper)->_setEndInSourceWave(noteAt(_notes, index)->getEndInSourceWave()); };

    if (mode == P::kMelodicSeparation) {
        // 5. Neighbours of about one pitch merge where their separation is weak.
        const std::vector<float> modulation = framesOf(getModulationCurve(), frames);
        constexpr int32_t kRegionKinds =
            TRRawNoteSeparation::kNoteRegionStart | TRRawNoteSeparation::kRhythmRegionStart | TRRawNoteSeparation::kNoiseRegionStart;
        for (int32_t i = 1; i < _notes->getCount();) {
            TRMelodyNote* p = noteAt(_notes, i - 1);
            TRMelodyNote* n = noteAt(_notes, i);
            const auto found = madeBy.find(n);
            if (found == madeBy.end()) {
                i++;
                continue;
            }
            TRRawNoteSeparation* k = found->second;
            // The three merge rules are: a weak pitch-change separation between close pitches; a
            // very weak plain separation; or deep modulation, where the allowed pitch distance
            // grows as 500 × depth, so a depth of 0.4 allows 200.
            const double r = std::fabs(static_cast<double>(p->getPitch()) - n->getPitch());
            const int32_t frame = getFrameForTime(k->getTime());
            // A separation beyond the modulation curve counts as having depth 0.
            const double depth = frame < static_cast<int32_t>(modulation.size()) ? modulation[static_cast<size_t>(frame)] : 0.0;
            const bool plain = (k->getKind() & kRegionKinds) == 0;
            const bool merges = (r < pitchLimit && (k->getKind() & TRRawNoteSeparation::kPitchChange) && k->getStrength() < 1.0f)
                || (r < pitchLimit && plain && k->getStrength() < 0.4f)
                || (depth > 0.3 && plain && r < 500.0 * depth && k->getStrength() < 1.5f);
            if (!merges) {
                i++;
                continue;
            }
            // The index stays the same, so the widened note is then compared with the new note
            // that follows it.
            takeEndOf(i - 1, i);
            removeNote(i);
            p->findFinalPitchPosition();
        }
        // 6. Notes without a pitched frame join the note before them.
        for (int32_t i = 1; i < _notes->getCount();) {
            TRMelodyNote* n = noteAt(_notes, i);
            const auto found = madeBy.find(n);
            // A note made by no candidate, or by one whose strength is not above 1.5 (NaN
            // included), is weak. Only weak notes without a pitched frame are merged.
            const bool weak = found == madeBy.end() || !(found->second->getStrength() > 1.5f);
            const auto [from, to] = noteFrames(n, _frameRate, _frameCount);
            if (!weak || hasPitchedFrame(weights, from, to)) {
                i++;
                continue;
            }
            TRMelodyNote* previous = noteAt(_notes, i - 1);
            previous->setEndInSourceWave(false, n->getEndInSourceWave());
            removeNote(i);
            previous->findFinalPitchPosition();
        }
    }

    // 7. Silence and noise.
    const std::vector<float> energy = framesOf(getEnergyCurve(), frames);
    const std::vector<float> silence = framesOf(getSilenceCurve(), frames);
    // Only frames present in both curves are used; without them, the silence pass is skipped.
    const auto usable = static_cast<int32_t>(std::min(energy.size(), silence.size()));
    const auto longSilence = static_cast<int32_t>(0.2 * _frameRate);
    const auto largestMargin = static_cast<int32_t>(0.05 * _frameRate);
    // A frame sounds only where the silence curve holds exactly 1.0.
    auto sounds = [&](int32_t f) { return f < usable && silence[static_cast<size_t>(f)] == 1.0f; };
    auto insertCopy = [&](TRMelodyNote* original, int32_t index, double start) {
        QFScopedRelease<TRMelodyNote> copy(static_cast<TRMelodyNote*>(original->copy()));
        copy->setSourceWave(this);
        copy->initStartInSourceWave(start);
        _notes->insertObjectAtIndex(copy.get(), index);
        return copy.get();
    };
    for (int32_t i = 0; usable > 0 && i < _notes->getCount(); i++) {
        TRMelodyNote* note = noteAt(_notes, i);
        // Frames are clamped to usable - 1 so that every index stays inside both vectors.
        const auto [m, n] = noteFrames(note, _frameRate, std::min(_frameCount, usable - 1));
        // The margin is 10% of the note's frames, capped at 0.05 s. At 100 frames per second, a
        // 30-frame note gets 3, while a 200-frame note gets 5 instead of 20.
        const int32_t margin = std::min(static_cast<int32_t>((n - m) * 0.1), largestMargin);
        const int32_t from = m + margin;
        const int32_t to = n - margin;
        int32_t loudest = from;
        bool anySound = false;
        for (int32_t f = from; f < to; f++) {
            if (energy[static_cast<size_t>(f)] > energy[static_cast<size_t>(loudest)])
                loudest = f;
            anySound = anySound || sounds(f);
        }
        if (!anySound) {
            // A soundless note becomes a silence only if it is the first note or lasts at least
            // 0.2 s.
            if (i == 0 || n - m >= longSilence)
                note->_setNoteType(TRMelodyNote::kSilenceNote);
            continue;
        }
        // The scan starts at the loudest frame and looks for the first silent run of at least 0.2
        // s. Shorter runs are jumped over, and a note is split at most once.
        for (int32_t r = loudest; r < to; r++) {
            if (sounds(r))
                continue;
            int32_t k = r;
            while (k < to && !sounds(k))
                k++;
            if (k - r < longSilence) {
                r = k;
                continue;
            }
            // Frame indexes are divided by the frame rate to give start times in seconds. The
            // silence copy goes right after the note, and the part after the run follows it.
            insertCopy(note, i + 1, r / _frameRate)->_setNoteType(TRMelodyNote::kSilenceNote);
            if (k < to) {
                TRMelodyNote* rest = insertCopy(note, i + 2, k / _frameRate);
                // The part after the silence becomes noise when none of its frames is pitched.
                if (!hasPitchedFrame(weights, k, to))
                    rest->_setNoteType(TRMelodyNote::kNoiseNote);
            }
            break;
        }
    }

    // 8. A short note before a silence goes to its neighbours.
    for (int32_t i = 1; i + 1 < _notes->getCount();) {
        TRMelodyNote* before = noteAt(_notes, i - 1);
        TRMelodyNote* note = noteAt(_notes, i);
        TRMelodyNote* after = noteAt(_notes, i + 1);
        if (!after->isSilence() || !(note->getDurationInSourceWave() < kShortNoteBeforeSilence)) {
            i++;
            continue;
        }
        if (before->isSilence()) {
            takeEndOf(i - 1, i + 1);
            removeNote(i + 1);
            removeNote(i);
        } else if (mode == P::kMelodicSeparation) {
            takeEndOf(i - 1, i);
            removeNote(i);
        } else {
            i++;
            continue;
        }
        // The loop steps back one place, but never below 1, so the neighbours of the removed notes
        // are checked again.
        i = std::max(1, i - 1);
    }

    // 9. Neighbouring silences become one.
    for (int32_t i = 1; i < _notes->getCount();) {
        if (noteAt(_notes, i - 1)->isSilence() && noteAt(_notes, i)->isSilence()) {
            takeEndOf(i - 1, i);
            removeNote(i);
        } else {
            i++;
        }
    }
}

int32_t TRSourceWave::redetectPitchOfNotes(QFList* notes, bool smooths, bool octaveDown, bool fixedPitch)
{
    // The method returns 0 without touching anything when the notes, a curve or a positive frame
    // rate is missing; otherwise it returns 3.
    if (!notes || notes->getCount() == 0 || !_periodCurve || !_pitchCurve || !_pitchWeightCurve || !(_frameRate > 0.0))
        return 0;
    TRMelodyNote* firstNote = noteAt(notes, 0);
    TRMelodyNote* lastNote = noteAt(notes, notes->getCount() - 1);
    const double from = firstNote->getStartInSourceWave();
    const double to = lastNote->getEndInSourceWave();
    auto floats = [](QFData* curve) { return curve->getLength() / static_cast<int32_t>(sizeof(float)); };
    // The frame limit is the shortest of the three curves and frameCount + 1.
    const int32_t length = std::min({ floats(_periodCurve), floats(_pitchCurve), floats(_pitchWeightCurve), _frameCount + 1 });
    // The range holds every frame written below: tracking starts at trunc(rate x start), the
    // fixed pitch at its rounded start, and neither passes the rounded end of the last note.
    auto clampFrame = [&](double frame) {
        return std::isfinite(frame) ? static_cast<int32_t>(std::clamp(frame, 0.0, static_cast<double>(std::max(0, length)))) : 0;
    };
    // For example, at 100 frames per second, a range from 0.504 s to 2.006 s gives frames 50 up
    // to, but not including, 202.
    const int32_t firstFrame = clampFrame(std::floor(from * _frameRate));
    const int32_t endFrame = std::max(firstFrame, clampFrame(std::round(to * _frameRate) + 1.0));
    setPitchDetectionValues(firstFrame, endFrame - firstFrame);

    // All three curves stay locked for the whole writing phase and are unlocked in reverse order.
    _periodCurve->lockBytes();
    _pitchCurve->lockBytes();
    _pitchWeightCurve->lockBytes();
    // The spans cover frames 0 to endFrame - 1, and endFrame never passes the frame limit.
    const auto count = static_cast<size_t>(endFrame);
    std::span<float> periods(static_cast<float*>(_periodCurve->bytes()), count);
    std::span<float> pitches(static_cast<float*>(_pitchCurve->bytes()), count);
    std::span<float> weights(static_cast<float*>(_pitchWeightCurve->bytes()), count);
    std::vector<float> trackingBuffer;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = noteAt(notes, i);
        // The frequency doubles for each 1200 added to the note's centre plus its detection
        // correction.
        const double hertz = 8.1757989 * std::pow(2.0, (static_cast<double>(note->getOrigPitchCenter()) + note->getPitchDetectCorrection()) / 1200.0);
        // With a fixed pitch, each frame of the note from the range start on gets a constant
        // period, a pitch value and a weight of 0.5. Notes whose period is not positive and finite
        // are left alone.
        if (fixedPitch) {
            const auto [m, n] = noteFrames(note, _frameRate, endFrame);
            const double period = _sampleRate / hertz;
            if (!std::isfinite(period) || !(period > 0.0))
                continue;
            const auto cents = static_cast<float>(1731.234049 * std::log(_sampleRate / period * 0.122312206));
            for (int32_t f = std::max(m, firstFrame); f < n; f++) {
                periods[static_cast<size_t>(f)] = static_cast<float>(period);
                pitches[static_cast<size_t>(f)] = cents;
                weights[static_cast<size_t>(f)] = 0.5f;
            }
            continue;
        }
        TRPeriodTrackingInput input;
        input.wave = this;
        input.sampleCount = _sampleCount;
        input.sampleRate = _sampleRate;
        input.frameRate = _frameRate;
        input.samplesPerPeriodDivisor = 5.0;
        input.maximumPitchSlope = 20.0;
        TRPeriodTrackingRegion region;
        // A non-finite frequency gives a pitch hint of 0.
        region.pitchHint = std::isfinite(hertz) ? hertz : 0.0;
        region.bestPitchTime = note->getEnergyMedianTime();
        region.outerStart = std::max(note->getStartInSourceWave(), from);
        region.outerEnd = note->getEndInSourceWave();
        region.octaveDown = octaveDown;
        region.settles = true;
        region.smooths = smooths;
        double meanPitch = region.pitchHint;
        TRDetection_trackPeriodInRegion(input, region, periods, weights, &meanPitch, trackingBuffer);
    }
    // The tracking buffer is reused across notes, and its storage is freed here.
    trackingBuffer = {};
    // Only tracked periods still need voicing and conversion to cents; the fixed path has already
    // written its pitch values.
    if (!fixedPitch) {
        QFData* silenceCurve = getSilenceCurve();
        const std::vector<float> mask = framesOf(silenceCurve, endFrame);
        TRDetection_findVoicedSegments({}, weights, pitches, mask, firstFrame, endFrame, 20.0, _frameRate);
        // The limit is at least 1; for example, a strength limit of 2 gives 1.0, and a limit of 5
        // gives 1.5.
        const float limit = std::max(1.0f, 0.3f * _separationStrengthLimit);
        QFList* strong = TRDetection_selectStrongSeparations(_percussiveSeparations, limit, from, to, _duration);
        TRDetection_convertPeriodsToCents(periods, pitches, firstFrame, endFrame, strong, _frameRate, _sampleRate);
    }
    _pitchWeightCurve->unlockBytes();
    _pitchCurve->unlockBytes();
    _periodCurve->unlockBytes();
    // The modulation curve is released once the curves have changed.
    QFRelease(_modulationCurve);

    // Note analysis values are refreshed, and a detection file written for a plain path, only
    // while the editor window is current.
    if (TRTirandelApplication::isEditorWindowCurrent()) {
        for (int32_t i = _notes->getCount() - 1; i >= 0; i--)
            noteAt(_notes, i)->updateAnalysisValues();
        TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
        if (_soundFilePath && pool->isPlainFilePath(_soundFilePath))
            pool->writeDetectionFile(this);
    }
    // The segments are iterated over a copy of the list, so changes to the wave's own list during
    // a refresh do not disturb the loop.
    QFScopedRelease<QFList> segments(QFNew<QFList>());
    segments->addObjectsFromList(_waveSegments);
    for (int32_t i = 0; i < segments->getCount(); i++)
        static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i))->refreshNotesInSourceRange(from, to);
    return 3;
}

void TRSourceWave::setNoteSeparationMode(int32_t mode)
{
    using P = TRDetectSoundfileParameters;
    // Any mode other than melodic or percussive is stored as polyphonic.
    if (mode == P::kMelodicSeparation) {
        _detectParameters->setNoteSeparationMode(P::kMelodicSeparation);
        _detectParameters->setNotesHaveTonalMeaning(P::kYes);
        _detectParameters->setShouldAdaptPitchTransition(P::kYes);
        QFAssign(_playAlgorithmParams, TRPlayAlgorithmParams::createMelodicPreset());
    } else {
        const bool percussive = mode == P::kPercussiveSeparation;
        _detectParameters->setNoteSeparationMode(percussive ? P::kPercussiveSeparation : P::kPolyphonicSeparation);
        _detectParameters->setNotesHaveTonalMeaning(P::kNo);
        _detectParameters->setShouldAdaptPitchTransition(P::kNo);
        TRPlayAlgorithmParams* preset = TRPlayAlgorithmParams::createPercussivePreset();
        // Percussive mode gets attack 1.0 and a Fourier size of 2048, while polyphonic mode gets
        // 0.5 and 4096.
        preset->setAttackValue(percussive ? 1.0f : 0.5f);
        preset->setFourierSize(percussive ? 2048 : 4096);
        QFAssign(_playAlgorithmParams, preset);
    }
    // Detection is rerun only after the mode and presets are stored, so it uses the new mode.
    finishDetection();

    if (_notes->getCount() > 2 && _detectParameters->getNoteSeparationMode() == P::kPolyphonicSeparation) {
        std::vector<float> durations;
        for (int32_t i = 0; i < _notes->getCount(); i++)
            durations.push_back(static_cast<float>(noteAt(_notes, i)->getDurationInSourceWave()));
        // For example, durations of 0.1, 0.2 and 0.5 s have a median of 0.2, which is below 0.22,
        // so the Fourier size drops to 2048.
        if (TRMedianOfFloats(durations.data(), static_cast<int32_t>(durations.size())) < 0.22f)
            _playAlgorithmParams->setFourierSize(2048);
    }

    // For tonal notes, steps are first assigned against the standard scale, the key is then
    // detected from them, and the notes are reassigned to it with a threshold of 20.
    if (hasTonalNotes()) {
        WBToneScale* standard = WBToneScale::getDefaultToneScale();
        for (int32_t i = _notes->getCount() - 1; i >= 0; i--)
            noteAt(_notes, i)->assignToneScaleStep(standard, nullptr, false, 0.0f);
        _toneScale->copyFromToneScale(detectKey(_notes, nullptr));
        for (int32_t i = _notes->getCount() - 1; i >= 0; i--)
            noteAt(_notes, i)->assignToneScaleStep(_toneScale, nullptr, false, 20.0f);
    } else {
        _toneScale->setNotesPerOctave(12);
    }
    _toneScale->_setDefinitionState(1);

    updateWaveSegmentsFromDetection();
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    // Unlike the editor refresh after re-tracking, writing here also requires a loaded sound file.
    if (_soundFile && _soundFilePath && pool->isPlainFilePath(_soundFilePath))
        pool->writeDetectionFile(this);
}

void TRSourceWave::updateWaveSegmentsFromDetection()
{
    // The segments are iterated over a copy of the list, so the loop does not depend on the wave's
    // own list staying unchanged.
    QFScopedRelease<QFList> segments(QFNew<QFList>());
    segments->addObjectsFromList(_waveSegments);
    for (int32_t i = 0; i < segments->getCount(); i++)
        static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i))->takeNotesFromDetectedSourceWave(true, true);
}
