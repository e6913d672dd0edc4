// How much each frame belongs to the core of its note (the blend table), and how far the source
// pitch strays from the note's pitch centre there (the deviation table).
#include "Common/Model/WaveSegments/TRWaveSegment_TablesSupport.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace TRSegmentTables;

namespace {

/** The index at or after `from` (up to `last`) where the curve stops falling; `last` when it never does. */
int32_t nextValley(const std::vector<float>& s, int32_t from, int32_t last)
{
    // Advances while the next sample is strictly lower, so a flat stretch stops the walk; when the
    // curve falls all the way, the result is `last`.
    int32_t k = from;
    while (k < last && s[static_cast<size_t>(k) + 1] < s[static_cast<size_t>(k)])
        k++;
    return k;
}

/** The index at or after `from` (up to `last`) where the curve stops rising. */
int32_t nextPeak(const std::vector<float>& s, int32_t from, int32_t last)
{
    int32_t k = from;
    // Uses >= so flat stretches count as rising and are passed over on the way to the peak.
    while (k < last && s[static_cast<size_t>(k) + 1] >= s[static_cast<size_t>(k)])
        k++;
    return k;
}

/** Rising runs from each valley to the next peak and falling runs from each peak to the next
 *  valley are stretched to 0..1 over [first, last]; false when the curve never has a valley. */
bool normaliseRuns(std::vector<float>& s, int32_t first, int32_t last)
{
    // The search starts at the first valley, so any falling lead-in from `first` keeps its
    // original values.
    const int32_t start = nextValley(s, first, last);
    if (start >= last)
        return false;
    // Writes go to a copy, so every run is scaled against the unmodified values in `s`.
    std::vector<float> out(s);
    int32_t valley = start;
    while (valley < last) {
        const int32_t peak = nextPeak(s, valley, last);
        // The peak frame is written by the following fall loop, where it maps to exactly 1; only
        // when the rise reaches `last` does the rise loop include that final frame.
        const int32_t riseEnd = peak == last ? last + 1 : peak;
        // The tiny floor keeps a flat run from dividing by zero.
        const float rise = std::max(s[static_cast<size_t>(peak)] - s[static_cast<size_t>(valley)], 0.000001f);
        for (int32_t k = valley; k < riseEnd; k++)
            out[static_cast<size_t>(k)] = (s[static_cast<size_t>(k)] - s[static_cast<size_t>(valley)]) / rise;
        if (peak >= last)
            break;
        int32_t next = peak;
        // Uses <= so flat stretches after a peak are scaled as part of the fall.
        while (next < last && s[static_cast<size_t>(next) + 1] <= s[static_cast<size_t>(next)])
            next++;
        const int32_t fallEnd = next == last ? last + 1 : next;
        const float fall = std::max(s[static_cast<size_t>(peak)] - s[static_cast<size_t>(next)], 0.000001f);
        for (int32_t k = peak; k < fallEnd; k++)
            out[static_cast<size_t>(k)] = (s[static_cast<size_t>(k)] - s[static_cast<size_t>(next)]) / fall;
        valley = next;
    }
    // Only [first, last] is written back; frames outside keep their old values.
    std::copy(out.begin() + first, out.begin() + last + 1, s.begin() + first);
    return true;
}

// Smoothing is skipped when the length is under one frame or the range is empty.
void smoothRange(std::vector<float>& s, int32_t first, int32_t last, double length)
{
    if (length >= 1.0 && last >= first)
        TRSmoothCurveWithEdgeMode(s.data() + first, last - first + 1, static_cast<float>(length), TRCurveEdgeZero);
}

} // namespace

