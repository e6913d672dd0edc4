/*
 * Builds the export recorder's pitch and level curves as two data blocks of `capacity` floats
 * each, zeroed and locked when the recorder is created, and keeps their byte pointers for the
 * renderers. releaseObjects unlocks and releases both blocks and clears every pointer.
 */
#include "Common/Model/Playback/TRExportRecorder.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>
#include <cstring>

namespace {

QFData* makeCurve(int32_t capacity, float** values)
{
    // Retained so that the recorder keeps the block, and locked until releaseObjects unlocks it.
    QFData* curve = QFRetain(QFData::createWithLength(capacity * static_cast<int32_t>(sizeof(float))));
    curve->lockBytes();
    *values = static_cast<float*>(curve->bytes());
    // Cleared only when the block yields a byte pointer.
    if (*values)
        std::memset(*values, 0, static_cast<size_t>(capacity) * sizeof(float));
    return curve;
}

} // namespace

TRExportRecorder* TRExportRecorder::create(double frameRate, int32_t capacity)
{
    auto* recorder = QFAutorelease(QFNew<TRExportRecorder>());
    // E.g. NaN or -100.0 become 0, and a capacity of -5 becomes 0.
    recorder->_frameRate = frameRate > 0.0 && std::isfinite(frameRate) ? frameRate : 0.0;
    recorder->_capacity = capacity > 0 ? capacity : 0;
    recorder->_pitchCurve = makeCurve(recorder->_capacity, &recorder->_pitchValues);
    recorder->_levelCurve = makeCurve(recorder->_capacity, &recorder->_levelValues);
    return recorder;
}

QFClassDescription* TRExportRecorder::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRExportRecorder", "QFObject", &QFMakeBare<TRExportRecorder> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void TRExportRecorder::releaseObjects()
{
    // Each block is unlocked before it is released, matching the lock taken in makeCurve.
    for (QFData* curve : { _pitchCurve, _levelCurve }) {
        if (curve) {
            curve->unlockBytes();
            curve->release();
        }
    }
    _pitchCurve = _levelCurve = nullptr;
    _pitchValues = _levelValues = nullptr;
    QFObject::releaseObjects();
}
