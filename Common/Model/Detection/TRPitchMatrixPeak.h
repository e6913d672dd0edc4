#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

/**
 * One peak of a row of the pitch matrix: a pitch column (0 to 479, 60 to the octave above
 * 21.53320313 Hz) of one 0.02 s frame with its strength. The peak linking of the best-pitch
 * search chains peaks of neighbouring frames through `nextPeak` and `previousPeak`, which are
 * plain pointers: the frame lists own the peaks.
 *
 * Ownership: `create...` answers autoreleased peaks. Thread: the detection's. Not archived.
 *
 *     TRPitchMatrixPeak* peak = TRPitchMatrixPeak::createWithFrameColumnAndValue(12, 261, 0.8f);
 *     peaks->addObject(peak);
 *     peaks->sortUsingFunction(&TRPitchMatrixPeak::compareByValue, nullptr); // strongest first
 */
class TRPitchMatrixPeak : public QFObject {
public:
    /** Rank of a peak the linking has not placed. */
    static constexpr int32_t kUnranked = 1000000;

    /** A peak whose value and quality are both the value given. */
    static TRPitchMatrixPeak* createWithFrameColumnAndValue(int32_t frameIndex, int32_t column, float value);
    /** For sorting by value, strongest first: 1 when b's value is larger, -1 when smaller. */
    static int32_t compareByValue(QFObject* a, QFObject* b, void* context);

    ~TRPitchMatrixPeak() override;
    QFClassDescription* getClassDescription() override;

    int32_t getFrameIndex() const { return _frameIndex; }
    void setFrameIndex(int32_t frameIndex) { _frameIndex = frameIndex; }
    int32_t getColumn() const { return _column; }
    void setColumn(int32_t column) { _column = column; }
    int32_t getRank() const { return _rank; }
    void setRank(int32_t rank) { _rank = rank; }
    /** The weighted strength: the sort key. */
    float getValue() const { return _value; }
    void setValue(float value) { _value = value; }
    /** The raw strength, or the periodicity quality (about 0 to 1) once evaluated. */
    float getQuality() const { return _quality; }
    void setQuality(float quality) { _quality = quality; }
    /** A peak of the previous frame links to this one. */
    bool isClaimed() const { return _claimed; }
    void setClaimed(bool claimed) { _claimed = claimed; }
    TRPitchMatrixPeak* getNextPeak() const { return _nextPeak; }
    void setNextPeak(TRPitchMatrixPeak* peak) { _nextPeak = peak; }
    TRPitchMatrixPeak* getPreviousPeak() const { return _previousPeak; }
    void setPreviousPeak(TRPitchMatrixPeak* peak) { _previousPeak = peak; }

private:
    int32_t _frameIndex = 0;
    int32_t _column = 0;
    int32_t _rank = kUnranked;
    float _value = 0.0f;
    float _quality = 0.0f;
    bool _claimed = false;
    TRPitchMatrixPeak* _nextPeak = nullptr;     // not retained
    TRPitchMatrixPeak* _previousPeak = nullptr; // not retained
};
