// The note values measured from the source wave's per-frame curves: energies, qualities, the
// pitch centre, the time anchor, the silence state and the wish for a pitch transition.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Curves/TRCurveView.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// A pitch quality below this marks a frame without pitch.
constexpr float kNoPitchQuality = 1e-6f;
// The averages are at least this over the frames, so nothing divides by 0.
constexpr double kLeastAverageSum = 1e-6;
// Each frame's pitch weight is raised to at least this, so the weighted pitch sums never divide by
// 0 once a note has a frame, and frames without pitch still pull faintly toward their own curve
// value.
constexpr double kLeastPitchWeight = 1e-5;
// The centre's iteration: frames this far from the centre (cents) do not weigh.
constexpr double kPitchWindow = 200.0;
// The centre refinement runs at most this many passes and stops early once a pass moves the centre
// by no more than kCentreTolerance cents.
constexpr int32_t kMostCentrePasses = 22;
constexpr double kCentreTolerance = 1.0;
// The anchor is searched up to this long before the end, and ten frames past the energy peak.
constexpr double kAnchorSearchEndMargin = 0.05;
constexpr int32_t kAnchorLookAheadFrames = 10;
// If the time from the note start to the search limit is no longer than this, no separation is
// looked for and the anchor stays at the start.
constexpr double kShortestAnchorSpan = 0.0001;
// The handle follows an anchor that moved by more than this.
constexpr double kAnchorTolerance = 0.001;
// The transition into the next note is looked at this far around the joint.
constexpr double kTransitionMargin = 0.01;
// A separation this strong at the next note's anchor means a new attack: no glide.
constexpr double kAttackSeparationValue = 2.0;
// Notes shorter than this (seconds) are always sound notes.
constexpr double kShortestSilence = 0.2;
// The level is smoothed over this many frames at 441 per second.
constexpr double kSilenceSmoothingFrames = 10.0;
// The smoothing length scales with the frame rate: at 441 frames per second it is exactly
// kSilenceSmoothingFrames, and at 882 it doubles to 20, so it covers the same time at any rate.
constexpr double kReferenceFrameRate = 441.0;
// A separation is never searched nearer than this to the anchor or the end.
constexpr double kSeparationMargin = 0.015;
// A frame this much quieter than the average is a dip.
constexpr float kLevelDipShare = 0.2f;
// formantDiffersFromNext treats formant differences up to this as equal; amplitudeDiffersFromNext
// uses the next tolerance for amplitudes the same way.
constexpr float kFormantTolerance = 0.001f;
constexpr float kAmplitudeTolerance = 0.01f;
// Together with the next constant, a frequency f becomes cents as kCentsPerNaturalLog * ln(f *
// kInverseFrequencyOfCentsZero); the log is 0, and so are the cents, where f is the reciprocal of
// the second constant.
constexpr double kCentsPerNaturalLog = 1731.234049;
constexpr double kInverseFrequencyOfCentsZero = 0.122312206;

/** How the note's frames map to source times: with a segment its frames from its first frame
 *  of the wave's curves, else the wave's own. */
struct FrameMap {
    // origin is the source time of frame 0: the segment's offset into the wave, or 0 without a
    // segment; span bounds how far past origin timeFor can go.
    double origin = 0.0;
    double rate = 0.0;
    double span = 0.0;
    // count is the highest frame frameFor returns; firstFrame is passed to each curve view
    // together with its curve, and is 0 without a segment.
    int32_t count = 0;
    int32_t firstFrame = 0;

    // Rounds to the nearest frame by adding 0.5 and truncating, clamped to [0, count]. For
    // example, origin 1.0, rate 100 and time 1.237 give 24.2 and so frame 24. The negated test
    // also sends NaN to frame 0.
    int32_t frameFor(double time) const
    {
        const double position = (time - origin) * rate + 0.5;
        if (!(position > 0.0))
            return 0;
        return static_cast<int32_t>(std::min(std::trunc(position), static_cast<double>(count)));
    }
    // Returns the time at the start of a frame, clamped to [origin, origin + span]. With no
    // positive rate, every frame maps to origin.
    double timeFor(int32_t frame) const
    {
        if (!(rate > 0.0))
            return origin;
        return origin + std::clamp(frame / rate, 0.0, span);
    }
};

