/*
 * Links pitch-matrix peaks from frame to frame, follows those links through a region's frames to
 * give the region a pitch, removes regions whose pitch is implausible, and builds the first pitch
 * regions from level and quality curves. Ranks, links and claim flags are written by
 * TRDetection_linkPeaksOverFrames and read by TRDetection_findBestPitchInPitchPeaksList, so
 * linking must run first on the same lists, as TRDetection_findPitchRegions does on its bounded
 * lists. The pitch search also writes pitch and best-pitch time into the region, and
 * TRDetection_validateRegionPitches keeps that result for the regions it does not remove. Frames
 * are 0.02 s apart throughout.
 */
#include "Common/Model/Detection/TRBestPitchSearch.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRPitchMatrix.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "Common/Model/Detection/TRRegionFinding.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Seconds per frame of the frame lists; converts region times to frame indices and peak frame
// indices back to seconds.
constexpr double kFrameTime = 0.02;
// A link needs a column distance strictly below this, so a peak 20 or more columns away is never
// linked.
constexpr int32_t kLinkDistance = 20;
// Regions shorter than this many seconds need extra evidence to be kept.
constexpr double kShortRegion = 0.05;
constexpr float kStrongQuality = 0.65f;

QFList* frameAt(QFList* frameLists, int32_t frame)
{
    return static_cast<QFList*>(frameLists->getObjectAtIndex(frame));
}

TRPitchMatrixPeak* peakAt(QFList* peaks, int32_t index)
{
    return static_cast<TRPitchMatrixPeak*>(peaks->getObjectAtIndex(index));
}

int32_t framesIn(QFList* frameLists, int32_t frameCount)
{
    // A null list or a negative count gives 0 frames, and a count beyond the list is cut to its
    // length, so callers never index past the list.
    return frameLists ? std::clamp(frameCount, 0, frameLists->getCount()) : 0;
}

bool hasRank(TRPitchMatrixPeak* peak, int32_t rank)
{
    return peak && peak->getRank() == rank;
}

// The chain's largest quality after a short zero-phase smoothing.
float smoothedStrength(const std::vector<TRPitchMatrixPeak*>& chain, std::vector<float>& buffer)
{
    // The caller's buffer is reused across chains; the chain must not be empty, because the
    // maximum is read through max_element, and stored chains never are.
    buffer.resize(chain.size());
    for (size_t i = 0; i < chain.size(); i++)
        buffer[i] = chain[i]->getQuality();
    TRSmoothCurve(static_cast<int32_t>(buffer.size()), buffer.data(), static_cast<float>(std::exp(-2.5 / 3.0)), TRCurveEdgeHold, 0.0f,
                  0.0f, true);
    return *std::max_element(buffer.begin(), buffer.end());
}

} // namespace

// Every frame is reset before any linking, because linking frame f claims peaks of frame f+1 and
// those claim flags must start clear.
void TRDetection_linkPeaksOverFrames(QFList* frameLists, int32_t frameCount)
{
    const int32_t frames = framesIn(frameLists, frameCount);
    for (int32_t frame = 0; frame < frames; frame++) {
        QFList* peaks = frameAt(frameLists, frame);
        for (int32_t index = 0; index < peaks->getCount(); index++) {
            TRPitchMatrixPeak* peak = peakAt(peaks, index);
            peak->setRank(index);
            peak->setNextPeak(nullptr);
            peak->setPreviousPeak(nullptr);
            peak->setClaimed(false);
        }
    }
    // Peaks are visited in list order, so rank 0 picks first and later peaks take only what is
    // left unclaimed; each peak gets at most one successor and one predecessor.
    for (int32_t frame = 0; frame + 1 < frames; frame++) {
        QFList* peaks = frameAt(frameLists, frame);
        QFList* next = frameAt(frameLists, frame + 1);
        for (int32_t index = 0; index < peaks->getCount(); index++) {
            TRPitchMatrixPeak* peak = peakAt(peaks, index);
            TRPitchMatrixPeak* nearest = nullptr;
            // Example: a peak at column 100 with candidates at 112 and 88 (both 12 away) links to
            // whichever comes first in the list; a candidate at 120 is too far.
            int32_t nearestDistance = kLinkDistance;
            for (int32_t other = 0; other < next->getCount(); other++) {
                TRPitchMatrixPeak* candidate = peakAt(next, other);
                const int32_t distance = std::abs(peak->getColumn() - candidate->getColumn());
                if (!candidate->isClaimed() && distance < nearestDistance) {
                    nearest = candidate;
                    nearestDistance = distance;
                }
            }
            if (nearest) {
                peak->setNextPeak(nearest);
                nearest->setPreviousPeak(peak);
                nearest->setClaimed(true);
            }
        }
    }
}

