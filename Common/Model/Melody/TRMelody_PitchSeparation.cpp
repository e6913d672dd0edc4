// Cutting a note where its pitch curve changes: at the steps between held pitches, and at the
// steep steps of a glide.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Curves/TRCurveView.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Frames with a pitch weight below this are unvoiced.
constexpr float kVoicedWeight = 0.000001f;
// The smoothing lengths of the held-pitch search, in frames at 441 per second.
constexpr double kFastLength = 5.0;
constexpr double kSlowLength = 80.0;
constexpr double kReferenceFrameRate = 441.0;
// Candidates of the held-pitch search lie at least a sixteenth of a second / 3 from each other.
constexpr double kPitchChangeSpacing = 0.0625 / 3.0;
// A piece whose pitch differs by no more than this (cents) from the one before is the same note.
constexpr double kSamePitchCents = 40.0;
constexpr double kLevelDropShare = 0.2;
constexpr double kWeightDropShare = 0.05;
// The glide search: its spacing (seconds), the change a glide needs and the steps it cuts at.
constexpr double kGlideSpacing = 0.025;
constexpr double kLeastGlideCents = 250.0;
constexpr double kStepCents = 70.0;
constexpr double kLongPieceCents = 170.0;
constexpr double kInnerStepCents = 100.0;
constexpr double kGlideSmoothing = 10.0;

/** The frames of a sounding note in its segment: where they start in the segment and how many. */
struct NoteFrameSpan {
    TRWaveSegment* segment = nullptr;
    TRSourceWave* wave = nullptr;
    double rate = 0.0;
    int32_t start = 0;
    int32_t count = 0;
};

bool noteFrameSpan(QFList* notes, TRMelody* melody, NoteFrameSpan* span)
{
    auto* note = notes && notes->getCount() > 0 ? dynamic_cast<TRMelodyNote*>(notes->getObjectAtIndex(0)) : nullptr;
    if (!note || note->isSilence() || !note->getWaveSegment() || !melody->getMelodyNotes()->containsObjectIdenticalTo(note))
        return false;
    span->segment = note->getWaveSegment();
    span->wave = span->segment->getSourceWave();
    span->rate = span->segment->getFrameRate();
    if (!span->wave || !(span->rate > 0.0))
        return false;
    span->start = span->segment->getFrameIndexForSourceTime(note->getStartInSourceWave());
    span->count = span->segment->getFrameIndexForSourceTime(note->getEndInSourceWave()) - span->start;
    return true;
}

/** The source time of a frame of the segment, within the segment. */
double sourceTimeOfFrame(TRWaveSegment* segment, double rate, int32_t frame)
{
    return segment->getTimeOffsetToSourceWave() + std::min(std::max(frame / rate, 0.0), segment->getDuration());
}

/** Drops candidates that lie much nearer to their previous neighbour than the spacing around
 *  them, and a last one crowded against the end; a removal looks at the same index again. */
void spaceCandidates(std::vector<int32_t>& candidates, int32_t n)
{
    size_t k = 0;
    while (k < candidates.size()) {
        const int32_t c = candidates[k];
        const int32_t p = k > 0 ? candidates[k - 1] : 0;
        const int32_t q = k + 1 < candidates.size() ? candidates[k + 1] : n;
        bool remove = false;
        if (k == 0) {
            remove = c - p < (q - c) / 2.0;
        } else {
            const int32_t pp = k > 1 ? candidates[k - 2] : 0;
            remove = c - p < std::min(q - c, p - pp) / 2.0;
        }
        if (!remove && k + 1 == candidates.size())
            remove = q - c < (c - p) / 2.0;
        if (remove)
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
        else
            k++;
    }
}

struct PieceMeans {
    double pitch = 0.0;
    double level = 0.0;
    double weight = 0.0;
};