// Segment values take precedence over the wave's. With neither, the map stays all zeros, and
// frameFor then maps every time to frame 0.
FrameMap frameMapOf(TRWaveSegment* segment, TRSourceWave* wave)
{
    FrameMap map;
    if (segment) {
        map.origin = segment->getTimeOffsetToSourceWave();
        map.rate = segment->getFrameRate();
        map.span = segment->getDuration();
        map.count = segment->getFrameCount();
        map.firstFrame = segment->getFirstFrame();
    } else if (wave) {
        map.rate = wave->getFrameRate();
        map.span = wave->getDuration();
        map.count = wave->getFrameCount();
    }
    return map;
}

/** The curves over a note's frames [start, end). */
struct NoteFrames {
    // Members are initialised in declaration order, which puts wave and map before the views and
    // bounds built from them, so the field order must keep that. end is raised to start so count
    // is never negative.
    explicit NoteFrames(TRMelodyNote* note)
        : wave(note->getSourceWave())
        , map(frameMapOf(note->getWaveSegment(), wave))
        , energy(wave ? wave->getPeakAmplitudeCurve() : nullptr, map.firstFrame)
        , quality(wave ? wave->getPitchWeightCurve() : nullptr, map.firstFrame)
        , pitch(wave ? wave->getPitchCurve() : nullptr, map.firstFrame)
        , level(wave ? wave->getEnergyCurve() : nullptr, map.firstFrame)
        , start(map.frameFor(note->getStartInSourceWave()))
        , end(std::max(map.frameFor(note->getEndInSourceWave()), start))
    {
    }

    int32_t count() const { return end - start; }
    /** The level below which a stretch is silent. */
    float loudnessThreshold() const
    {
        // The silence-note limit of the detection parameters scaled by the wave's mean peak level;
        // without a wave it is 0, so any positive level counts as loud.
        return wave ? wave->getDetectSoundfileParameters()->getSilenceNoteLimit() * wave->getMeanPeakLevel() : 0.0f;
    }
    /** The first loudest frame of [from, to); from itself when the range is empty. */
    int32_t loudestFrame(int32_t from, int32_t to) const
    {
        int32_t loudest = from;
        for (int32_t i = from + 1; i < to; i++) {
            if (energy.at(i) > energy.at(loudest))
                loudest = i;
        }
        return loudest;
    }

    TRSourceWave* wave;
    FrameMap map;
    TRCurveView energy;
    TRCurveView quality;
    TRCurveView pitch;
    TRCurveView level;
    int32_t start;
    int32_t end;
};

/** A sum as a float that is finite: huge curve values must not turn into infinities. */
float finiteFloat(double value)
{
    // std::clamp passes NaN through unchanged; only magnitudes beyond FLT_MAX are cut to FLT_MAX.
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

/** The separation candidates of the wave's separation mode between two source times, as
 *  (time, strength) values; null without a wave. */
QFList* separationCandidates(TRMelodyNote* note, double from, double to)
{
    TRSourceWave* wave = note->getSourceWave();
    if (!wave)
        return nullptr;
    // Any separation mode other than kMelodicSeparation reads the percussive separation list.
    const bool melodic = wave->getDetectSoundfileParameters()->getNoteSeparationMode() == TRDetectSoundfileParameters::kMelodicSeparation;
    return wave->getPosValuesInRange(from, to, melodic ? wave->getMelodicSeparations() : wave->getPercussiveSeparations());
}

// The cast is unchecked, so candidate lists must hold only WBPosValue objects.
WBPosValue* candidateAt(QFList* candidates, int32_t index)
{
    return static_cast<WBPosValue*>(candidates->getObjectAtIndex(index));
}

} // namespace

