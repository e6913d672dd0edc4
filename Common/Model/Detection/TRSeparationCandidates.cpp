/*
 * Builds, scores and selects note separations, which are TRRawNoteSeparation objects in QFList
 * containers ordered by time. findSeparationCandidates finds lobes in low and high band transient
 * detail and snaps them to onset lists. measureSeparationContrast fills level, rise and peak
 * fields, which mergeNeighbourSeparations uses to fuse close low/high pairs. selectSeparations
 * then picks a spaced subset greedily. Further steps tie separations to detection regions, fit
 * note region bounds between them, add pitch-change separations, and turn a selection into attack,
 * rhythm and pitch statistics.
 */
#include "Common/Model/Detection/TRSeparationCandidates.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRBestPitchSearch.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Seconds per pitch frame; region times divided by it give indices into the peak lists.
constexpr double kPitchFrameTime = 0.02;

TRRawNoteSeparation* separationAt(QFList* list, int32_t index)
{
    return static_cast<TRRawNoteSeparation*>(list->getObjectAtIndex(index));
}

TRDetectionRegion* regionAt(QFList* list, int32_t index)
{
    return static_cast<TRDetectionRegion*>(list->getObjectAtIndex(index));
}

// True only for a positive, finite rate; entry points that need one return early otherwise.
bool isRate(double rate)
{
    return rate > 0.0 && std::isfinite(rate);
}

// A frame index of a time, held to [0, count - 1] (count at least 1).
int32_t frameOf(double time, double frameRate, size_t count)
{
    // The negated comparison also sends NaN to frame 0. Example: time 0.5 at 441 gives frame 220.
    const double frame = std::floor(time * frameRate);
    if (!(frame > 0.0))
        return 0;
    return static_cast<int32_t>(std::min(frame, static_cast<double>(count - 1)));
}

// The fast detail of a transient curve: the curve less its high-shelf filtered copy.
std::vector<float> detailOf(std::span<const float> curve, size_t count, float corner, double frameRate)
{
    // Only the first count samples are used, so both bands have equal length.
    std::vector<float> filtered(curve.begin(), curve.begin() + static_cast<std::ptrdiff_t>(count));
    TRShelvingFilter(static_cast<int32_t>(count), filtered.data(), nullptr, filtered.data(), -40.0f, corner, 0.8f,
                     static_cast<float>(frameRate));
    std::vector<float> detail(count);
    for (size_t i = 0; i < count; i++)
        detail[i] = curve[i] - filtered[i];
    return detail;
}

// Appends one candidate per lobe of positive detail, found between an upward and a downward zero
// crossing. A lobe already positive at frame 1 or still open at the end is never closed. Lobes of
// shortest frames or fewer are dropped.
void addLobeCandidates(const std::vector<float>& detail, QFList* onsets, QFList* candidates, int32_t shortest, double frameRate,
                       int32_t kind)
{
    int32_t lobeStart = -1;
    int32_t running = 0;
    // running only moves forward across lobes, so onsets must be sorted by position. An onset past
    // a lobe's end is not consumed and stays available for the next lobe.
    const int32_t onsetCount = onsets ? onsets->getCount() : 0;
    for (size_t l = 1; l < detail.size(); l++) {
        const auto frame = static_cast<int32_t>(l);
        if (detail[l - 1] <= 0.0f && detail[l] > 0.0f) {
            lobeStart = frame;
            continue;
        }
        if (!(detail[l - 1] > 0.0f && detail[l] <= 0.0f) || lobeStart < 0)
            continue;
        const int32_t start = lobeStart;
        lobeStart = -1;
        if (frame - start <= shortest)
            continue;
        // strength is the lobe's largest detail, and peakFrame is its first frame at that value.
        float largest = -1000.0f;
        int32_t peakFrame = start;
        for (int32_t k = start; k < frame; k++) {
            if (detail[static_cast<size_t>(k)] > largest) {
                largest = detail[static_cast<size_t>(k)];
                peakFrame = k;
            }
        }
        if (!(largest > 0.0f))
            continue;
        const double startTime = start / frameRate;
        const double endTime = frame / frameRate;
        double bestValue = -1000.0;
        double bestTime = 0.0;
        for (; running < onsetCount; running++) {
            auto* point = static_cast<WBPosValue*>(onsets->getObjectAtIndex(running));
            if (point->getPosition() > endTime)
                break;
            // Among onsets in (start, end] the highest value wins. If none has a value of 0 or
            // more, the lobe's peak frame gives the time.
            if (point->getPosition() > startTime && point->getValue() > bestValue) {
                bestValue = point->getValue();
                bestTime = point->getPosition();
            }
        }
        const double time = bestValue >= 0.0 ? bestTime : peakFrame / frameRate;
        candidates->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(time, largest, kind));
    }
}

// Favours quiet, strongly rising, strong separations. Example: level 0.5, low band rise 0.2 and
// strength 0.8 give 0.25 × 0.2 × 0.8 = 0.04.
float mergeScore(TRRawNoteSeparation* separation)
{
    const float quiet = 1.0f - separation->getLevel();
    return quiet * quiet * separation->getLowBandRise() * separation->getStrength();
}

// Where the running position finds the first result entry not before the time.
int32_t firstNotBefore(QFList* result, int32_t from, double time)
{
    // Scans forward from `from`, so a caller asking in rising time order walks the result once.
    int32_t index = from;
    while (index < result->getCount() && separationAt(result, index)->getTime() < time)
        index++;
    return index;
}