/** The means over the middle third of a piece; a piece too short for thirds takes its whole span. */
PieceMeans middleThirdMeans(const std::vector<float>& pitch, const std::vector<float>& level, const std::vector<float>& weight, int32_t s,
                           int32_t e)
{
    int32_t from = s + (e - s) / 3;
    int32_t to = e - (e - s) / 3;
    if (to <= from) {
        from = s;
        to = std::max(e, s + 1);
    }
    to = std::min(to, static_cast<int32_t>(pitch.size()));
    PieceMeans means;
    if (to <= from)
        return means;
    for (int32_t i = from; i < to; i++) {
        means.pitch += pitch[static_cast<size_t>(i)];
        means.level += level[static_cast<size_t>(i)];
        means.weight += weight[static_cast<size_t>(i)];
    }
    const double count = to - from;
    means.pitch /= count;
    means.level /= count;
    means.weight /= count;
    return means;
}

} // namespace

QFList* TRMelody::separateNoteAtPitchChanges(QFList* notes, int32_t grid)
{
    NoteFrameSpan span;
    if (!noteFrameSpan(notes, this, &span))
        return nullptr;
    auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(0));
    const double r = span.rate;
    const int32_t m = static_cast<int32_t>(r * kPitchChangeSpacing);
    const int32_t n = span.count;
    if (m < 1 || 3 * m > n)
        return nullptr;

    const int32_t base = span.segment->getFirstFrame() + span.start;
    std::vector<float> pitch(static_cast<size_t>(n));
    std::vector<float> level(static_cast<size_t>(n));
    std::vector<float> weight(static_cast<size_t>(n));
    {
        TRCurveView pitchCurve(span.wave->getPitchCurve(), base);
        TRCurveView levelCurve(span.wave->getLevelCurve(), base);
        TRCurveView weightCurve(span.wave->getPitchWeightCurve(), base);
        for (int32_t i = 0; i < n; i++) {
            pitch[static_cast<size_t>(i)] = pitchCurve.at(i);
            level[static_cast<size_t>(i)] = levelCurve.at(i);
            weight[static_cast<size_t>(i)] = weightCurve.at(i);
        }
    }
    const float centre = note->getOrigPitchCenter();
    std::vector<float> fast = pitch;
    std::vector<float> slow = pitch;
    TRSmoothCurveWithEdgeValues(fast.data(), n, static_cast<float>(kFastLength * r / kReferenceFrameRate), centre, centre);
    TRSmoothCurveWithEdgeValues(slow.data(), n, static_cast<float>(kSlowLength * r / kReferenceFrameRate), centre, centre);
    std::vector<float> d(static_cast<size_t>(n));
    for (size_t i = 0; i < d.size(); i++)
        d[i] = fast[i] - slow[i];

    std::vector<int32_t> candidates;
    for (int32_t i = m; i < n - m;) {
        const float before = d[static_cast<size_t>(i - 1)];
        const float at = d[static_cast<size_t>(i)];
        if ((before < 0.0f && at >= 0.0f) || (before > 0.0f && at <= 0.0f)) {
            candidates.push_back(std::fabs(before) <= std::fabs(at) ? i - 1 : i);
            i += m + 1;
        } else {
            i++;
        }
    }
    spaceCandidates(candidates, n);

    // Neighbouring pieces of one pitch, or a piece much quieter or less voiced than the one before,
    // are not notes of their own.
    const double silenceLevel = static_cast<double>(span.wave->getMeanPeakLevel()) * span.wave->getDetectSoundfileParameters()->getSilenceNoteLimit();
    std::vector<int32_t> bounds { 0 };
    bounds.insert(bounds.end(), candidates.begin(), candidates.end());
    bounds.push_back(n);
    std::vector<bool> removed(candidates.size(), false);
    PieceMeans reference = middleThirdMeans(pitch, level, weight, bounds[0], bounds[1]);
    const size_t pieces = bounds.size() - 1;
    for (size_t j = 1; j < pieces; j++) {
        const PieceMeans means = middleThirdMeans(pitch, level, weight, bounds[j], bounds[j + 1]);
        const bool same = std::fabs(means.pitch - reference.pitch) <= kSamePitchCents || means.level <= kLevelDropShare * reference.level
            || means.level <= silenceLevel || means.weight <= kWeightDropShare * reference.weight;
        if (same) {
            removed[j - 1] = true;
            if (j + 1 == pieces)
                break;
        } else {
            reference = means;
        }
    }
    std::vector<int32_t> kept;
    for (size_t k = 0; k < candidates.size(); k++) {
        if (!removed[k])
            kept.push_back(candidates[k]);
    }
    spaceCandidates(kept, n);
    if (kept.empty())
        return nullptr;

    std::vector<double> times;
    for (int32_t c : kept)
        times.push_back(sourceTimeOfFrame(span.segment, r, span.start + c));
    return _separateNoteAtSourceTimes(note, times.data(), static_cast<int32_t>(times.size()), grid);
}