// findFinalPitchPosition starts from the centre and divides by the averages that findNoteAverages
// stores, so it must run after it.
void TRMelodyNote::updateAnalysisValues()
{
    findNoteAverages();
    findFinalPitchPosition();
    updateTimeAnchor();
    updateWantsPitchTransition(true);
}

// A single pass over the note's frames builds every sum. Average quality is the mean of squared
// qualities, each first raised to kNoPitchQuality. Tonality averages |quality| only over frames
// whose level is above the loudness threshold. A pitch weight is energy^0.25 * quality^3, so at
// equal energy a frame of quality 1.0 weighs 8 times one of quality 0.5.
void TRMelodyNote::findNoteAverages()
{
    NoteFrames frames(this);
    const int32_t count = frames.count();
    if (count == 0)
        QFLog("TRMelodyNote::findNoteAverages  Note Index %d : hier stimmt was nicht!!", getIndexOfNote(true));
    const float threshold = frames.loudnessThreshold();
    double squares = 0.0;
    double energies = 0.0;
    double tonality = 0.0;
    int32_t loudFrames = 0;
    double weights = 0.0;
    double weightedPitches = 0.0;
    for (int32_t i = frames.start; i < frames.end; i++) {
        const float quality = frames.quality.at(i);
        const float energy = frames.energy.at(i);
        const double q = std::max(quality, kNoPitchQuality);
        squares += q * q;
        energies += energy;
        if (frames.level.at(i) > threshold) {
            tonality += std::fabs(quality);
            loudFrames++;
        }
        // Negative energy counts as 0 before the fourth root, which would otherwise give NaN.
        const double weight = quality < kNoPitchQuality ? 0.0 : std::pow(std::max(energy, 0.0f), 0.25) * q * q * q;
        weights += std::max(weight, kLeastPitchWeight);
        weightedPitches += std::max(weight, kLeastPitchWeight) * frames.pitch.at(i);
    }
    // A note without frames divides by one frame: its averages take their floors.
    const int32_t divisor = std::max(count, 1);
    // For an empty range this is just start; its energy and time are used only when count > 0.
    const int32_t loudest = frames.loudestFrame(frames.start, frames.end);
    _setAverageQuality(finiteFloat(std::max(squares, kLeastAverageSum) / divisor));
    _setAverageEnergy(finiteFloat(std::max(energies, kLeastAverageSum) / divisor));
    _setMaximumEnergy(count > 0 ? frames.energy.at(loudest) : 0.0f);
    _setAverageTonality(finiteFloat(std::max(tonality, kLeastAverageSum) / std::max(loudFrames, 1)));
    // Without frames there is no centre to weigh: it stays.
    const double centre = weights > 0.0 ? weightedPitches / weights : std::numeric_limits<double>::quiet_NaN();
    // A centre that overflows float range is not stored either, so the previous centre is kept.
    if (std::isfinite(centre) && std::fabs(centre) <= FLT_MAX)
        _setOrigPitchCenter(static_cast<float>(centre));
    _setOrigPitchCenterWasEditedManually(false);
    // Pitch quality is the mean of the floored weights, so a note whose frames all lack pitch gets
    // exactly kLeastPitchWeight.
    _setPitchQuality(finiteFloat(weights / divisor));
    updatePitchDiffToAssignedPitch(getToneScale());
    if (count > 0)
        _setMaximumEnergyTime(frames.map.timeFor(loudest));
}

