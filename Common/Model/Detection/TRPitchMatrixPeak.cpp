/*
 * Creates and orders pitch-matrix peaks: a new peak's quality equals its value, and compareByValue
 * puts larger values first.
 */
#include "Common/Model/Detection/TRPitchMatrixPeak.h"

#include "QFFoundation/Objects/QFClassDescription.h"

TRPitchMatrixPeak* TRPitchMatrixPeak::createWithFrameColumnAndValue(int32_t frameIndex, int32_t column, float value)
{
    auto* peak = QFAutorelease(QFNew<TRPitchMatrixPeak>());
    peak->_frameIndex = frameIndex;
    peak->_column = column;
    peak->_value = value;
    // TRDetection_evaluatePeakPeriodicity later overwrites both value and quality.
    peak->_quality = value;
    return peak;
}

int32_t TRPitchMatrixPeak::compareByValue(QFObject* a, QFObject* b, void*)
{
    const float first = static_cast<TRPitchMatrixPeak*>(a)->_value;
    const float second = static_cast<TRPitchMatrixPeak*>(b)->_value;
    // Equal values answer 0.
    if (second > first)
        return 1;
    if (second < first)
        return -1;
    return 0;
}

TRPitchMatrixPeak::~TRPitchMatrixPeak() = default;

QFClassDescription* TRPitchMatrixPeak::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRPitchMatrixPeak", "QFObject", &QFMakeBare<TRPitchMatrixPeak> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}
