#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class TRRawNoteSeparation;

/**
 * A stretch of a source wave the detection has classed: silence, noise, rhythm or note, with
 * the note's best pitch once the pitch search has found it.
 *
 * Ownership: `create...` answers autoreleased regions; the separation is not retained.
 * Thread: the detection's. Not archived.
 *
 *     TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(0.5, 0.9, TRDetectionRegion::kNote);
 *     regions->sortUsingFunction(&TRDetectionRegion::compareByStart, nullptr); // earliest first
 */
class TRDetectionRegion : public QFObject {
public:
    // The kinds.
    static constexpr int32_t kSilence = 0;
    static constexpr int32_t kNoise = 1;
    static constexpr int32_t kRhythm = 2;
    static constexpr int32_t kNote = 3;

    /** Start and outer start the start, end and outer end the end; no pitch. */
    static TRDetectionRegion* createWithTimesAndKind(double start, double end, int32_t kind);
    /**
     * For sorting by ascending start: 1 when b starts earlier than a, -1 when later. Sorts
     * TRRawNoteSeparation lists by time the same way (a separation's start is its time).
     */
    static int32_t compareByStart(QFObject* a, QFObject* b, void* context);

    ~TRDetectionRegion() override;
    QFClassDescription* getClassDescription() override;

    double getStart() const { return _start; }
    void setStart(double start) { _start = start; }
    double getEnd() const { return _end; }
    void setEnd(double end) { _end = end; }
    /** The earliest and latest times that still belong to the region. */
    double getOuterStart() const { return _outerStart; }
    void setOuterStart(double start) { _outerStart = start; }
    double getOuterEnd() const { return _outerEnd; }
    void setOuterEnd(double end) { _outerEnd = end; }
    /** The time of the frame of the best pitch; -1 without one. */
    double getBestPitchTime() const { return _bestPitchTime; }
    void setBestPitchTime(double time) { _bestPitchTime = time; }
    /** Hz; -1 without a pitch. */
    float getPitch() const { return _pitch; }
    void setPitch(float pitch) { _pitch = pitch; }
    int32_t getKind() const { return _kind; }
    void setKind(int32_t kind) { _kind = kind; }
    TRRawNoteSeparation* getSeparation() const { return _separation; }
    void setSeparation(TRRawNoteSeparation* separation) { _separation = separation; }

private:
    double _start = 0.0;
    double _end = 0.0;
    double _outerStart = 0.0;
    double _outerEnd = 0.0;
    double _bestPitchTime = -1.0;
    float _pitch = -1.0f;
    int32_t _kind = kSilence;
    TRRawNoteSeparation* _separation = nullptr; // not retained
};