// Each pass reweights the pitches around the previous centre. A frame's weight multiplies four
// factors: its quality squared over the average quality, its |quality| over the average tonality,
// the fourth root of its energy over the average energy, and a triangle window falling from 1 at
// the centre to 0 at kPitchWindow cents. A frame 50 cents off keeps 0.75 of its weight; one 200 or
// more cents off drops to the floor.
void TRMelodyNote::findFinalPitchPosition()
{
    NoteFrames frames(this);
    const int32_t count = frames.count();
    if (count == 0)
        QFLog("TRMelodyNote::findFinalPitchPosition  Note Index %d : hier stimmt was nicht!!", getIndexOfNote(true));
    const float start = _origPitchCenter;
    double centre = start;
    bool voiced = false;
    // Only a finite centre of ordinary size is refined (float arithmetic, as the centre is kept).
    const float probe = (start + 100.0f) - start;
    if (probe > 1.0f && count > 0) {
        // The divisions use the floors the averages have, also for values read from archives.
        const double floor = kLeastAverageSum / count;
        const double averageQuality = std::max(static_cast<double>(_averageQuality), floor);
        const double averageTonality = std::max(static_cast<double>(_averageTonality), floor);
        const double averageEnergy = std::max(static_cast<double>(_averageEnergy), floor);
        for (int32_t pass = 1; pass <= kMostCentrePasses; pass++) {
            const double previous = centre;
            double weights = 0.0;
            double weightedPitches = 0.0;
            for (int32_t i = frames.start; i < frames.end; i++) {
                const double q = frames.quality.at(i);
                const double pitch = frames.pitch.at(i);
                double weight = 0.0;
                if (q >= kNoPitchQuality) {
                    voiced = true;
                    weight = (q * q / averageQuality) * (std::fabs(q) / averageTonality)
                        * std::pow(std::max(static_cast<double>(frames.energy.at(i)), 0.0) / averageEnergy, 0.25)
                        * std::max(0.0, 1.0 - std::fabs(previous - pitch) / kPitchWindow);
                }
                weight = std::max(weight, kLeastPitchWeight);
                weights += weight;
                weightedPitches += weight * pitch;
            }
            // weights is at least count * kLeastPitchWeight, and count > 0 here, so it is never 0.
            centre = weightedPitches / weights;
            // On the last pass the centre moves only halfway, landing between two values the
            // iteration may alternate between.
            if (pass == kMostCentrePasses)
                centre = (previous + centre) / 2.0;
            // The negated test also ends the loop when the centre becomes NaN.
            if (!(std::fabs(previous - centre) > kCentreTolerance))
                break;
        }
    }
    // Fallback order: the refined centre if any frame had pitch; else the previous note's centre
    // in the segment; else the wave's mean pitch frequency converted to cents; else the starting
    // centre.
    float found = start;
    if (voiced && std::isfinite(centre) && std::fabs(centre) <= FLT_MAX) {
        found = static_cast<float>(centre);
    } else if (auto* previous = dynamic_cast<TRMelodyNote*>(getPreviousNoteInSegment())) {
        found = previous->_origPitchCenter;
    } else if (TRSourceWave* wave = getSourceWave()) {
        const double frequency = wave->getMeanPitchFrequency();
        if (frequency > 0.0 && std::isfinite(frequency))
            found = static_cast<float>(kCentsPerNaturalLog * std::log(frequency * kInverseFrequencyOfCentsZero));
    }
    _setOrigPitchCenter(found);
    _setOrigPitchCenterWasEditedManually(false);
    // A new measurement drops any manual note assignment and its correction.
    _setNoteAssignedManually(false);
    _setAssignCorrection(0.0f);
    updatePitchDiffToAssignedPitch(nullptr);
}

// Records the same first loudest frame as findNoteAverages without recomputing the averages. A
// note without frames leaves the time unchanged.
void TRMelodyNote::findMaximumEnergyTime()
{
    NoteFrames frames(this);
    if (frames.count() == 0)
        return;
    _setMaximumEnergyTime(frames.map.timeFor(frames.loudestFrame(frames.start, frames.end)));
}