// The nearest free distance of a candidate from the result entries around it.
double freeDistance(QFList* result, int32_t index, TRRawNoteSeparation* candidate, double duration)
{
    // With no entry before, the candidate is treated as 0.7 s clear of one. Example: empty result,
    // onset and time 0.2, duration 5 give min(0.9, 4.8) = 0.9.
    const double previous = index > 0 ? separationAt(result, index - 1)->getTime() : -0.7;
    const double next = index < result->getCount() ? separationAt(result, index)->getOnsetTime() : duration;
    return std::min(candidate->getOnsetTime() - previous, next - candidate->getTime());
}

bool isPitchChange(TRRawNoteSeparation* separation)
{
    return (separation->getKind() & TRRawNoteSeparation::kPitchChange) != 0;
}

float medianOf(std::vector<float>& values)
{
    return TRMedianOfFloats(values.data(), static_cast<int32_t>(values.size()));
}

} // namespace

void TRDetection_findSeparationCandidates(std::span<const float> lowBandTransient, std::span<const float> highBandTransient,
                                          QFList* lowBandOnsets, QFList* highBandOnsets, QFList* candidates, double splitFrequency,
                                          double minimumLobeLength, double frameRate)
{
    // Needs two frames or more of both curves; otherwise candidates are left untouched.
    const size_t count = std::min(lowBandTransient.size(), highBandTransient.size());
    if (!candidates || count < 2 || !isRate(frameRate))
        return;
    // Corner is 0.3 × splitFrequency, held to [15, 30]: 80 gives 24, 200 gives 30, 20 gives 15.
    const auto corner = static_cast<float>(std::max(std::min(0.3 * splitFrequency, 30.0), 15.0));
    std::vector<float> low = detailOf(lowBandTransient, count, corner, frameRate);
    std::vector<float> high = detailOf(highBandTransient, count, corner, frameRate);
    std::vector<float> largest(count);
    for (size_t i = 0; i < count; i++)
        largest[i] = std::max(low[i], high[i]);
    // A slow copy of the per-frame larger detail is subtracted from both bands, so a lobe must
    // stand above what both bands do over a longer time.
    std::vector<float> slow = largest;
    TRShelvingFilter(static_cast<int32_t>(count), slow.data(), nullptr, slow.data(), -40.0f, 7.0f, 0.8f, static_cast<float>(frameRate));
    for (size_t i = 0; i < count; i++) {
        low[i] -= slow[i];
        high[i] -= slow[i];
    }
    // Candidates are appended low band first, then high band, each group in time order.
    const auto shortest = static_cast<int32_t>(minimumLobeLength * frameRate);
    addLobeCandidates(low, lowBandOnsets, candidates, shortest, frameRate, TRRawNoteSeparation::kLowBandOnset);
    addLobeCandidates(high, highBandOnsets, candidates, shortest, frameRate, TRRawNoteSeparation::kHighBandOnset);
}

