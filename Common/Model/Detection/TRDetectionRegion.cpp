/*
 * Creates autoreleased detection regions and gives list sorts a comparator that orders regions and
 * raw note separations together by start time.
 */
#include "Common/Model/Detection/TRDetectionRegion.h"

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "QFFoundation/Objects/QFClassDescription.h"

namespace {

// Any object that is not a separation is taken to be a region, without a check.
double startOf(QFObject* object)
{
    if (auto* separation = dynamic_cast<TRRawNoteSeparation*>(object))
        return separation->getTime();
    return static_cast<TRDetectionRegion*>(object)->getStart();
}

} // namespace

// The outer bounds begin equal to the inner ones, so a region spans no extra time until they are
// set.
TRDetectionRegion* TRDetectionRegion::createWithTimesAndKind(double start, double end, int32_t kind)
{
    auto* region = QFAutorelease(QFNew<TRDetectionRegion>());
    region->_start = start;
    region->_outerStart = start;
    region->_end = end;
    region->_outerEnd = end;
    region->_kind = kind;
    return region;
}

int32_t TRDetectionRegion::compareByStart(QFObject* a, QFObject* b, void*)
{
    const double first = startOf(a);
    const double second = startOf(b);
    // Equal starts, or a NaN start on either side, answer 0.
    if (second < first)
        return 1;
    if (second > first)
        return -1;
    return 0;
}

TRDetectionRegion::~TRDetectionRegion() = default;

QFClassDescription* TRDetectionRegion::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRDetectionRegion", "QFObject", &QFMakeBare<TRDetectionRegion> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}
