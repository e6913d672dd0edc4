/*
 * Finds time regions on per-frame curves and fills the given list with TRDetectionRegion objects
 * timed in seconds. Rhythm and note finding each smooth a curve twice, fast and then slow, and
 * pass both copies to walkEdges. walkEdges turns the ratio of fast to slow into a list of rises
 * and falls, and addRegionsFromRises then makes one region per rise. Before regions are built,
 * note finding also inserts extra rises where the smoothed weight dips, and demotes rises whose
 * stretch never gets loud enough. Noise finding instead tracks lobes where smoothed share exceeds
 * voicing.
 */
#include "Common/Model/Detection/TRRegionFinding.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRDetectionCurves.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A rise (value at least 0: the lowest ratio before it) or a fall (minus the highest ratio).
struct EdgePoint {
    // Frame index where the state changed, or where a note split was inserted; divided by the
    // frame rate when regions are built.
    double frame;
    double value;
};

// True only for a positive, finite rate; each entry point returns with an empty list otherwise,
// which keeps every division by the rate finite.
bool isRate(double rate)
{
    return rate > 0.0 && std::isfinite(rate);
}

// Smooths the curve in place over `length` frames, with the edge mode chosen by the caller.
void smooth(std::vector<float>& curve, float length, int32_t edgeMode)
{
    TRSmoothCurveWithEdgeMode(curve.data(), static_cast<int32_t>(curve.size()), length, edgeMode);
}

// The rises and falls of fast against slow.
std::vector<EdgePoint> walkEdges(const std::vector<float>& fast, const std::vector<float>& slow, const TRRegionWalkSettings& settings)
{
    // Example: minimumTime 0.02 at 441 frames per second gives shortest 8.82 frames and twice
    // 17.64; a rise whose fall comes within 8.82 frames is always dropped.
    const double shortest = settings.minimumTime * settings.frameRate;
    const double twice = 2.0 * shortest;
    std::vector<EdgePoint> points;
    // Starting below the limit means a curve that is already above it at frame 0 yields a rise at
    // frame 0.
    int32_t previousState = -1;
    // lowest and highest hold the extreme ratios since the last kept edge; these start values are
    // replaced by the running min and max of real ratios.
    double lowest = 1000.0;
    double highest = 0.0;
    for (size_t i = 0; i < fast.size(); i++) {
        // A frame with no slow level counts as ratio 0, so it reads as below any positive
        // ratioLimit.
        const double q = slow[i] > 0.0f ? fast[i] / slow[i] : 0.0;
        const int32_t state =
            (q < settings.ratioLimit || fast[i] < settings.levelThreshold || slow[i] < settings.levelThreshold) ? -1 : 1;
        lowest = std::min(lowest, q);
        highest = std::max(highest, q);
        const auto frame = static_cast<double>(i);
        // At a rise, the point records the lowest ratio seen since the last edge; the extremes
        // then restart, so the coming fall sees only this high stretch.
        if (previousState < 0 && state > 0) {
            points.push_back({ frame, lowest });
            lowest = 1000.0;
            highest = 0.0;
        } else if (previousState > 0 && state < 0) {
            // last is the rise pushed when this high stretch began: every rise pushes a point, and
            // a fall can only follow a rise.
            const size_t k = points.size();
            const EdgePoint* last = k >= 1 ? &points[k - 1] : nullptr;
            const double span = last ? frame - last->frame : 0.0;
            // The stretch is undone when it is shorter than shortest, or when it is under twice
            // that and either peaks below peakRatioLimit or rose from a valley over 0.8 of its
            // peak. The rise is popped, its low ratio carries into the next rise, and no fall is
            // recorded.
            if (last && (span < shortest || (span < twice && (highest < settings.peakRatioLimit || last->value / highest > 0.8)))) {
                lowest = std::min(lowest, last->value);
                points.pop_back();
            } else if (k > 2 && last->frame - points[k - 2].frame < twice &&
                       (last->value / highest > 0.8 || last->value / -points[k - 2].value > 0.8)) {
                // When this stretch began within twice the shortest of the previous fall, and
                // either ratio test shows little contrast, the previous fall and this rise are
                // removed. One fall here then closes the earlier rise across both stretches,
                // storing the larger of the two peaks.
                const double earlier = -points[k - 2].value;
                points.resize(k - 2);
                points.push_back({ frame, -std::max(highest, earlier) });
                lowest = 1000.0;
                highest = 0.0;
            } else {
                // Normal case: the fall stores minus the peak ratio of its stretch, and the
                // extremes restart.
                points.push_back({ frame, -highest });
                lowest = 1000.0;
                highest = 0.0;
            }
        }
        previousState = state;
    }
    return points;
}

