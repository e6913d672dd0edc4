/*
 * Chains the time handle segments of a wave segment's notes into one bezier curve and samples that
 * curve into the wave segment's time table. attachToWaveSegment or buildFromNotes must set
 * _waveSegment before computeTimeTable can write anything. For each table index i,
 * computeTimeTable writes the played time, as a fraction of the duration, at source position i /
 * frames. It does this by temporarily extending the curve by one duration at both ends, locating
 * the played time of the segment's source start by bisection, and then linearly interpolating
 * between curve samples. Both extensions are removed again before it returns.
 */
#include "Common/Model/Time/TRBezierTimeModifier.h"

#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"

#include <algorithm>
#include <cmath>

namespace {

// The bisection for the played time of the segment's start.
constexpr double kStartTolerance = 0.00001;
// Each evaluation halves the bisection step, starting from 0.5.
constexpr int32_t kStartEvaluations = 32;
// Whole-table mode starts this far back in the curve parameter, so entry 0 is interpolated.
constexpr double kStartBackStep = 0.001;
// Curve samples per table entry that a segment spans at the original speed.
constexpr double kSamplesPerEntry = 1.5;
// A sample counts as having moved on only past this many table positions.
constexpr double kSmallestAdvance = 0.000001;
// A segment far longer in played time than the table spans would be sampled without end; it
// gets at most this many samples per table entry.
constexpr double kMostSamplesPerEntry = 6.0;

WBBezierSegment* segmentAt(QFList* segments, int32_t index)
{
    // The cast assumes the list holds only bezier segments.
    return static_cast<WBBezierSegment*>(segments->getObjectAtIndex(index));
}

WBBezierSegment* handleSegmentOf(TRNote* note)
{
    auto* melodyNote = dynamic_cast<TRMelodyNote*>(note);
    // Notes that are not melody notes contribute no segment.
    return melodyNote ? melodyNote->getTimeHandle()->getBezierSegment() : nullptr;
}

/** The extension that continues the curve by D before its first point or after its last. */
WBBezierSegment* newExtension(WBBezierPoint from, WBBezierPoint fromControl, WBBezierPoint toControl, WBBezierPoint to)
{
    auto* extension = QFNew<WBBezierSegment>();
    // The points go in the order from, from-control, to-control, to.
    extension->setPoints(from.x, from.y, fromControl.x, fromControl.y, toControl.x, toControl.y, to.x, to.y);
    return extension;
}

/** Holds the table's bytes locked for a scope. */
class TableLock {
public:
    // Each return taken after the lock is made unlocks the bytes once, and forbidding copies keeps
    // a second unlock from happening.
    explicit TableLock(TRData* table) : _table(table) { _table->lockBytes(); }
    ~TableLock() { _table->unlockBytes(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    double* values() { return static_cast<double*>(_table->bytes()); }

private:
    TRData* _table;
};

} // namespace

QFClassDescription* TRBezierTimeModifier::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRBezierTimeModifier", "WBBezierCurve", &QFMakeBare<TRBezierTimeModifier> };
    static QFClassSlot slot;
    return slot.describe<WBBezierCurve>(kRecord, this);
}

void TRBezierTimeModifier::releaseObjects()
{
    _waveSegment = nullptr;
    WBBezierCurve::releaseObjects();
}

void TRBezierTimeModifier::attachToWaveSegment(TRWaveSegment* waveSegment)
{
    _waveSegment = waveSegment;
    if (waveSegment)
        resetToIdentity(waveSegment->getDuration());
    else
        removeAllSegments();
}

TRBezierTimeModifier* TRBezierTimeModifier::buildFromNotes(QFList* notes)
{
    // On refusal the curve and _waveSegment are left untouched.
    if (!notes || notes->getCount() == 0)
        return nullptr;
    auto* first = static_cast<TRNote*>(notes->getObjectAtIndex(0));
    if (!first->getWaveSegment())
        return nullptr;
    _waveSegment = first->getWaveSegment();
    removeAllSegments();
    for (int32_t i = 0; i < notes->getCount(); i++) {
        if (WBBezierSegment* segment = handleSegmentOf(static_cast<TRNote*>(notes->getObjectAtIndex(i))))
            segment->appendToCurve(this);
    }
    QFList* segments = getBezierSegments();
    // Coefficients are updated only after every segment has been appended.
    for (int32_t i = segments->getCount() - 1; i >= 0; i--)
        segmentAt(segments, i)->updateCoefficients();
    return this;
}

void TRBezierTimeModifier::computeTimeTable(QFList* notes, int32_t* firstIndex, int32_t* lastIndex)
{
    *firstIndex = 0;
    *lastIndex = 0;
    // With the outputs zeroed first, each early return reports the range 0..0.
    if (!notes || notes->getCount() == 0 || !_waveSegment || !_waveSegment->getTimeTable())
        return;
    TRWaveSegment* waveSegment = _waveSegment;
    const int32_t frames = waveSegment->getFrameCount();
    const double duration = waveSegment->getDuration();
    const double sourceStart = waveSegment->getTimeOffsetToSourceWave();
    TRData* table = waveSegment->getTimeTable();
    // Entries past the table's bytes are never written, whatever the frame count claims.
    if (frames < 1 || !(duration > 0.0) || table->getLength() / static_cast<int32_t>(sizeof(double)) < frames + 1)
        return;
    *lastIndex = frames;
    TableLock lock(table);
    double* entries = lock.values();

    // The notes with their neighbours in the segment.
    QFScopedRelease<QFList> working(QFNew<QFList>());
    working->addObjectsFromList(notes);
    // The neighbouring notes widen the range so the sampling covers the joints on both sides.
    if (TRNote* previous = static_cast<TRNote*>(working->getFirstObject())->getPreviousNoteInSegment())
        working->insertObjectAtIndex(previous, 0);
    if (TRNote* next = static_cast<TRNote*>(working->getLastObject())->getNextNoteInSegment())
        working->addObject(next);

    TRSourceWave* sourceWave = waveSegment->getSourceWave();
    if (!sourceWave || !sourceWave->isDetected()) {
        // For an undetected source the table becomes a straight ramp; with 4 frames it holds 0,
        // 0.25, 0.5, 0.75 and 1.
        for (int32_t i = 0; i <= frames; i++)
            entries[i] = static_cast<double>(i) / frames;
        return;
    }

    QFList* curve = getBezierSegments();
    auto* firstNote = static_cast<TRNote*>(working->getFirstObject());
    auto* lastNote = static_cast<TRNote*>(working->getLastObject());
    WBBezierSegment* firstOwn = handleSegmentOf(firstNote);
    WBBezierSegment* lastOwn = handleSegmentOf(lastNote);
    if (curve->getCount() == 0 || !firstOwn || !lastOwn || curve->getIndexOfObjectIdenticalTo(firstOwn) < 0
        || curve->getIndexOfObjectIdenticalTo(lastOwn) < 0) {
        *lastIndex = 0;
        return;
    }
    // The whole table is rewritten when the range reaches either end of the wave segment's notes.
    const bool wholeTable = !firstNote->getPreviousNoteInSegment() || !lastNote->getNextNoteInSegment();

    // The curve goes on by D beyond both ends, straight at the original speed.
    WBBezierSegment* head = segmentAt(curve, 0);
    WBBezierSegment* tail = segmentAt(curve, curve->getCount() - 1);
    const WBBezierPoint start = head->getStartPoint();
    const WBBezierPoint startControl = head->getStartControlPoint();
    const WBBezierPoint end = tail->getEndPoint();
    const WBBezierPoint endControl = tail->getEndControlPoint();
    // The control points lie on the slope-1 line at the far end, and the control at the joint
    // mirrors the head's start control, so the joint stays smooth.
    QFScopedRelease<WBBezierSegment> before(newExtension({ start.x - duration, start.y - duration },
                                                         { start.x - 2.0 * duration / 3.0, start.y - 2.0 * duration / 3.0 },
                                                         { 2.0 * start.x - startControl.x, 2.0 * start.y - startControl.y }, start));
    QFScopedRelease<WBBezierSegment> after(newExtension(end, { 2.0 * end.x - endControl.x, 2.0 * end.y - endControl.y },
                                                        { end.x + 2.0 * duration / 3.0, end.y + 2.0 * duration / 3.0 },
                                                        { end.x + duration, end.y + duration }));
    before->insertInCurveAtIndex(this, 0);
    after->appendToCurve(this);
    const int32_t segmentCount = curve->getCount();

    // The curve segment that holds the segment's start, and the played time there.
    int32_t startSegment = segmentCount - 1;
    for (int32_t k = 0; k < segmentCount; k++) {
        WBBezierSegment* candidate = segmentAt(curve, k);
        // The source interval is half-open, start < s <= end; when nothing matches, the last
        // segment is used.
        if (candidate->getStartPoint().y < sourceStart && sourceStart <= candidate->getEndPoint().y) {
            startSegment = k;
            break;
        }
    }
    WBBezierSegment* startHolder = segmentAt(curve, startSegment);
    double t = 0.5;
    double step = 0.5;
    WBBezierPoint atStart = startHolder->getPointAt(t);
    // The bisection assumes source time rises with t, and it stops at the tolerance or after 32
    // evaluations.
    for (int32_t evaluations = 1; evaluations < kStartEvaluations && !(std::fabs(atStart.y - sourceStart) < kStartTolerance); evaluations++) {
        step /= 2.0;
        t += atStart.y < sourceStart ? step : -step;
        atStart = startHolder->getPointAt(t);
    }
    const double startTime = atStart.x;

    // With a duration of 2 and 100 frames, a point 1 past sourceStart lies at position 50.
    auto positionOf = [&](WBBezierPoint point) { return (point.y - sourceStart) / duration * frames; };
    auto valueOf = [&](WBBezierPoint point) { return (point.x - startTime) / duration; };

    int32_t segmentIndex = 0;
    int64_t index = -1;
    double previousPosition = 0.0;
    double previousValue = 0.0;
    if (wholeTable) {
        t = std::max(t - kStartBackStep, 0.0);
        segmentIndex = startSegment;
    } else {
        segmentIndex = curve->getIndexOfObjectIdenticalTo(firstOwn);
        t = 0.0;
        const WBBezierPoint first = firstOwn->getPointAt(0.0);
        previousPosition = positionOf(first);
        previousValue = valueOf(first);
        // No entry lies before 0: a start far before the table begins there.
        const double truncated = std::trunc(previousPosition);
        // A non-finite start becomes frames + 1, which skips the sampling loop.
        index = std::isfinite(truncated) ? static_cast<int64_t>(std::clamp(truncated, -1.0, frames + 1.0)) : frames + 1;
        *firstIndex = static_cast<int32_t>(std::clamp<int64_t>(index + 1, 0, frames));
    }
    const int32_t lastSegment = wholeTable ? segmentCount - 1 : curve->getIndexOfObjectIdenticalTo(lastOwn);
    const double mostSteps = kMostSamplesPerEntry * (frames + 1.0);

    for (int32_t k = segmentIndex; k <= lastSegment && index <= frames; k++) {
        WBBezierSegment* segment = segmentAt(curve, k);
        // A played span of a tenth of the duration with 100 frames gives 15 samples, so dt is
        // 1/15.
        const double wanted = std::trunc((segment->getEndPoint().x - segment->getStartPoint().x) / duration * frames * kSamplesPerEntry);
        // No played length (or a reversed one) is one sample; a huge one is bounded.
        const double steps = wanted >= 1.0 ? std::min(wanted, mostSteps) : 0.0;
        // A dt of 2 takes a single sample at t = 0 and then leaves the segment.
        const double dt = steps >= 1.0 ? 1.0 / steps : 2.0;
        if (k > segmentIndex)
            t = 0.0;
        while (t < 1.0 && index <= frames) {
            const WBBezierPoint point = segment->getPointAt(t);
            t += dt;
            const double position = positionOf(point);
            const double value = valueOf(point);
            const double reached = std::trunc(position);
            // Every index passed since the previous sample is filled by linear interpolation. A
            // sample must have advanced past kSmallestAdvance first, which keeps the divisor away
            // from zero.
            while (static_cast<double>(index) < reached && position - previousPosition > kSmallestAdvance && index <= frames) {
                index++;
                // Indices below 0 are skipped, so only entries 0 to frames are written.
                if (index >= 0 && index <= frames)
                    entries[index] = previousValue + (value - previousValue) * (index - previousPosition) / (position - previousPosition);
            }
            previousPosition = position;
            previousValue = value;
        }
    }

    *lastIndex = static_cast<int32_t>(std::clamp<int64_t>(index, 0, frames));
    // In whole-table mode every entry counts as written, whatever the sampling reached.
    if (wholeTable) {
        *firstIndex = 0;
        *lastIndex = frames;
    }
    // The curve again holds only the notes' segments, and the scoped holders release both
    // extensions.
    before->removeFromCurve();
    after->removeFromCurve();
}