// Silence and noise notes anchor at their start. For a sound note, the energy peak is found with a
// linear weight that falls toward 0 at searchEnd. Then the strongest separation between the start
// and ten frames past that peak becomes the anchor, scored by squared nearness to the start. With
// no candidate, the anchor stays at the start.
void TRMelodyNote::updateTimeAnchor()
{
    const double start = _startInSourceWave;
    double anchor = start;
    if (!isSilenceOrNoise()) {
        NoteFrames frames(this);
        // The energy peak, earlier frames weighing more; the anchor lies before it.
        const int32_t searchEnd = std::max(frames.map.frameFor(getEndInSourceWave() - kAnchorSearchEndMargin), frames.start);
        const int32_t span = searchEnd - frames.start;
        int32_t peak = frames.start;
        double strongest = -std::numeric_limits<double>::infinity();
        for (int32_t d = frames.start; d < searchEnd; d++) {
            // span is positive whenever the loop runs. In a span of 10, the frame two in scores
            // 0.8 of its energy, so it beats the first frame only if it is 1.25 times louder.
            const double score = static_cast<double>(frames.energy.at(d)) * (searchEnd - d) / span;
            if (score > strongest) {
                strongest = score;
                peak = d;
            }
        }
        // Taking the minimum with end - 1 keeps the look-ahead inside the note.
        const double latest = frames.map.timeFor(std::min(peak + kAnchorLookAheadFrames, frames.end - 1));
        if (latest - start > kShortestAnchorSpan) {
            QFList* candidates = separationCandidates(this, start, latest);
            double best = -std::numeric_limits<double>::infinity();
            for (int32_t i = 0; candidates && i < candidates->getCount(); i++) {
                WBPosValue* candidate = candidateAt(candidates, i);
                // nearness is 1 at the start and 0 at latest. A candidate halfway with strength 4
                // scores 0.25 * 4 = 1, beating one at three quarters with strength 8, which scores
                // 0.0625 * 8 = 0.5.
                const double nearness = 1.0 - (candidate->getPosition() - start) / (latest - start);
                const double score = nearness * nearness * candidate->getValue();
                if (score > best) {
                    best = score;
                    anchor = candidate->getPosition();
                }
            }
        }
    }
    // Moves of kAnchorTolerance or less are ignored. Only a real change moves the handle, limits
    // its arms and resets the waveform overview.
    if (std::fabs(anchor - getTimeAnchorInSourceWave()) > kAnchorTolerance) {
        _moveHandleStartToSource(anchor);
        limitTimeHandleArms(true);
        setWaveformOverview(nullptr);
    }
}

// A transition is wanted only if all of these hold: a next note exists in the segment; when asked,
// the melody has notes wanting transitions; the parameters are not kNo; every frame from
// kTransitionMargin before this end to kTransitionMargin past the next anchor has pitch; and no
// separation near that anchor is stronger than kAttackSeparationValue. Without a wave, the
// parameter check is skipped.
bool TRMelodyNote::_computeWantsPitchTransition(bool askMelody)
{
    auto* next = dynamic_cast<TRMelodyNote*>(getNextNoteInSegment());
    if (!next)
        return false;
    if (askMelody && _melody && !_melody->hasNotesWantingPitchTransition())
        return false;
    TRSourceWave* wave = getSourceWave();
    if (wave && wave->getDetectSoundfileParameters()->shouldAdaptPitchTransition() == TRDetectSoundfileParameters::kNo)
        return false;
    const double nextAnchor = next->getTimeAnchorInSourceWave();
    NoteFrames frames(this);
    // The range crosses the joint, so frames past this note's end are read from this note's wave
    // curves.
    const int32_t last = frames.map.frameFor(nextAnchor + kTransitionMargin);
    for (int32_t i = frames.map.frameFor(getEndInSourceWave() - kTransitionMargin); i < last; i++) {
        if (frames.quality.at(i) < kNoPitchQuality)
            return false;
    }
    QFList* candidates = separationCandidates(this, nextAnchor - kTransitionMargin, nextAnchor + kTransitionMargin);
    for (int32_t i = 0; candidates && i < candidates->getCount(); i++) {
        if (candidateAt(candidates, i)->getValue() > kAttackSeparationValue)
            return false;
    }
    return true;
}