// A region of the kind from each rise to the next point (the last frame after the last one).
void addRegionsFromRises(QFList* regions, const std::vector<EdgePoint>& points, size_t count, double frameRate, int32_t kind)
{
    // Points at or above zero are rises, including note splits stored as 1.0. A fall or a demoted
    // rise only ends the region before it. Example: rise 10, fall 50, rise 80 with count 200 gives
    // frame regions 10..50 and 80..199.
    for (size_t p = 0; p < points.size(); p++) {
        if (points[p].value < 0.0)
            continue;
        const double end = p + 1 < points.size() ? points[p + 1].frame : static_cast<double>(count) - 1.0;
        regions->addObject(TRDetectionRegion::createWithTimesAndKind(points[p].frame / frameRate, end / frameRate, kind));
    }
}

} // namespace

void TRDetection_findNoiseRegions(QFList* regions, std::span<const float> share, std::span<const float> pitchWeight,
                                  std::span<const float> voicing, std::span<const float> soundMask, float voicingSmoothing,
                                  float shareSmoothing, double minimumArea, double minimumLength, double frameRate)
{
    QFAssertOr(regions, return);
    // The list is emptied before the size and rate checks, so a failed check still leaves it
    // empty.
    regions->removeAllObjects();
    const size_t count = share.size();
    QFAssertOr(pitchWeight.size() >= count && voicing.size() >= count && soundMask.size() >= count, return);
    if (count == 0 || !isRate(frameRate))
        return;
    std::vector<float> v(count);
    // Voicing is floored at 0.6, so share must rise above at least 0.6 before a lobe can open.
    for (size_t i = 0; i < count; i++)
        v[i] = std::max(voicing[i], 0.6f);
    // Both curves are smoothed before the pitch and sound-mask overrides below, so those overrides
    // keep sharp edges.
    smooth(v, voicingSmoothing, TRCurveEdgeHold);
    std::vector<float> s(share.begin(), share.end());
    smooth(s, shareSmoothing, TRCurveEdgeHold);
    for (size_t i = 0; i < count; i++) {
        // Frames with any pitch weight force voicing to 1, so a lobe there needs share above 1.
        if (pitchWeight[i] > 0.000001f)
            v[i] = 1.0f;
        if (soundMask[i] == 0.0f)
            s[i] = 0.0f;
    }
    // Truncated to whole frames: 0.05 s at 441 gives 22, and a lobe needs end - start above that,
    // so 23 frames or more.
    const auto shortest = static_cast<int64_t>(frameRate * minimumLength);
    // The walk compares each frame with the one before, starting at frame 1, so a lobe already
    // positive at frame 0 is never opened.
    double previous = s[0] - v[0];
    bool open = false;
    int64_t start = 0;
    int64_t end = 0;
    for (size_t i = 1; i < count; i++) {
        const double difference = s[i] - v[i];
        // Opens at an upward zero crossing; while a lobe is open, later crossings do not move its
        // start.
        if (previous <= 0.0 && difference > 0.0 && !open) {
            open = true;
            start = static_cast<int64_t>(i);
        }
        // end follows every downward crossing. A lobe that dips to zero or below and comes back
        // without reaching -0.05 stays open, and its end moves to the last crossing.
        if (previous > 0.0 && difference <= 0.0)
            end = static_cast<int64_t>(i);
        // Closing needs a drop below -0.05, and end was set at or before this frame. The area sums
        // share minus voicing over [start, end), so shallow dips inside the lobe reduce it.
        if (open && difference < -0.05) {
            double area = 0.0;
            for (int64_t j = start; j < end; j++)
                area += s[j] - v[j];
            if (area > minimumArea && end - start > shortest)
                regions->addObject(TRDetectionRegion::createWithTimesAndKind(static_cast<double>(start) / frameRate,
                                                                             static_cast<double>(end) / frameRate, TRDetectionRegion::kNoise));
            open = false;
        }
        previous = difference;
    }
    // A lobe still open at the last frame is kept up to the end, without the area and length
    // tests.
    if (open)
        regions->addObject(TRDetectionRegion::createWithTimesAndKind(static_cast<double>(start) / frameRate,
                                                                     static_cast<double>(count) / frameRate, TRDetectionRegion::kNoise));
}

