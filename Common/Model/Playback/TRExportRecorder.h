#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFData;

/**
 * The curves an export collects while it renders a track: the output pitch period in samples
 * and the level, one value per curve frame at the recorder's frame rate, `capacity` frames of
 * each. The renderers' routines write them at their control steps; the
 * export reads them once rendering has stopped.
 *
 * Ownership: owns both data blocks, locked for its whole life so that the audio thread writes
 * through plain pointers. Made off the audio thread.
 *
 *     TRExportRecorder* recorder = TRExportRecorder::create(100.0, 3000); // 30 s of curves
 *     processor->setExportRecorder(recorder);
 */
class TRExportRecorder : public QFObject {
public:
    /** An autoreleased recorder with zeroed curves; a capacity below 0 counts as 0 and a frame
     *  rate that is not positive and finite as 0 (nothing is then written). */
    static TRExportRecorder* create(double frameRate, int32_t capacity);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    double getFrameRate() const { return _frameRate; }
    int32_t getCapacity() const { return _capacity; }
    QFData* getPitchCurve() const { return _pitchCurve; }
    QFData* getLevelCurve() const { return _levelCurve; }
    /** The locked values, for the renderer. */
    float* getPitchValues() const { return _pitchValues; }
    float* getLevelValues() const { return _levelValues; }

private:
    double _frameRate = 0.0;
    int32_t _capacity = 0;
    QFData* _pitchCurve = nullptr;
    QFData* _levelCurve = nullptr;
    float* _pitchValues = nullptr;
    float* _levelValues = nullptr;
};