void TRMelodyNote::updateWantsPitchTransition(bool askMelody)
{
    _setWantsPitchTransition(_computeWantsPitchTransition(askMelody));
}

// Returns whether the silence state changed. Notes shorter than kShortestSilence become sound
// notes. Otherwise the level frames are smoothed, and the note is silence only if their mean is at
// most the loudness threshold and their peak is below twice it.
bool TRMelodyNote::updateSilenceState()
{
    const bool wasSilence = isSilence();
    if (getDurationInSourceWave() < kShortestSilence) {
        _setNoteType(kSoundNote);
        return wasSilence != isSilence();
    }
    NoteFrames frames(this);
    // The thread_local buffer keeps its capacity between calls on a thread; clearing it first
    // ensures no earlier note's levels remain.
    thread_local std::vector<float> levels;
    levels.clear();
    for (int32_t i = frames.start; i < frames.end; i++) {
        // Only frames for which holds is true are kept, so levels may be shorter than the note.
        if (frames.level.holds(i))
            levels.push_back(frames.level.at(i));
    }
    // Without level data there is nothing to decide from: the note stays what it is.
    if (levels.empty())
        return false;
    // At 441 frames per second, smoothing is 10 and the factor is exp(-0.25), about 0.78. Below
    // 44.1 frames per second, smoothing falls under 1 and is skipped.
    const double smoothing = frames.map.rate * kSilenceSmoothingFrames / kReferenceFrameRate;
    if (smoothing >= 1.0)
        TRSmoothCurve(static_cast<int32_t>(levels.size()), levels.data(), static_cast<float>(std::exp(-2.5 / smoothing)),
                      TRCurveEdgeExtrapolate, 0.0f, 0.0f, true);
    double sum = 0.0;
    float loudest = levels.front();
    for (float level : levels) {
        sum += level;
        loudest = std::max(loudest, level);
    }
    const double mean = sum / static_cast<double>(levels.size());
    const float threshold = frames.loudnessThreshold();
    // With a threshold of 0.1, levels averaging 0.08 and peaking at 0.19 make silence; a peak of
    // 0.2 with the same mean makes a sound note.
    _setNoteType(mean <= threshold && loudest < 2.0f * threshold ? kSilenceNote : kSoundNote);
    return wasSilence != isSilence();
}

// Starts at the middle frame and walks until the energy before frame i stops being less than the
// energy from i on. For energies 1, 1, 1, 5, i starts at 2 with left 2 and right 6. It moves to 3
// (left 3, right 5) and stops, since 3 is the last frame.
double TRMelodyNote::getEnergyMedianTime()
{
    NoteFrames frames(this);
    if (frames.count() == 0)
        return frames.map.timeFor(frames.start);
    int32_t i = frames.start + frames.count() / 2;
    double left = 0.0;
    double right = 0.0;
    for (int32_t k = frames.start; k < frames.end; k++)
        (k < i ? left : right) += frames.energy.at(k);
    while (left < right && i < frames.end - 1) {
        left += frames.energy.at(i);
        right -= frames.energy.at(i);
        i++;
    }
    while (right < left && i > frames.start) {
        i--;
        left -= frames.energy.at(i);
        right += frames.energy.at(i);
    }
    return frames.map.timeFor(i);
}

