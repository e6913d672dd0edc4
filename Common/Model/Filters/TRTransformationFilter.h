#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFData;
class TRData;

/**
 * A spectral filter that makes a wave segment sound like a model recording: per pitch period
 * of a note (a frame) and per harmonic (a bin), how much stronger the model is, and in the
 * complex form also how much later in phase. The spectrum holds frames x bins floats, twice
 * that in the complex form (filterFlag), frame after frame, archived big-endian.
 *
 * Ownership: owns its spectrum; `copy` belongs to the caller. Thread: the model's; a playing
 * segment's play structure locks the spectrum with its tables. Decoding refuses (coding error)
 * negative counts and a spectrum whose bytes are not the floats the counts give.
 *
 *     TRTransformationFilter* filter = QFNew<TRTransformationFilter>();
 *     filter->setBinsPerFrame(256);
 *     filter->setFilterFrameCount(frames);
 *     filter->allocateSpectrum(frames * 256);
 */
class TRTransformationFilter : public QFModelObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** A new filter with the counts, value and flag and a copy of the spectrum. */
    QFObject* copy() override;
    /** Class version 1: the spectrum, bins per frame, frame count, the value and the flag (the
     *  flag from version 1 on). */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Checks the decoded spectrum against the counts and takes it. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    /** Replaces the spectrum with one of `floatCount` floats, their bytes not cleared. A
     *  negative count, or one past the bytes a buffer holds, raises "QFAssertionException". */
    void allocateSpectrum(int32_t floatCount);
    /** Null until a spectrum is allocated or decoded; not retained for the caller. */
    TRData* getSpectrumData() { return _spectrumData; }
    int32_t getBinsPerFrame() const { return _binsPerFrame; }
    void setBinsPerFrame(int32_t bins) { _binsPerFrame = bins; }
    int32_t getFilterFrameCount() const { return _filterFrameCount; }
    void setFilterFrameCount(int32_t frames) { _filterFrameCount = frames; }
    float getFilterValue() const { return _filterValue; }
    void setFilterValue(float value) { _filterValue = value; }
    /** The complex form: a magnitude factor and a phase difference per bin. */
    bool getFilterFlag() const { return _filterFlag; }
    void setFilterFlag(bool flag) { _filterFlag = flag; }

private:
    TRData* _spectrumData = nullptr;
    QFData* _archivedSpectrum = nullptr; // between decoding and awaking
    int32_t _binsPerFrame = 0;
    int32_t _filterFrameCount = 0;
    float _filterValue = 100.0f;
    bool _filterFlag = false;
};
