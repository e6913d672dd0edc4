// Notes' time handles and their bezier segments arrive in archives from outside: soundbanks,
// songs and program files hold them. Whatever the bytes, decoding answers a graph or null; the
// handles and segments that come back are edited as the note editors edit them, so every
// operation must stay safe on any shape a decoded graph may have, and the graph must archive
// and decode again.
#include "QFFuzzSupport.h"

#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierCurve.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"

namespace {

void registerClasses()
{
    static const bool registered = [] {
        QFScopedRelease<TRBezierTimeHandle> handle(QFNew<TRBezierTimeHandle>());
        handle->getClassDescription();
        handle->getBezierSegment()->getClassDescription();
        return true;
    }();
    (void)registered;
}

// Edits of a curve that holds the segment and a copy of it after it, as a time warp would.
void editInCurve(WBBezierSegment* segment)
{
    WBBezierCurve* curve = QFAutorelease(QFNew<WBBezierCurve>());
    QFScopedRelease<QFObject> copy(segment->copy());
    auto* next = static_cast<WBBezierSegment*>(copy.get());
    const WBBezierPoint end = segment->getEndPoint();
    const WBBezierPoint start = segment->getStartPoint();
    next->setPoints(end.x, end.y, end.x + (end.x - start.x) / 3.0, end.y + (end.y - start.y) / 3.0, end.x + 2.0 * (end.x - start.x) / 3.0,
                    end.y + 2.0 * (end.y - start.y) / 3.0, 2.0 * end.x - start.x, 2.0 * end.y - start.y);
    segment->appendToCurve(curve);
    next->appendToCurve(curve);
    const double middleY = (start.y + end.y) / 2.0;
    next->movePointBy(0.01, 0.0, 1);
    next->movePointBy(-0.01, 0.005, 0);
    segment->movePointBy(0.02, 0.0, 2);
    segment->smoothJoint(true);
    next->moveStartToSourceTime(middleY, 0.00002);
    curve->getYForX((start.x + end.x) / 2.0, 0.00001);
    int32_t index = -1;
    curve->hitTest(0.01, start.x, start.y, &index);
    curve->splitAtSourceTime(middleY, 0.00002, 0.3, 0.3, 0.28, 0.14);
    curve->joinSegments(curve->getBezierSegments());
    curve->resetToIdentity(end.x - start.x);
    curve->removeAllSegments();
}

void editSegment(WBBezierSegment* segment)
{
    const WBBezierPoint start = segment->getStartPoint();
    const WBBezierPoint end = segment->getEndPoint();
    segment->isMonotonic();
    segment->getYForX((start.x + end.x) / 2.0, 0.00001);
    segment->hitTest(0.01, end.x, end.y);
    for (int32_t index = 0; index < 4; index++)
        segment->movePointBy(0.001, 0.001, index);
    segment->moveStartToSourceTime((start.y + end.y) / 2.0, 0.00002);
    QFScopedRelease<QFObject> copy(segment->copy());
    static_cast<WBBezierSegment*>(copy.get())->splitAt(0.5, 0.3, 0.3, 0.28, 0.14);
    editInCurve(segment);
}

void editHandle(TRBezierTimeHandle* handle)
{
    handle->getSpeed();
    handle->isValid();
    handle->setScale(1.5);
    handle->scaleArmsForTimeFactor(0.7);
    handle->scaleArmsForTimeFactor(0.0);
    handle->changeStartShape(1.2, 0.05);
    handle->changeEndPointShape(0.8, -0.05);
    handle->resetStartShape();
    handle->moveStartBySourceTime(0.01);
    handle->moveEndBy(0.01);
    QFScopedRelease<QFObject> copy(handle->copy());
    static_cast<TRBezierTimeHandle*>(copy.get())->adaptPreviousEndPoint(handle);
    editSegment(handle->getBezierSegment());
}

void edit(QFObject* object)
{
    if (auto* handle = dynamic_cast<TRBezierTimeHandle*>(object))
        editHandle(handle);
    else if (auto* segment = dynamic_cast<WBBezierSegment*>(object))
        editSegment(segment);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    registerClasses();
    return QFFuzzRun([&] { QFFuzzArchiveRoundTrip(data, size, 8, &edit); });
}