// Maps the play time into the source through the segment, then returns the separation within
// radius that scores highest on linear nearness times strength, inside [anchor + margin, end -
// margin]. A negative radius searches that whole inner range from its middle. Returns -1 if the
// centre lies outside the range, and the centre itself if there is no candidate.
double TRMelodyNote::findSeparationTime(double playTime, double radius)
{
    const double anchor = getTimeAnchorInSourceWave();
    const double end = getEndInSourceWave();
    double centre = _waveSegment ? _waveSegment->getSourceTimeForPlayTime(playTime) : playTime;
    if (radius < 0.0) {
        centre = (anchor + end) / 2.0;
        radius = (end - anchor) / 2.0 - kSeparationMargin;
    }
    if (!(centre >= anchor + kSeparationMargin && centre <= end - kSeparationMargin))
        return -1.0;
    QFList* candidates = separationCandidates(this, std::max(anchor + kSeparationMargin, centre - radius),
                                              std::min(end - kSeparationMargin, centre + radius));
    double found = centre;
    double best = -std::numeric_limits<double>::infinity();
    for (int32_t i = 0; candidates && i < candidates->getCount(); i++) {
        WBPosValue* candidate = candidateAt(candidates, i);
        // A radius of 0 holds only candidates at the centre itself.
        const double nearness = radius > 0.0 ? 1.0 - std::fabs(candidate->getPosition() - centre) / radius : 1.0;
        // With radius 0.1, strength 3 at 0.05 away scores 1.5, while strength 2 at the centre
        // scores 2 and wins.
        const double score = nearness * candidate->getValue();
        if (score > best) {
            best = score;
            found = candidate->getPosition();
        }
    }
    return found;
}

// This note, a missing neighbour, or a neighbour that is silence or noise all count as a dip.
// Otherwise a dip is any energy frame below 20% of the average energy among the three frames
// around the time; an average of 0.5 gives a limit of 0.1.
bool TRMelodyNote::_hasLevelDipAround(double sourceTime, TRNote* neighbour, TRNote* neighbourInSegment)
{
    if (isSilenceOrNoise())
        return true;
    if (!neighbour || neighbour->isSilenceOrNoise() || !neighbourInSegment || neighbourInSegment->isSilenceOrNoise())
        return true;
    NoteFrames frames(this);
    const int32_t centre = frames.map.frameFor(sourceTime);
    const float dip = kLevelDipShare * _averageEnergy;
    for (int32_t i = std::max(centre - 1, 0); i <= std::min(centre + 1, frames.map.count); i++) {
        if (frames.energy.holds(i) && frames.energy.at(i) < dip)
            return true;
    }
    return false;
}

// The start checks the previous note overall and in the segment; hasLevelDipAtEnd checks the next
// ones.
bool TRMelodyNote::hasLevelDipAtStart()
{
    return _hasLevelDipAround(_startInSourceWave, getPreviousNote(), getPreviousNoteInSegment());
}

bool TRMelodyNote::hasLevelDipAtEnd()
{
    return _hasLevelDipAround(getEndInSourceWave(), getNextNote(), getNextNoteInSegment());
}

bool TRMelodyNote::formantDiffersFromNext()
{
    auto* next = dynamic_cast<TRMelodyNote*>(getNextNoteInSegment());
    return next && std::fabs(_formant - next->_formant) > kFormantTolerance;
}

bool TRMelodyNote::amplitudeDiffersFromNext()
{
    auto* next = dynamic_cast<TRMelodyNote*>(getNextNoteInSegment());
    return next && std::fabs(_amplitude - next->_amplitude) > kAmplitudeTolerance;
}

// The segment's play algorithm takes precedence over the wave's. Without params the formant is
// editable, and a playback mode or time mode equal to 1 makes it not editable.
bool TRMelodyNote::isFormantEditable()
{
    TRSourceWave* wave = getSourceWave();
    if (!_waveSegment && !wave)
        return false;
    TRPlayAlgorithmParams* params = _waveSegment ? _waveSegment->getPlayAlgorithm() : wave->getPlayAlgorithmParams();
    if (!params)
        return true;
    return params->getPlaybackMode() != 1 && params->getTimeMode() != 1;
}