TRPitchMatrixPeak* TRDetection_findBestPitchInPitchPeaksList(int32_t frameCount, QFList* frameLists, TRDetectionRegion* region,
                                                             bool meanColumn)
{
    // A null region returns without writing anything; every other failure writes -1 into the
    // region below.
    if (!region)
        return nullptr;
    // A start or end that is not a number covers no frame.
    const bool timed = std::isfinite(region->getStart()) && std::isfinite(region->getEnd());
    const int32_t frames = framesIn(frameLists, frameCount);
    // Example: start 0.105 s gives frame 5 (5.25 truncated); end 0.2 s gives 10.7, so last is 10;
    // end 0.215 s gives 11.45, so 11. With no frames last is -1 and no frame is walked.
    const double first = std::max(0.0, std::trunc(region->getStart() / kFrameTime));
    const double last = std::min(static_cast<double>(frames - 1), std::trunc(region->getEnd() / kFrameTime + 0.7));

    std::vector<std::vector<TRPitchMatrixPeak*>> chains;
    std::vector<TRPitchMatrixPeak*> current;
    size_t longest = 0;
    // After the move, current is valid but unspecified, so clear() makes it empty again before
    // reuse.
    const auto endChain = [&] {
        if (current.empty())
            return;
        longest = std::max(longest, current.size());
        chains.push_back(std::move(current));
        current.clear();
    };
    // Ranks equal list positions, so taking this rank in the next frame picks exactly the peak the
    // link points to.
    int32_t rank = 0;
    if (timed && first <= last) {
        for (auto frame = static_cast<int32_t>(first); frame <= static_cast<int32_t>(last); frame++) {
            QFList* peaks = frameAt(frameLists, frame);
            // Frames without peaks are skipped without closing the chain, and the rank carries
            // over them.
            if (peaks->getCount() == 0)
                continue;
            if (rank > peaks->getCount() - 1) {
                QFLog("Debug Warning: TRDetection_findBestPitchInPitchPeaksList, valueRankIndex");
                rank = peaks->getCount() - 1;
            }
            TRPitchMatrixPeak* peak = peakAt(peaks, rank);
            current.push_back(peak);
            TRPitchMatrixPeak* next = peak->getNextPeak();
            // The last frame of the range always closes the chain; its link onward is ignored.
            if (frame == static_cast<int32_t>(last)) {
                endChain();
                rank = 0;
            } else if (hasRank(next, 0)) {
                rank = 0;
            } else if (hasRank(next, 1) && hasRank(next->getNextPeak(), 0) && hasRank(next->getNextPeak()->getNextPeak(), 0)) {
                rank = 1;
            } else {
                endChain();
                rank = 0;
            }
        }
    }
    // A range ending in frames without peaks leaves the last chain open.
    endChain();

    // Examples: longest 10 keeps chains of 7 frames or more; longest 3 keeps 2 or more; longest 1
    // gives 0 and keeps all; longest 2 is raised to 2, so single-frame chains are dropped. The
    // longest chain always survives, since trunc(0.7 × L) ≤ L.
    const size_t shortest = longest == 2 ? 2 : static_cast<size_t>(static_cast<double>(longest) * 0.7);
    std::erase_if(chains, [shortest](const std::vector<TRPitchMatrixPeak*>& chain) { return chain.size() < shortest; });
    const std::vector<TRPitchMatrixPeak*>* chosen = chains.empty() ? nullptr : &chains.front();
    // A single chain is taken without smoothing; among several, the strict comparison keeps the
    // earlier chain on ties.
    if (chains.size() >= 2) {
        std::vector<float> buffer;
        float strongest = smoothedStrength(chains.front(), buffer);
        for (size_t i = 1; i < chains.size(); i++) {
            const float strength = smoothedStrength(chains[i], buffer);
            if (strength > strongest) {
                strongest = strength;
                chosen = &chains[i];
            }
        }
    }
    TRPitchMatrixPeak* best = nullptr;
    double columnSum = 0.0;
    if (chosen) {
        for (TRPitchMatrixPeak* peak : *chosen) {
            // The column sum covers every peak in the chain, including those of quality 0.4 or
            // less.
            columnSum += peak->getColumn();
            // Ties keep the earlier peak; a chain with no peak above 0.4 gives no result, even
            // when meanColumn is set.
            if (peak->getQuality() > 0.4f && (!best || peak->getQuality() > best->getQuality()))
                best = peak;
        }
    }
    if (!best) {
        region->setPitch(-1.0f);
        region->setBestPitchTime(-1.0);
        return nullptr;
    }
    // The mean column may be fractional, e.g. columns 50, 51 and 51 give 50.67.
    const double column = meanColumn ? columnSum / static_cast<double>(chosen->size()) : best->getColumn();
    region->setPitch(static_cast<float>(TRDetection_frequencyForPitchColumn(column)));
    // The time comes from the best peak's own frame, not from the start of the chain.
    region->setBestPitchTime(best->getFrameIndex() * kFrameTime);
    return best;
}

