// The positional archive of a segment in all its versions.
#include "Common/Model/Time/WBBezierSegment.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// Compared on decode: above 2 means doubles, above 3 means a superobject reference follows, and
// below 2 means sample positions.
constexpr int32_t kArchiveVersion = 4;
// Archives before version 2 held sample positions of this rate instead of seconds.
constexpr double kSampleRateOfOldArchives = 44100.0;

} // namespace

void WBBezierSegment::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    // The fields follow in a fixed order without keys, so initWithCoder must read them in exactly
    // this sequence.
    coder->setVersionForClassname(QFSTR("WBBezierSegment"), kArchiveVersion);
    for (const WBBezierPoint& point : { _startPoint, _startControlPoint, _endControlPoint, _endPoint }) {
        coder->encodeDouble(point.x);
        coder->encodeDouble(point.y);
    }
    coder->encodeBool(_startPointSmooth);
    coder->encodeBool(_endPointSmooth);
    coder->encodeBool(_isLinear);
    coder->encodeBool(_checksMoves);
    coder->encodeObjectReference(_superobject);
}

void WBBezierSegment::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("WBBezierSegment"));
    // Values are decoded into locals first, so a coder error or a non-finite value leaves the
    // segment's current state untouched.
    WBBezierPoint points[4] {};
    for (WBBezierPoint& point : points) {
        if (version > 2) {
            point.x = coder->decodeDouble();
            point.y = coder->decodeDouble();
        } else {
            const QFPoint stored = coder->decodePoint();
            point = WBBezierPoint { stored.x, stored.y };
        }
    }
    const bool startPointSmooth = coder->decodeBool();
    const bool endPointSmooth = coder->decodeBool();
    const bool isLinear = coder->decodeBool();
    const bool checksMoves = coder->decodeBool();
    // A stored sample position of 88200 becomes 2.0 seconds.
    if (version < 2) {
        for (WBBezierPoint& point : points)
            point = WBBezierPoint { point.x / kSampleRateOfOldArchives, point.y / kSampleRateOfOldArchives };
    }
    // The superobject is read past, not kept: the owner names itself once the graph awakes.
    if (version > 3)
        coder->decodeObject();
    if (coder->getError())
        return;
    // Points become indexes into the renderer's time tables.
    for (const WBBezierPoint& point : points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            coder->recordFailure("A bezier segment holds a point that is not a finite number.");
            return;
        }
    }
    _startPoint = points[0];
    _startControlPoint = points[1];
    _endControlPoint = points[2];
    _endPoint = points[3];
    _startPointSmooth = startPointSmooth;
    _endPointSmooth = endPointSmooth;
    _isLinear = isLinear;
    _checksMoves = checksMoves;
    // Fields are set directly, bypassing the undoable setters, so nothing is recorded or reported.
    // Clearing the flag makes the next evaluation rebuild the coefficients.
    _coefficientsValid = false;
}