void TRDetection_findRhythmRegions(QFList* regions, std::span<const float> level, const TRRegionWalkSettings& settings)
{
    QFAssertOr(regions, return);
    regions->removeAllObjects();
    if (level.empty() || !isRate(settings.frameRate))
        return;
    std::vector<float> fast(level.begin(), level.end());
    smooth(fast, settings.fastSmoothing, TRCurveEdgeZero);
    // slow is smoothed from the already fast-smoothed copy, so it is the level smoothed twice.
    std::vector<float> slow = fast;
    smooth(slow, settings.slowSmoothing, TRCurveEdgeZero);
    addRegionsFromRises(regions, walkEdges(fast, slow, settings), level.size(), settings.frameRate, TRDetectionRegion::kRhythm);
}

void TRDetection_findNoteRegions(QFList* regions, std::span<const float> level, std::span<const float> share,
                                 std::span<const float> weight, const TRRegionWalkSettings& settings, float peakFactor,
                                 float weightSmoothing, float peakSmoothing)
{
    QFAssertOr(regions, return);
    regions->removeAllObjects();
    const size_t count = level.size();
    QFAssertOr(weight.size() >= count && (share.empty() || share.size() >= count), return);
    if (count == 0 || !isRate(settings.frameRate))
        return;
    // d keeps the raw weight for the split search; source becomes the weighted level that
    // walkEdges sees.
    std::vector<float> d(weight.begin(), weight.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<float> source(count);
    for (size_t i = 0; i < count; i++) {
        // Weight below 0.4 replaces the level by 0.00001, which silences weak frames. Example:
        // weight 0.8, level 0.5 and share 0.25 give 0.4 × 0.75 = 0.3.
        double value = (weight[i] < 0.4f ? 0.00001f : level[i]) * weight[i];
        if (!share.empty() && share[i] > 0.0f)
            value *= 1.0 - share[i];
        // The 0.00001 floor keeps slow positive, so the ratio in walkEdges stays defined.
        source[i] = static_cast<float>(std::max(value, 0.00001));
    }
    smooth(source, settings.fastSmoothing, TRCurveEdgeZero);
    std::vector<float> slow = source;
    smooth(slow, settings.slowSmoothing, TRCurveEdgeZero);
    std::vector<EdgePoint> points = walkEdges(source, slow, settings);

    if (weightSmoothing > 1.0f)
        smooth(d, weightSmoothing, TRCurveEdgeZero);
    // e stays zero outside rise stretches, so only the stretches feed the peak level computed
    // below.
    std::vector<float> e(count, 0.0f);
    // Whole frames: at 441 frames per second margin is 18 and reach is 9.
    const auto margin = static_cast<int64_t>(settings.frameRate * 0.041);
    const auto reach = static_cast<int64_t>(settings.frameRate * 0.021);
    const auto frames = static_cast<int64_t>(count);
    // Points are indexed while being inserted into. A split goes right after p with value 1.0, so
    // the next iteration treats it as a rise and searches its own stretch for further splits.
    for (size_t p = 0; p < points.size(); p++) {
        if (points[p].value < 0.0)
            continue;
        // Rise frames are rounded and held to [0, frames]; an empty or inverted stretch is
        // skipped.
        const int64_t m = std::clamp<int64_t>(static_cast<int64_t>(points[p].frame + 0.5), 0, frames);
        const int64_t n = std::clamp<int64_t>(p + 1 < points.size() ? static_cast<int64_t>(points[p + 1].frame + 0.5) : frames, 0, frames);
        if (n <= m)
            continue;
        std::copy(d.begin() + m, d.begin() + n, e.begin() + m);
        // Smoothing is done on the stretch's copy only, with edge values of 0.8 times its end
        // values.
        if (peakSmoothing >= 1.0f)
            TRSmoothCurveWithEdgeValues(e.data() + m, static_cast<int32_t>(n - m), peakSmoothing, 0.8f * e[m], 0.8f * e[n - 1]);
        int64_t split = -1;
        int64_t widest = -1;
        float widestDifference = 0.0f;
        // Splits are sought only at least margin frames inside both ends. Example: m 100, n 200
        // and margin 18 search k in [118, 182).
        for (int64_t k = std::max<int64_t>(m + margin, 1); k < n - margin && k + 1 < frames; k++) {
            // The frame where smoothed weight stands furthest above the raw weight is kept as a
            // fallback split.
            if (e[k] - d[k] > widestDifference || widest < 0) {
                widestDifference = e[k] - d[k];
                widest = k;
            }
            // Only local minima of the smoothed weight are tested as split sites.
            if (!(e[k] - e[k - 1] <= 0.0f && e[k + 1] - e[k] > 0.0f))
                continue;
            float lowest = 1.0f;
            float highest = 0.0f;
            int64_t z = -1;
            // z is the lowest raw weight within about reach frames of k; the first one wins on
            // ties.
            for (int64_t j = std::max<int64_t>(k - reach, 0); j < std::min(k + reach - 1, frames); j++) {
                if (d[j] < lowest) {
                    lowest = d[j];
                    z = j;
                }
                highest = std::max(highest, d[j]);
            }
            // A split must lie past the rise it splits, so the walk always advances.
            if (z > m && z >= m + margin && z < n - margin && (e[z] - d[z] > 0.02f || highest - lowest > 0.05f)) {
                split = z;
                break;
            }
        }
        // With no dip found, the widest gap splits the stretch, but only if it exceeds 0.05.
        if (split < 0 && widest > m && widestDifference > 0.05f)
            split = widest;
        if (split >= 0)
            points.insert(points.begin() + static_cast<std::ptrdiff_t>(p) + 1, EdgePoint { static_cast<double>(split), 1.0 });
    }
    // Example: a mean peak level of 0.6 and peakFactor 0.5 give 0.3, which is raised to the 0.4
    // floor.
    const float limit = std::max(TRDetection_findMeanPeakLevel(e, nullptr, settings.frameRate) * peakFactor, 0.4f);
    for (size_t p = 0; p < points.size(); p++) {
        if (points[p].value < 0.0)
            continue;
        // Bounds are truncated here rather than rounded as in the split pass.
        const auto m = std::clamp<int64_t>(static_cast<int64_t>(points[p].frame), 0, frames);
        const int64_t n = std::clamp<int64_t>(p + 1 < points.size() ? static_cast<int64_t>(points[p + 1].frame) : frames, 0, frames);
        // A stretch that never exceeds the limit has its rise set to -1; addRegionsFromRises skips
        // it, but it still ends the region before it.
        if (std::none_of(e.begin() + m, e.begin() + std::max(m, n), [limit](float value) { return value > limit; }))
            points[p].value = -1.0;
    }
    addRegionsFromRises(regions, points, count, settings.frameRate, TRDetectionRegion::kNote);
}