void TRDetection_validateRegionPitches(QFList* regions, QFList* frameLists, int32_t frameCount, double mainPitch,
                                       double upperBound, double lowerBound)
{
    if (!regions)
        return;
    const int32_t mainColumn = TRDetection_pitchColumnForFrequency(mainPitch);
    const int32_t upperColumn = TRDetection_pitchColumnForFrequency(upperBound);
    const int32_t lowerColumn = TRDetection_pitchColumnForFrequency(lowerBound);
    const int32_t frames = framesIn(frameLists, frameCount);
    // The index advances only when a region is kept, because removal shifts the next region into
    // this slot.
    for (int32_t index = 0; index < regions->getCount();) {
        auto* region = static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(index));
        // With meanColumn false, the region's pitch becomes the best peak's (or -1) as a side
        // effect, and kept regions carry that pitch.
        TRPitchMatrixPeak* best = TRDetection_findBestPitchInPitchPeaksList(frameCount, frameLists, region, false);
        bool keep = false;
        if (best) {
            const int32_t column = best->getColumn();
            // The distance is measured from the main column, on the side where the column leaves
            // the bounds; inside the bounds it is 0.
            const int32_t distance = column > upperColumn ? column - mainColumn : column < lowerColumn ? mainColumn - column : 0;
            const bool longEnough = region->getEnd() - region->getStart() >= kShortRegion;
            if (distance > 0) {
                if (!longEnough) {
                    keep = false;
                } else if (best->getQuality() - (distance / 60.0f) * 0.1f >= kStrongQuality) {
                    keep = true;
                } else if (best->getFrameIndex() >= 0 && best->getFrameIndex() < frames) {
                    // A peak inside the bounds in the same frame gives the region its pitch.
                    QFList* peaks = frameAt(frameLists, best->getFrameIndex());
                    TRPitchMatrixPeak* inside = nullptr;
                    for (int32_t i = 0; i < peaks->getCount(); i++) {
                        TRPitchMatrixPeak* peak = peakAt(peaks, i);
                        // The bounds are strict and the quality must be positive; the strongest
                        // such peak wins, the earliest on ties. The region's best-pitch time stays
                        // that of the outside peak.
                        if (peak->getColumn() > lowerColumn && peak->getColumn() < upperColumn && peak->getQuality() > 0.0f &&
                            (!inside || peak->getQuality() > inside->getQuality()))
                            inside = peak;
                    }
                    if (inside) {
                        region->setPitch(static_cast<float>(TRDetection_frequencyForPitchColumn(inside->getColumn())));
                        keep = true;
                    }
                }
            } else {
                // Long regions inside the bounds are always kept; short ones need a strong best
                // peak that is linked in either direction, so it belongs to a chain of several
                // frames.
                keep = longEnough ||
                       (best->getQuality() >= kStrongQuality && (best->getNextPeak() != nullptr || best->getPreviousPeak() != nullptr));
            }
        }
        if (keep)
            index++;
        else
            regions->removeObjectAtIndex(index);
    }
}

