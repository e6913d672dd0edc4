// The positional archive of a time handle in all its versions.
#include "Common/Model/Time/TRBezierTimeHandle.h"

#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// Encoding always writes this version, and decoding also reads versions 1 to 3.
constexpr int32_t kArchiveVersion = 4;

} // namespace

void TRBezierTimeHandle::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRBezierTimeHandle"), kArchiveVersion);
    coder->encodeObject(_bezierSegment);
    coder->encodeDouble(_manualEditedSpeedAngle);
    coder->encodeDouble(_tempoCompensation);
    coder->encodeObjectReference(_superobject);
}

void TRBezierTimeHandle::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("TRBezierTimeHandle"));
    // Every field of the version is read before any check, so the coder's position stays correct
    // even when decoding then fails.
    auto* segment = QFDecodeObjectOfClass<WBBezierSegment>(coder, "WBBezierSegment");
    double speedAngle = _manualEditedSpeedAngle;
    double scale = _tempoCompensation;
    if (version >= 3) {
        speedAngle = coder->decodeDouble();
        scale = coder->decodeDouble();
    } else if (version == 2) {
        speedAngle = coder->decodeFloat();
        scale = coder->decodeFloat();
    }
    // The superobject is read past, not kept: the note names itself once the graph awakes.
    if (version >= 4)
        coder->decodeObject();
    // On any failure the handle's fields keep their previous values.
    if (coder->getError())
        return;
    if (!segment) {
        coder->recordFailure("A time handle holds no bezier segment.");
        return;
    }
    if (!std::isfinite(speedAngle) || !std::isfinite(scale)) {
        coder->recordFailure("A time handle holds a speed angle or scale that is not a finite number.");
        return;
    }
    // The old segment is detached and released before the decoded one is retained. The new
    // segment's superobject is set later by awakeAfterUnarchiving.
    if (_bezierSegment) {
        _bezierSegment->_setSuperobject(nullptr);
        QFRelease(_bezierSegment);
    }
    _bezierSegment = QFRetain(segment);
    _manualEditedSpeedAngle = speedAngle;
    _tempoCompensation = scale;
}