QFList* TRMelody::separateNoteAtPitchGlides(QFList* notes, int32_t grid)
{
    NoteFrameSpan span;
    if (!noteFrameSpan(notes, this, &span))
        return nullptr;
    auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(0));
    const double r = span.rate;
    const int32_t m = static_cast<int32_t>(r * kGlideSpacing);
    if (m < 1 || span.count <= 0)
        return nullptr;

    const int32_t base = span.segment->getFirstFrame() + span.start;
    TRCurveView pitchCurve(span.wave->getPitchCurve(), base);
    TRCurveView weightCurve(span.wave->getPitchWeightCurve(), base);
    int32_t f = 0;
    while (f < span.count && weightCurve.at(f) < kVoicedWeight)
        f++;
    int32_t l = span.count - 1;
    while (l > f && weightCurve.at(l) < kVoicedWeight)
        l--;
    if (f >= span.count)
        return nullptr;
    const int32_t L = l - f;
    const double S = L > 10 ? static_cast<double>(pitchCurve.at(f + L - 6)) - pitchCurve.at(f + 4) : 0.0;
    if (L < 3 * m || std::fabs(S) < kLeastGlideCents)
        return nullptr;

    // The curve held at its first value against the glide's direction, and its slopes.
    const float first = pitchCurve.at(f);
    std::vector<float> A(static_cast<size_t>(L));
    A[0] = first;
    for (int32_t k = 1; k < L; k++) {
        const float value = pitchCurve.at(f + k);
        A[static_cast<size_t>(k)] = S > 0.0 ? std::max(value, first) : std::min(value, first);
    }
    std::vector<float> D(static_cast<size_t>(L));
    for (size_t k = 1; k < D.size(); k++)
        D[k] = std::fabs(A[k] - A[k - 1]);
    D[0] = D[1];
    const double smoothing = (r / kReferenceFrameRate) * kGlideSmoothing;
    if (smoothing >= 1.0)
        TRSmoothCurve(L, D.data(), static_cast<float>(std::exp(-2.5 / smoothing)), TRCurveEdgeExtrapolate, 0.0f, 0.0f, true);

    auto a = [&](int32_t k) { return static_cast<double>(A[static_cast<size_t>(k)]); };
    std::vector<int32_t> candidates;
    int32_t last = 0;
    for (int32_t i = 2; i < L - m; i++) {
        const float before = D[static_cast<size_t>(i - 2)];
        const float peak = D[static_cast<size_t>(i - 1)];
        if (before <= peak && peak > D[static_cast<size_t>(i)] && std::fabs(a(i) - a(last)) > kStepCents && i - last > m) {
            candidates.push_back(i - 1);
            last = i - 1;
        }
    }

    // A long piece that still rises far is cut where it first leaves its start by a clear step.
    size_t k = 0;
    while (true) {
        const int32_t s = k == 0 ? 0 : candidates[k - 1];
        const int32_t e = k < candidates.size() ? candidates[k] : L - 1;
        bool inserted = false;
        const double rise = std::fabs(a(e) - a(s));
        if (e - s > 2 * m && rise > kLongPieceCents) {
            const double halfSlope = rise / (e - s) / 2.0;
            for (int32_t x = s + m; x < e - m; x++) {
                if (std::fabs(a(x) - a(s)) > kInnerStepCents && std::fabs(a(x) - a(x - 1)) > halfSlope) {
                    candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(k), x);
                    inserted = true;
                    break;
                }
            }
        }
        if (inserted)
            continue;
        if (k >= candidates.size())
            break;
        k++;
    }
    if (candidates.empty())
        return nullptr;

    std::vector<double> times;
    for (int32_t c : candidates)
        times.push_back(sourceTimeOfFrame(span.segment, r, span.start + f + c));
    return _separateNoteAtSourceTimes(note, times.data(), static_cast<int32_t>(times.size()), grid);
}