void TRDetection_findPitchRegions(QFList* noteRegions, QFList* frameLists, QFList* boundedLists, int32_t frameCount, double mainPitch,
                                  double upperBound, float levelThreshold, std::span<const float> samples,
                                  std::span<float> strengthCurve, double sampleRate, double curveFrameRate)
{
    // Only the output lists and the values used as divisors are checked; a null frameLists just
    // gives 0 frames.
    QFAssertOr(noteRegions && boundedLists && sampleRate > 0.0 && std::isfinite(sampleRate) && mainPitch > 0.0 && std::isfinite(mainPitch),
               return);
    const int32_t frames = framesIn(frameLists, frameCount);
    const int32_t upperColumn = TRDetection_pitchColumnForFrequency(upperBound);
    // The list is emptied first so that frame f's bounded list sits at index f.
    boundedLists->removeAllObjects();
    for (int32_t frame = 0; frame < frames; frame++) {
        QFList* peaks = frameAt(frameLists, frame);
        QFList* bounded = QFNew<QFList>();
        for (int32_t index = 0; index < peaks->getCount(); index++)
            if (upperColumn < 0 || peakAt(peaks, index)->getColumn() < upperColumn)
                bounded->addObject(peakAt(peaks, index));
        boundedLists->addObject(bounded);
        bounded->release();
    }

    const auto count = static_cast<int64_t>(samples.size());
    std::vector<float> amplitude(static_cast<size_t>(frames), 0.0f);
    std::vector<float> strength(static_cast<size_t>(frames), 0.0f);
    // The column starts at the main pitch and carries over frames without bounded peaks, whose
    // strength stays 0.
    int32_t column = TRDetection_pitchColumnForFrequency(mainPitch);
    for (int32_t frame = 0; frame < frames; frame++) {
        QFList* bounded = frameAt(boundedLists, frame);
        if (bounded->getCount() > 0) {
            column = peakAt(bounded, 0)->getColumn();
            strength[frame] = peakAt(bounded, 0)->getQuality();
        }
        // Example: at 44100 Hz with a column at 220 Hz, the length is 200.45 × 2.1, truncated to
        // 420 samples; frame 10 is centred at sample 8820, so its window is [8610, 9030).
        const auto length = static_cast<int64_t>(sampleRate / TRDetection_frequencyForPitchColumn(column) * 2.1);
        const auto centre = static_cast<int64_t>(sampleRate * frame * kFrameTime);
        const int64_t from = std::max<int64_t>(0, centre - length / 2);
        const int64_t to = std::min(count, centre + length / 2);
        double sum = 0.0;
        for (int64_t j = from; j < to; j++)
            sum += std::fabs(samples[j]);
        // Windows lying wholly past the samples leave the amplitude at 0.
        if (to > from)
            amplitude[frame] = static_cast<float>(sum / static_cast<double>(to - from));
    }
    TRSmoothCurve(frames, amplitude.data(), static_cast<float>(std::exp(-0.625)), TRCurveEdgeZero, 0.0f, 0.0f, false);
    TRSmoothCurveWithCosineWindow(frames, strength.data(), 2.0f, TRCurveEdgeHold);

    TRRegionWalkSettings settings;
    // Example: a main pitch of 100 Hz gives 0.03 s; 200 Hz gives 0.015 s, which is raised to one
    // frame, 0.02 s.
    settings.minimumTime = std::max(3.0 / mainPitch, kFrameTime);
    settings.ratioLimit = 0.75;
    settings.peakRatioLimit = 1.0;
    settings.levelThreshold = levelThreshold;
    settings.fastSmoothing = 0.0f;
    settings.slowSmoothing = 8.0f;
    settings.frameRate = 1.0 / kFrameTime;
    TRDetection_findNoteRegions(noteRegions, amplitude, {}, strength, settings, 0.6f, 0.0f, 5.0f);
    // Linking runs on the bounded lists after the region search and before the pitch search that
    // follows the links, so ranks are positions within the bounded lists.
    TRDetection_linkPeaksOverFrames(boundedLists, frames);
    float previousPitch = static_cast<float>(mainPitch);
    for (int32_t index = 0; index < noteRegions->getCount(); index++) {
        auto* region = static_cast<TRDetectionRegion*>(noteRegions->getObjectAtIndex(index));
        TRDetection_findBestPitchInPitchPeaksList(frames, boundedLists, region, true);
        // The negated test also catches NaN; the -1 of a failed search takes the previous region's
        // pitch instead.
        if (!(region->getPitch() > 0.0f))
            region->setPitch(previousPitch);
        previousPitch = region->getPitch();
    }

    if (strengthCurve.empty() || !(curveFrameRate > 0.0) || !std::isfinite(curveFrameRate) || frames < 1) {
        std::fill(strengthCurve.begin(), strengthCurve.end(), 0.0f);
        return;
    }
    for (size_t i = 0; i < strengthCurve.size(); i++) {
        // Example: at a curve rate of 100, i = 3 is 0.03 s, position 1.5, halfway between
        // strength[1] and strength[2].
        double position = static_cast<double>(i) / curveFrameRate / kFrameTime;
        if (frames == 1) {
            strengthCurve[i] = strength[0];
            continue;
        }
        auto lower = static_cast<int64_t>(position);
        // Positions past the last pair hold the final value: lower becomes frames-2 and the
        // fraction becomes 1, giving strength[frames-1].
        if (lower > frames - 2) {
            lower = frames - 2;
            position = frames - 1;
        }
        strengthCurve[i] = static_cast<float>(strength[lower] + (strength[lower + 1] - strength[lower]) * (position - static_cast<double>(lower)));
    }
}