void TRDetection_measureSeparationContrast(QFList* candidates, std::span<const float> firstLevel, std::span<const float> secondLevel,
                                           double frameRate, double afterTime, double beforeTime)
{
    const auto count = static_cast<int32_t>(std::min(firstLevel.size(), secondLevel.size()));
    if (!candidates || count < 1 || !isRate(frameRate))
        return;
    // f frames before and g frames after each candidate. Example: beforeTime 0.01 at 441 gives f =
    // 4; both get at least 1.
    const int32_t f = std::max(1, static_cast<int32_t>(frameRate * beforeTime));
    const int32_t g = std::max(1, static_cast<int32_t>(frameRate * afterTime));
    // Reads clamp to [0, count - 1], so windows near the ends repeat the edge frames.
    auto A = [&](int32_t i) { return firstLevel[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
    auto B = [&](int32_t i) { return secondLevel[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
    for (int32_t c = 0; c < candidates->getCount(); c++) {
        TRRawNoteSeparation* separation = separationAt(candidates, c);
        const double scaled = std::floor(frameRate * separation->getTime());
        // index is the frame holding the time, down to -1 for times before 0; t is the first frame
        // after it.
        const auto index = static_cast<int32_t>(std::clamp(scaled, -1.0, static_cast<double>(count - 1)));
        const int32_t t = index + 1;
        double sumBeforeA = 0.0, sumBeforeB = 0.0, sumAfterA = 0.0, sumAfterB = 0.0;
        float smoothA = 0.0f, smoothB = 0.0f;
        bool started = false;
        // Running average where each new frame gets half the weight. It is seeded by the first
        // frame read before the candidate, or by the first frame after it when there is none.
        auto smooth = [&](int32_t i) {
            if (!started) {
                smoothA = A(i);
                smoothB = B(i);
                started = true;
            } else {
                smoothA = (smoothA + A(i)) / 2.0f;
                smoothB = (smoothB + B(i)) / 2.0f;
            }
        };
        // Both loops stop before count - 1, so the last frame is never summed.
        for (int32_t i = std::max(0, t - f); i < std::min(t, count - 1); i++) {
            sumBeforeA += A(i);
            sumBeforeB += B(i);
            smooth(i);
        }
        float peakA = 0.0f, peakB = 0.0f;
        // Only the first f frames after t feed the sums, so before and after means both divide by
        // f. The smoothed peaks use all g frames.
        for (int32_t i = t; i < std::min(t + g, count - 1); i++) {
            if (i < std::min(t + f, count - 1)) {
                sumAfterA += A(i);
                sumAfterB += B(i);
            }
            smooth(i);
            peakA = std::max(peakA, smoothA);
            peakB = std::max(peakB, smoothB);
        }
        const float level = index < 0 ? A(0) : (A(index) + A(index + 1)) / 2.0f;
        separation->setLevel(level);
        // Low band rise compares the mean after with the lower of the mean before and the level at
        // the time itself.
        separation->setLowBandRise(static_cast<float>(sumAfterA / f - std::min(sumBeforeA / f, static_cast<double>(level))));
        separation->setHighBandRise(static_cast<float>((sumAfterB - sumBeforeB) / f));
        separation->setLowBandPeak(peakA);
        separation->setHighBandPeak(peakB);
    }
}

void TRDetection_mergeNeighbourSeparations(QFList* candidates, double lowThenHighGap, double highThenLowGap)
{
    if (!candidates)
        return;
    constexpr int32_t kLow = TRRawNoteSeparation::kLowBandOnset;
    constexpr int32_t kHigh = TRRawNoteSeparation::kHighBandOnset;
    // Only consecutive candidates with plain, opposite band kinds are paired. Once merged, a kind
    // holds both bits and never pairs again, so i need not step back after a removal.
    for (int32_t i = 0; i + 1 < candidates->getCount(); i++) {
        TRRawNoteSeparation* p = separationAt(candidates, i);
        TRRawNoteSeparation* q = separationAt(candidates, i + 1);
        const double gap = q->getTime() - p->getTime();
        const bool qualifies = (p->getKind() == kHigh && q->getKind() == kLow && gap < highThenLowGap)
                               || (p->getKind() == kLow && q->getKind() == kHigh && gap < lowThenHighGap);
        if (!qualifies)
            continue;
        if (i + 2 < candidates->getCount()) {
            TRRawNoteSeparation* r = separationAt(candidates, i + 2);
            // If q lies closer to a following candidate of the other kind, q is left to pair with
            // that one.
            if (r->getKind() != q->getKind() && r->getTime() - q->getTime() < gap)
                continue;
        }
        // The lower score goes, p on equal scores.
        TRRawNoteSeparation* kept = mergeScore(q) >= mergeScore(p) ? q : p;
        TRRawNoteSeparation* gone = kept == q ? p : q;
        // When the low band entry survives a high band one before it, its onset time moves back to
        // the high band time and it keeps that strength as the linked one.
        if (kept == q && p->getKind() == kHigh) {
            q->setOnsetTime(p->getTime());
            q->setLinkedStrength(p->getStrength());
        }
        // The survivor takes the larger of each measured field and both kind bits.
        kept->setStrength(std::max(kept->getStrength(), gone->getStrength()));
        kept->setLevel(std::max(kept->getLevel(), gone->getLevel()));
        kept->setLowBandRise(std::max(kept->getLowBandRise(), gone->getLowBandRise()));
        kept->setHighBandRise(std::max(kept->getHighBandRise(), gone->getHighBandRise()));
        kept->setLowBandPeak(std::max(kept->getLowBandPeak(), gone->getLowBandPeak()));
        kept->setHighBandPeak(std::max(kept->getHighBandPeak(), gone->getHighBandPeak()));
        kept->setKind(kept->getKind() | gone->getKind());
        candidates->removeObjectIdenticalTo(gone);
    }
}

QFList* TRDetection_selectSeparations(QFList* candidates, QFList* forced, const TRSeparationSelection& selection)
{
    QFList* result = QFAutorelease(QFNew<QFList>());
    // Example: minimumScore 0.1 gives exponent 1, and 0.05 gives about 0.81; the exponent is never
    // above 1.
    const double exponent = std::min(1.0, std::pow(10.0 * selection.minimumScore, 0.3));
    constexpr int32_t kOnsetKinds = TRRawNoteSeparation::kLowBandOnset | TRRawNoteSeparation::kHighBandOnset
                                    | TRRawNoteSeparation::kNoteRegionStart | TRRawNoteSeparation::kRhythmRegionStart;
    std::vector<TRRawNoteSeparation*> pool;
    // The pool holds onset-kind candidates strong enough and peaking above peakLimit in either
    // band, plus pitch changes when enabled.
    for (int32_t i = 0; candidates && i < candidates->getCount(); i++) {
        TRRawNoteSeparation* s = separationAt(candidates, i);
        const bool onset = (s->getKind() & kOnsetKinds) && s->getStrength() > selection.minimumStrength
                           && (s->getLowBandPeak() > selection.peakLimit || s->getHighBandPeak() > selection.peakLimit);
        const bool change = selection.usesPitchChanges && isPitchChange(s) && s->getStrength() > selection.minimumPitchChangeStrength;
        if (onset || change)
            pool.push_back(s);
    }
    // Forced separations go into the result in their given order and are never scored.
    for (int32_t i = 0; forced && i < forced->getCount(); i++) {
        TRRawNoteSeparation* s = separationAt(forced, i);
        result->addObject(s);
        pool.erase(std::remove(pool.begin(), pool.end(), s), pool.end());
    }
    // Each round scores every pool entry against the current result and takes the best one above
    // minimumScore. It is inserted only if its free distance clears the gap limit, but it leaves
    // the pool either way, so the loop ends.
    while (!pool.empty()) {
        size_t best = pool.size();
        double bestScore = selection.minimumScore;
        int32_t bestIndex = 0;
        int32_t running = 0;
        for (size_t k = 0; k < pool.size(); k++) {
            TRRawNoteSeparation* p = pool[k];
            running = firstNotBefore(result, running, p->getTime());
            // Free distance over 0.7 s, with a factor that reaches 1 at 0.7 s. Example: 0.35 s
            // with exponent 1 and strength 0.5 scores 0.25.
            const double z = std::max(0.0, freeDistance(result, running, p, selection.duration) / 0.7);
            const double w = z < 1.0 ? std::pow(z, exponent) : 1.0;
            const double score = w * p->getStrength() * (isPitchChange(p) ? selection.pitchChangeWeight : 1.0);
            if (score > bestScore) {
                bestScore = score;
                best = k;
                bestIndex = running;
            }
        }
        if (best == pool.size())
            break;
        TRRawNoteSeparation* p = pool[best];
        const double limit = isPitchChange(p) ? selection.minimumPitchChangeGap : selection.minimumGap;
        if (freeDistance(result, bestIndex, p, selection.duration) > limit)
            result->insertObjectAtIndex(p, bestIndex);
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(best));
    }
    // Reports any pair in the result whose times do not strictly rise.
    for (int32_t i = 1; i < result->getCount(); i++)
        if (!(separationAt(result, i)->getTime() > separationAt(result, i - 1)->getTime()))
            QFLog("SEPARATION POSITION ERROR: %d  %f", i, separationAt(result, i)->getTime());
    return result;
}

QFList* TRDetection_selectStrongSeparations(QFList* candidates, float strengthLimit, double from, double to, double duration)
{
    // Fields not set here keep the defaults of TRSeparationSelection.
    TRSeparationSelection selection;
    selection.minimumScore = 0.1;
    selection.minimumStrength = 0.0f;
    selection.peakLimit = 0.1f;
    selection.minimumGap = 0.05;
    selection.minimumPitchChangeGap = 0.1;
    selection.duration = duration;
    QFList* selected = TRDetection_selectSeparations(candidates, nullptr, selection);
    QFList* strong = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < selected->getCount(); i++) {
        TRRawNoteSeparation* s = separationAt(selected, i);
        // From is inclusive and to is exclusive.
        if (s->getStrength() > strengthLimit && s->getTime() >= from && s->getTime() < to)
            strong->addObject(s);
    }
    return strong;
}

void TRDetection_assignSeparationsToRegions(QFList* regions, QFList* candidates, int32_t regionKind, float strengthLimit, double margin,
                                            double duration)
{
    // A margin of zero or less assigns nothing; regions keep their old separations.
    if (!regions || !candidates || !(margin > 0.0))
        return;
    int32_t running = 0;
    for (int32_t r = 0; r < regions->getCount(); r++) {
        TRDetectionRegion* p = regionAt(regions, r);
        if (p->getKind() != regionKind)
            continue;
        // The window opens at start - margin, but no earlier than 0 or the midpoint to the
        // previous region's start, whatever that region's kind.
        double from = std::max(p->getStart() - margin, 0.0);
        if (r > 0)
            from = std::max(from, (p->getStart() + regionAt(regions, r - 1)->getStart()) / 2.0);
        // It closes at start + margin, capped by duration and by the region's own midpoint.
        double to = std::min(p->getStart() + margin, duration);
        to = std::min(to, (p->getStart() + p->getEnd()) / 2.0);
        // running is shared across regions, so regions and candidates are both walked in rising
        // time order.
        while (running < candidates->getCount() && separationAt(candidates, running)->getTime() <= from)
            running++;
        TRRawNoteSeparation* best = nullptr;
        double bestScore = -1000.0;
        for (int32_t c = running; c < candidates->getCount(); c++) {
            TRRawNoteSeparation* s = separationAt(candidates, c);
            if (s->getTime() > to)
                break;
            if (!(s->getStrength() > strengthLimit))
                continue;
            const double rise = regionKind == TRDetectionRegion::kNoise ? s->getHighBandRise() : s->getLowBandRise();
            // Weight falls linearly with distance from the region start. Example: margin 0.07,
            // 0.035 s off, strength 0.6 and rise 0.5 give 0.15. Any score beats the start value,
            // so a candidate inside the window and above the strength limit is chosen even when
            // its score is negative.
            const double score = s->getStrength() * rise * (1.0 - std::abs(p->getStart() - s->getTime()) / margin);
            if (score > bestScore) {
                bestScore = score;
                best = s;
            }
        }
        // A region with no suitable candidate gets a null separation.
        p->setSeparation(best);
    }
}

void TRDetection_fitRegionsToSeparations(QFList* candidates, QFList* noteRegions, QFList* peakLists, int32_t pitchFrameCount,
                                         std::span<const float> level, float strengthLimit, double frameRate, double margin,
                                         double duration)
{
    if (!noteRegions || !isRate(frameRate))
        return;
    TRDetection_assignSeparationsToRegions(noteRegions, candidates, TRDetectionRegion::kNote, strengthLimit, margin, duration);
    // Outer bounds chain: each region's outer start is the previous region's outer end, and the
    // first starts at 0.
    double previousOuterEnd = 0.0;
    const int32_t count = noteRegions->getCount();
    for (int32_t i = 0; i < count; i++) {
        TRDetectionRegion* r = regionAt(noteRegions, i);
        r->setOuterStart(previousOuterEnd);
        double outerEnd = duration;
        if (i + 1 < count) {
            TRDetectionRegion* s = regionAt(noteRegions, i + 1);
            // A separated next region ends this one at its onset time. Otherwise a gap of 0.01 s
            // or more ends it at the quietest level frame between the two, first on ties, and a
            // smaller gap ends it at the next start.
            if (s->getSeparation()) {
                outerEnd = s->getSeparation()->getOnsetTime();
            } else if (s->getStart() - r->getEnd() >= 0.01 && !level.empty()) {
                const int32_t from = frameOf(r->getEnd(), frameRate, level.size());
                const int32_t to = frameOf(s->getStart(), frameRate, level.size());
                float lowest = 1000.0f;
                int32_t quietest = from;
                for (int32_t k = from; k <= to; k++) {
                    if (level[static_cast<size_t>(k)] < lowest) {
                        lowest = level[static_cast<size_t>(k)];
                        quietest = k;
                    }
                }
                outerEnd = quietest / frameRate;
            } else {
                outerEnd = s->getStart();
            }
        }
        r->setOuterEnd(outerEnd);
        // Inner bounds are pulled inside the outer ones, which can move the start later and the
        // end earlier.
        if (previousOuterEnd > r->getStart())
            r->setStart(previousOuterEnd);
        if (r->getEnd() > outerEnd)
            r->setEnd(outerEnd);
        previousOuterEnd = outerEnd;
        // The best pitch is searched again only when it now falls outside the fitted region.
        if (peakLists && (r->getBestPitchTime() < r->getStart() || r->getBestPitchTime() > r->getEnd()))
            TRDetection_findBestPitchInPitchPeaksList(pitchFrameCount, peakLists, r, false);
    }
}

void TRDetection_addPitchChangeSeparations(QFList* candidates, QFList* noteRegions, std::span<const float> cents,
                                           std::span<const float> pitchWeight, double frameRate)
{
    if (!candidates)
        return;
    // Walking backwards keeps removals from shifting entries that are still to be checked.
    for (int32_t i = candidates->getCount() - 1; i >= 0; i--)
        if (isPitchChange(separationAt(candidates, i)))
            candidates->removeObjectAtIndex(i);
    const auto count = static_cast<int32_t>(std::min(cents.size(), pitchWeight.size()));
    if (count < 3 || !isRate(frameRate))
        return;
    // At 441 frames per second: h 22, l 10, half 5.
    const auto h = static_cast<int32_t>(0.05 * frameRate);
    const int32_t l = std::max(1, static_cast<int32_t>(0.0227 * frameRate));
    const int32_t half = l / 2;

    std::vector<uint8_t> mask(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++)
        mask[static_cast<size_t>(i)] = pitchWeight[static_cast<size_t>(i)] > 0.0f ? 1 : 0;
    auto clear = [&](int32_t from, int32_t to) {
        for (int32_t k = std::max(0, from); k < std::min(to, count); k++)
            mask[static_cast<size_t>(k)] = 0;
    };
    // Each voiced run loses b frames at both ends. Example with h 22: a run of 40 loses 13 at each
    // end, a run of 100 loses 22 at each end, and a run of 15 is cleared entirely.
    for (int32_t i = 0; i < count;) {
        if (!mask[static_cast<size_t>(i)]) {
            i++;
            continue;
        }
        int32_t end = i;
        while (end < count && mask[static_cast<size_t>(end)])
            end++;
        const int32_t n = end - i;
        if (n >= h && h > 0) {
            const int32_t b = n < 3 * h ? n / 3 : h;
            clear(i, i + b);
            clear(end - b, end);
        } else {
            clear(i, end);
        }
        i = end;
    }
    const int32_t regionCount = noteRegions ? noteRegions->getCount() : 0;
    // Before each region whose next region has a separation, frames from the tail of this region
    // up to its outer end are masked, so a slide into the next note does not count.
    for (int32_t r = 0; r + 1 < regionCount; r++) {
        TRDetectionRegion* region = regionAt(noteRegions, r);
        if (!regionAt(noteRegions, r + 1)->getSeparation())
            continue;
        const auto endFrame = static_cast<int32_t>(std::clamp(frameRate * region->getEnd(), 0.0, static_cast<double>(count)));
        const auto startFrame = static_cast<int32_t>(std::clamp(frameRate * region->getStart(), 0.0, static_cast<double>(count)));
        const int32_t length = endFrame - startFrame;
        const int32_t w = endFrame - (length <= 3 * h ? length / 3 : h);
        clear(w, static_cast<int32_t>(std::clamp(frameRate * region->getOuterEnd(), 0.0, static_cast<double>(count))));
    }

    std::vector<float> rate(static_cast<size_t>(count), 0.0f);
    double sum = 0.0;
    // sum holds the cent change over the last l frames (cents[i] minus cents[i - l]). It is stored
    // at i - half, centring the window, as a hundredth of the cents capped at 4; non-finite
    // windows leave 0.
    for (int32_t i = 1; i < count; i++) {
        sum += cents[static_cast<size_t>(i)] - cents[static_cast<size_t>(i - 1)];
        if (i - l >= 1)
            sum -= cents[static_cast<size_t>(i - l)] - cents[static_cast<size_t>(i - l - 1)];
        if (i >= half && std::isfinite(sum))
            rate[static_cast<size_t>(i - half)] = static_cast<float>(std::min(std::abs(sum) * 0.01, 4.0));
    }
    for (int32_t i = std::max(0, count - half); i < count; i++)
        rate[static_cast<size_t>(i)] = 0.0f;
    // Smoothing lengths scale with the frame rate: 5 and 30 frames at 441.
    TRSmoothCurveWithEdgeMode(rate.data(), count, static_cast<float>(5.0 * frameRate / 441.0), TRCurveEdgeZero);
    std::vector<float> slow = rate;
    TRSmoothCurveWithEdgeMode(slow.data(), count, static_cast<float>(30.0 * frameRate / 441.0), TRCurveEdgeZero);

    int32_t open = -1;
    // Walks slow from a local minimum to the next local maximum, or to the last frame. Within that
    // span the largest rate becomes a candidate when its frame is unmasked and it rises more than
    // 0.1 above the span's smallest.
    for (int32_t i = 1; i + 1 < count; i++) {
        const float into = slow[static_cast<size_t>(i)] - slow[static_cast<size_t>(i - 1)];
        const float out = slow[static_cast<size_t>(i + 1)] - slow[static_cast<size_t>(i)];
        if (open < 0) {
            if (into <= 0.0f && out > 0.0f)
                open = i;
            continue;
        }
        if (!((into >= 0.0f && out < 0.0f) || i == count - 2))
            continue;
        float largest = rate[static_cast<size_t>(open)];
        float smallest = largest;
        int32_t peak = open;
        for (int32_t k = open; k <= i; k++) {
            const float v = rate[static_cast<size_t>(k)];
            if (v > largest) {
                largest = v;
                peak = k;
            }
            smallest = std::min(smallest, v);
        }
        if (mask[static_cast<size_t>(peak)] && largest - smallest > 0.1f)
            candidates->addObject(
                TRRawNoteSeparation::createWithTimeStrengthAndKind(peak / frameRate, largest - smallest, TRRawNoteSeparation::kPitchChange));
        open = -1;
    }
    // The list is re-sorted so the new entries join the others.
    candidates->sortUsingFunction(&TRDetectionRegion::compareByStart, nullptr);
}

float TRDetection_measureAttackSharpness(QFList* selection, std::span<const float> level, std::span<const float> highBandLevel,
                                         float levelRatio, double frameRate)
{
    const auto count = static_cast<int32_t>(std::min(level.size(), highBandLevel.size()));
    const int32_t selected = selection ? selection->getCount() : 0;
    double timeSum = 0.0;
    double decaySum = 0.0;
    if (selected > 0 && count > 0 && isRate(frameRate)) {
        const int32_t f = std::max(1, static_cast<int32_t>(0.15 * frameRate));
        std::vector<double> energy;
        for (int32_t c = 0; c < selected; c++) {
            // Each separation's window runs from the frame after it up to the next one's, at most
            // f frames (0.15 s).
            const int32_t m = frameOf(separationAt(selection, c)->getTime(), frameRate, static_cast<size_t>(count)) + 1;
            int32_t end = count;
            if (c + 1 < selected)
                end = std::min(count, frameOf(separationAt(selection, c + 1)->getTime(), frameRate, static_cast<size_t>(count)) + 1);
            const int32_t o = std::clamp(end - m, 0, f);
            energy.assign(static_cast<size_t>(o), 0.0);
            double total = 0.0;
            float peak = 0.0f;
            int32_t u = 0;
            int32_t v = 0;
            float w = 0.0f;
            double steepest = 0.0;
            for (int32_t j = 0; j < o; j++) {
                const float high = highBandLevel[static_cast<size_t>(m + j)];
                // energy is the running sum of levelRatio × high band level plus level.
                total += static_cast<double>(levelRatio) * high + level[static_cast<size_t>(m + j)];
                energy[static_cast<size_t>(j)] = total;
                // The high band peak is sought in the window's first half only, later equal values
                // winning. Afterwards v marks the frame with the steepest mean fall per frame from
                // that peak.
                if (j < o / 2 && high >= peak) {
                    peak = high;
                    u = j;
                    v = j;
                    w = high;
                    steepest = 0.0;
                } else if (j > u) {
                    const double fall = (peak - high) / static_cast<double>(j - u);
                    if (fall > steepest) {
                        steepest = fall;
                        v = j;
                        w = high;
                    }
                }
            }
            // halfTime is the first frame where the energy passes half its total, or the frame
            // before it when that one lies closer.
            int32_t halfTime = o;
            for (int32_t j = 0; j < o; j++) {
                if (energy[static_cast<size_t>(j)] > total / 2.0) {
                    halfTime = j;
                    if (j > 0 && std::abs(energy[static_cast<size_t>(j - 1)] - total / 2.0) < std::abs(energy[static_cast<size_t>(j)] - total / 2.0))
                        halfTime = j - 1;
                    break;
                }
            }
            timeSum += static_cast<double>(halfTime) / f;
            const int32_t q = v - u / 2;
            double decay = 1.0;
            if (q >= 1 && peak > 0.0f) {
                const double ratio = std::max(0.0, static_cast<double>(w) / peak);
                // The mean fall per frame is stretched over 0.06 s. Example: w/peak 0.5 over q 10
                // frames at 441 gives 0.5^2.65, about 0.16.
                decay = ratio > 0.0 ? std::pow(std::exp(std::log(ratio) / q), 0.06 * frameRate) : 0.0;
            }
            decaySum += decay;
        }
    }
    // With nothing selected, T and V are 1, which makes U and W both 0.
    const double T = selected > 0 ? timeSum / selected : 1.0;
    const double V = selected > 0 ? decaySum / selected : 1.0;
    // Example: T 0.2 gives U about 0.73, and V 0.3 gives W 0.7, so the result is about (0.73 + 0.7
    // + 0.73) / 3 = 0.72.
    const double U = std::pow(std::max(0.0, ((1.0 - T) - 0.45) / 0.55), 0.7);
    const double W = 1.0 - V;
    return static_cast<float>((U + W + std::max(U, W)) * 0.33333);
}

float TRDetection_measureRhythmicRegularity(QFList* selection, double frameRate)
{
    const int32_t count = selection ? selection->getCount() : 0;
    // Five separations or fewer, or a bad rate, give the neutral 0.5.
    if (count <= 5 || !isRate(frameRate))
        return 0.5f;
    const double first = separationAt(selection, 0)->getTime();
    // Only separations within 10 s of the first are used; j is the first one past that, or the
    // last.
    int32_t j = count - 1;
    for (int32_t i = 0; i < count; i++) {
        if (separationAt(selection, i)->getTime() - first > 10.0) {
            j = i;
            break;
        }
    }
    auto time = [&](int32_t i) { return separationAt(selection, i)->getTime(); };
    double result = 0.0;
    double mainInterval = 0.0;
    std::vector<float> curve;
    // Pass 0 puts each interval into a histogram, and pass 1 adds each sum of two intervals. Pass
    // 2 uses a sum only where it matches the previous pass's main interval within a factor of 1.1,
    // then skips a step; otherwise it uses the single interval.
    for (int32_t pass = 0; pass < 3; pass++) {
        QFList* points = QFAutorelease(QFNew<QFList>());
        double longest = 0.0;
        for (int32_t m = 0; m <= j - 2; m++) {
            const double a = time(m + 1) - time(m);
            const double b = time(m + 2) - time(m + 1);
            longest = std::max(longest, a);
            auto add = [&](double interval) {
                points->addObject(WBPosValue::createWithPositionAndValue(frameRate * interval + 10.0, 1.0));
            };
            if (pass == 0) {
                add(a);
            } else if (pass == 1) {
                add(a);
                add(a + b);
            } else if ((a + b) / mainInterval >= 1.0 / 1.1 && (a + b) / mainInterval <= 1.1) {
                add(a + b);
                m++;
            } else {
                add(a);
            }
        }
        double value = 0.0;
        double interval = 0.0;
        if (longest > 0.0 && std::isfinite(longest)) {
            // The curve has 10 frames of headroom on each side of the longest single interval; 10
            // is also the offset added to each point.
            const double frames = std::floor(frameRate * longest) + 20.0;
            if (frames > 1.0e7)
                break;
            curve.assign(static_cast<size_t>(frames), 0.0f);
            TRMakeCosineBumpCurve(curve.data(), static_cast<int32_t>(curve.size()), 10.0f, points);
            const auto top = static_cast<int32_t>(std::max_element(curve.begin(), curve.end()) - curve.begin());
            // The highest bump gives the main interval once the 10-frame offset is removed.
            interval = (top - 10.0) / frameRate;
            double total = 0.0;
            for (float x : curve)
                total += x;
            double sum = 0.0;
            double c = 2.0 * interval;
            // Sums 21-frame windows centred on bumps at 2, 1 and 1/2 of the main interval,
            // stopping below 0.07 s. Example: 0.5 s at 441 starts windows at frames 441, 220 and
            // 110.
            for (int32_t window = 0; window < 3 && c >= 0.07; window++, c /= 2.0) {
                const auto start = static_cast<size_t>(frameRate * c);
                for (size_t k = start; k < std::min(start + 21, curve.size()); k++)
                    sum += curve[k];
            }
            value = total > 0.0 ? sum / total : 0.0;
        }
        // The best pass wins. A pass that finds no interval stops the later ones.
        result = std::max(result, value);
        mainInterval = interval;
        if (!(mainInterval > 0.0))
            break;
    }
    return static_cast<float>(result);
}

TRRegionStatistics TRDetection_measureRegionStatistics(QFList* rhythmRegions, QFList* boundedPeakLists, int32_t pitchFrameCount,
                                                       QFList* candidates, float strengthLimit, double duration)
{
    TRRegionStatistics statistics;
    const int32_t count = rhythmRegions ? rhythmRegions->getCount() : 0;
    const int32_t frameCount = boundedPeakLists ? std::clamp(pitchFrameCount, 0, boundedPeakLists->getCount()) : 0;
    std::vector<float> ratios;
    double qualitySum = 0.0;
    int32_t frames = 0;
    double changeSum = 0.0;
    int32_t steps = 0;
    double spreadTotal = 0.0;
    double spreadWeight = 0.0;
    std::vector<TRPitchMatrixPeak*> chain;
    for (int32_t i = 0; i < count; i++) {
        TRDetectionRegion* s = regionAt(rhythmRegions, i);
        const auto first = static_cast<int32_t>(std::clamp(s->getStart() / kPitchFrameTime, 0.0, static_cast<double>(frameCount)));
        // The end index is rounded up past 0.3 of a pitch frame, and both indices are held within
        // the peak lists.
        const auto end = static_cast<int32_t>(std::clamp(s->getEnd() / kPitchFrameTime + 0.7, 0.0, static_cast<double>(frameCount)));
        if (i + 1 < count) {
            TRDetectionRegion* n = regionAt(rhythmRegions, i + 1);
            // Example: region 1.0 to 1.3 with the next starting at 1.5 gives 0.3 / 0.5 = 0.6. Only
            // next regions starting within 2 s of this end count.
            if (n->getStart() - s->getEnd() < 2.0 && n->getStart() > s->getStart())
                ratios.push_back(static_cast<float>((s->getEnd() - s->getStart()) / (n->getStart() - s->getStart())));
        }
        chain.clear();
        if (TRPitchMatrixPeak* best = frameCount > 0 ? TRDetection_findBestPitchInPitchPeaksList(frameCount, boundedPeakLists, s, false) : nullptr) {
            // The chain follows peak links back and forth from the best peak while they stay
            // inside the region's pitch frames.
            for (TRPitchMatrixPeak* p = best->getPreviousPeak(); p && p->getFrameIndex() >= first; p = p->getPreviousPeak())
                chain.insert(chain.begin(), p);
            chain.push_back(best);
            for (TRPitchMatrixPeak* p = best->getNextPeak(); p && p->getFrameIndex() < end; p = p->getNextPeak())
                chain.push_back(p);
            // A lone best peak borrows whichever neighbour has the higher quality, if that quality
            // exceeds 0.1, even outside the region.
            if (chain.size() == 1) {
                TRPitchMatrixPeak* before = best->getPreviousPeak();
                TRPitchMatrixPeak* after = best->getNextPeak();
                const float qb = before ? before->getQuality() : 0.0f;
                const float qa = after ? after->getQuality() : 0.0f;
                if (qb > 0.1f || qa > 0.1f) {
                    if (qb > qa)
                        chain.insert(chain.begin(), before);
                    else
                        chain.push_back(after);
                }
            }
        }
        const auto n = static_cast<int32_t>(chain.size());
        if (n >= 2) {
            for (int32_t k = 1; k < n; k++)
                changeSum += std::abs(chain[static_cast<size_t>(k)]->getColumn() - chain[static_cast<size_t>(k - 1)]->getColumn());
            steps += n - 1;
            int32_t largest = -1;
            int32_t smallest = 1 << 30;
            // The spread is the column range over the middle half of the chain, weighted by its
            // length. Example: n 8 uses entries 2 to 5.
            for (int32_t k = n / 4; k < n - n / 4; k++) {
                largest = std::max(largest, chain[static_cast<size_t>(k)]->getColumn());
                smallest = std::min(smallest, chain[static_cast<size_t>(k)]->getColumn());
            }
            const int32_t middle = n - 2 * (n / 4);
            if (middle > 0) {
                spreadTotal += static_cast<double>(largest - smallest) * middle;
                spreadWeight += middle;
            }
        }
        for (int32_t frame = first; frame < end; frame++) {
            auto* peaks = static_cast<QFList*>(boundedPeakLists->getObjectAtIndex(frame));
            // Frames with no peak count quality 0.3.
            qualitySum += peaks && peaks->getCount() > 0 ? static_cast<TRPitchMatrixPeak*>(peaks->getObjectAtIndex(0))->getQuality() : 0.3;
            frames++;
        }
    }
    statistics.meanPitchStrength = frames > 0 ? static_cast<float>(qualitySum / frames) : 0.001f;
    // These factors multiply to 1, so jitter equals the mean column step; a chainless input gives
    // 100. Spread is 20 times the mean column range.
    statistics.pitchJitter = static_cast<float>((steps > 0 ? changeSum / steps : 100.0) / 60.0 * 1200.0 / 0.02 / 1000.0);
    statistics.pitchSpread = static_cast<float>((spreadWeight > 0.0 ? spreadTotal / spreadWeight : 1000.0) / 60.0 * 1200.0);
    statistics.noteLengthRatio = ratios.empty() ? 0.01f : medianOf(ratios);
    if (count > 0) {
        // This stores a separation on each rhythm region as a side effect; unlinked regions count
        // strength 0.01 in the median.
        TRDetection_assignSeparationsToRegions(rhythmRegions, candidates, TRDetectionRegion::kRhythm, strengthLimit, 0.07, duration);
        std::vector<float> strengths;
        int32_t linked = 0;
        for (int32_t i = 0; i < count; i++) {
            TRRawNoteSeparation* link = regionAt(rhythmRegions, i)->getSeparation();
            strengths.push_back(link ? link->getStrength() : 0.01f);
            linked += link ? 1 : 0;
        }
        statistics.separationStrength = medianOf(strengths);
        statistics.separatedShare = static_cast<float>(linked) / static_cast<float>(count);
    }
    return statistics;
}