void TRWaveSegment::_calcRawNoteBlendTables(QFList* notes)
{
    // On any of these early returns both tables are left as they were.
    if (!_sourceWave || !_sourceWave->isDetected() || !notes || notes->getCount() == 0)
        return;
    QFList* covered = widenedNotes(notes, true, true);
    const int32_t count = covered->getCount();
    const int32_t frames = _frameCount;
    const double rate = _sourceFrameRate;
    TRMelodyNote* firstNote = noteAt(covered, 0);
    TRMelodyNote* lastNote = noteAt(covered, count - 1);
    // An edge note with no neighbour on that side extends the worked range to frame 0, or to
    // `frames` below.
    const int32_t first = firstNote->getPreviousNoteInSegment() ? _frameOf(firstNote->getStartInSourceWave()) : 0;
    const int32_t last = lastNote->getNextNoteInSegment() ? _frameOf(lastNote->getEndInSourceWave()) : frames;
    // Holds frames + 1 entries, so index `frames` is valid when `last` equals `frames`.
    std::vector<float> s(static_cast<size_t>(frames) + 1, 0.0f);

    SourceCurve level(_sourceWave->getLevelCurve(), _firstFrame);
    SourceCurve voicing(_sourceWave->getPitchWeightCurve(), _firstFrame);
    SourceCurve pitch(_sourceWave->getPitchCurve(), _firstFrame);
    for (int32_t k = first; k <= last; k++) {
        const float v = voicing.at(k, 0.0f);
        // Weight is level^0.25 times voicing cubed; for example, level 16 and voicing 0.5 give 2 ×
        // 0.125 = 0.25.
        const float weight = v >= 0.000001f ? std::pow(std::max(level.at(k, 0.0f), 0.0f), 0.25f) * v * v * v : 0.0f;
        // The 0.00001 floor and finiteOr keep every sample positive and finite before smoothing.
        s[static_cast<size_t>(k)] = finiteOr(std::max(weight, 0.00001f), 0.00001f);
    }
    // Lengths are scaled from a 441 frames-per-second reference, so this is 30 frames at 441 and
    // 60 at 882.
    smoothRange(s, first, last, rate / 441.0 * 30.0);

    // Around every border the curve is cut to zero, so that the smoothing leaves dips there.
    const int32_t defaultBorder = truncatedIndex(rate * 0.023);
    auto borderOf = [&](TRNote* note) {
        const double duration = note->getDurationInSourceWave();
        // Notes shorter than 0.07 s use 30% of their own duration in place of the 0.023 s default.
        return duration < 0.07 ? truncatedIndex(duration * 0.3 * rate) : defaultBorder;
    };
    // Zeroing is clamped to [first, last] and does nothing when `from` exceeds `to`.
    auto zero = [&](int32_t from, int32_t to) {
        for (int32_t k = std::max(from, first); k <= std::min(to, last); k++)
            s[static_cast<size_t>(k)] = 0.0f;
    };
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(covered, i);
        TRNote* previous = note->getPreviousNoteInSegment();
        const int32_t start = _frameOf(note->getStartInSourceWave());
        // The cut reaches back by the previous note's border and forward by this note's border.
        zero(start - (previous ? borderOf(previous) : defaultBorder), start + borderOf(note) - 1);
    }
    // Zeroes the lead-in before the first note, along with the last note's closing border below.
    zero(first, _frameOf(firstNote->getStartInSourceWave()) - 1);
    zero(_frameOf(lastNote->getEndInSourceWave()) - borderOf(lastNote), last);
    const double narrow = rate / 441.0 * 10.0;
    smoothRange(s, first, last, narrow);

    // Each note's core is held at the higher of its two inner maxima.
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(covered, i);
        const int32_t start = std::clamp(_frameOf(note->getStartInSourceWave()), first, last);
        const int32_t end = std::clamp(_frameOf(note->getEndInSourceWave()), first, last);
        // p1 is the first peak after the first valley from the note's start.
        const int32_t p1 = nextPeak(s, nextValley(s, start, end), end);
        int32_t p2 = end;
        // Walks back from the end down the final rising slope to its valley, then up the next loop
        // to the last inner peak, p2.
        while (p2 > start && s[static_cast<size_t>(p2) - 1] < s[static_cast<size_t>(p2)])
            p2--;
        while (p2 > start && s[static_cast<size_t>(p2) - 1] >= s[static_cast<size_t>(p2)])
            p2--;
        const float plateau = std::max(s[static_cast<size_t>(p1)], s[static_cast<size_t>(p2)]);
        // When p1 lies after p2 the loop is empty and the note keeps its shape.
        for (int32_t k = p1; k <= p2; k++)
            s[static_cast<size_t>(k)] = plateau;
    }
    smoothRange(s, first, last, narrow);

    // On failure, neither table is written.
    if (!normaliseRuns(s, first, last)) {
        QFLog("Wave Segment: rawNoteBlendTable: Hier stimmt was nicht!");
        return;
    }

    // The best pitch position lies at the core's maximum; notes without a transition on a side
    // are wholly core on that side.
    const int32_t end = frames + 1;
    int32_t written = first;
    int32_t writtenEnd = last + 1;
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(covered, i);
        auto* previous = static_cast<TRMelodyNote*>(note->getPreviousNoteInSegment());
        auto* next = static_cast<TRMelodyNote*>(note->getNextNoteInSegment());
        // Outer edges of the first and last note reach 0 and frames + 1, so 150–151 can range past
        // [first, last].
        const int32_t from = previous ? _frameOf(note->getStartInSourceWave()) : 0;
        const int32_t to = next ? _frameOf(note->getEndInSourceWave()) : end;
        // Widens the copied range to cover every note's span.
        written = std::min(written, from);
        writtenEnd = std::max(writtenEnd, to);
        auto positionOf = [&](int32_t frame) {
            return std::clamp(frame * _sourceFramePeriod, 0.0, _duration) + _timeOffsetToSourceWave;
        };
        // Silence and noise notes are wholly core, with their best position at their start.
        if (note->isSilenceOrNoise()) {
            for (int32_t k = from; k < to; k++)
                s[static_cast<size_t>(k)] = 1.0f;
            note->_setBestPitchPosition(positionOf(from));
            continue;
        }
        int32_t peak = from;
        // Strict > keeps the earliest frame of a tied maximum.
        for (int32_t k = from; k < to; k++) {
            if (s[static_cast<size_t>(k)] > s[static_cast<size_t>(peak)])
                peak = k;
        }
        note->_setBestPitchPosition(positionOf(peak));
        // Without an incoming transition, everything up to the peak is core and the best position
        // moves to the note's start.
        if (!previous || previous->isSilenceOrNoise() || !previous->wantsPitchTransition()) {
            for (int32_t k = from; k <= peak && k < to; k++)
                s[static_cast<size_t>(k)] = 1.0f;
            note->_setBestPitchPosition(positionOf(from));
        }
        // The outgoing side depends on this note's own wantsPitchTransition, not the next note's.
        if (!next || next->isSilenceOrNoise() || !note->wantsPitchTransition()) {
            for (int32_t k = peak; k < to; k++)
                s[static_cast<size_t>(k)] = 1.0f;
        }
    }

    TableBytes<float> blend(_rawNoteBlendTable);
    for (int32_t k = std::max(written, 0); k < std::min(writtenEnd, end); k++)
        blend.values()[k] = 1.0f - s[static_cast<size_t>(k)];

    // The deviation from each note's pitch centre, faded in and out at its borders.
    TableBytes<float> deviation(_rawNoteDeviationTable);
    // For example, 5 frames at 441 frames per second.
    const int32_t fadeLength = truncatedIndex(rate / 441.0 * 5.0);
    const double smoothing = rate / 441.0 * 100.0;
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(covered, i);
        const int32_t from = note->getPreviousNoteInSegment() ? _frameOf(note->getStartInSourceWave()) : 0;
        const int32_t to = note->getNextNoteInSegment() ? _frameOf(note->getEndInSourceWave()) : frames;
        if (to <= from)
            continue;
        const float centre = note->getOrigPitchCenter();
        std::vector<float> d(static_cast<size_t>(to - from));
        for (int32_t k = from; k < to; k++) {
            const float value = pitch.at(k, centre);
            // Samples more than 100 away from the centre, or non-finite, are replaced by the
            // centre.
            d[static_cast<size_t>(k - from)] = std::fabs(value - centre) > 100.0f || !std::isfinite(value) ? centre : value;
        }
        if (smoothing >= 1.0)
            TRSmoothCurveWithEdgeValues(d.data(), to - from, static_cast<float>(smoothing), centre, centre);
        for (int32_t k = from; k < to; k++)
            deviation.values()[k] = centre - d[static_cast<size_t>(k - from)];
        const int32_t noteStart = _frameOf(note->getStartInSourceWave());
        const int32_t noteEnd = _frameOf(note->getEndInSourceWave());
        for (int32_t k = 0; k < fadeLength; k++) {
            // The factor climbs linearly from 0; with fadeLength 5 it takes the values 0, 0.2,
            // 0.4, 0.6 and 0.8, so the border frame itself becomes 0.
            const float factor = static_cast<float>(k) / fadeLength;
            if (noteStart + k <= frames)
                deviation.values()[noteStart + k] *= factor;
            if (noteEnd - k >= 0)
                deviation.values()[noteEnd - k] *= factor;
        }
    }
    // The last table entry is always zero, whatever the loops wrote there.
    deviation.values()[frames] = 0.0f;
}
