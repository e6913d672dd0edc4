#pragma once

#include "QFAudio/Effects/QFParametricEqualizer.h"

/**
 * The cookbook peaking filter: the gain at the centre frequency, 0 dB far from it, the width
 * set by Q (initially 1). See QFParametricEqualizer for parameters, threads and processing.
 *
 *     auto* eq = QFNew<QFPeakingEqualizer>(); // +6 dB at 659.2551 Hz once the gain is set
 *     eq->setSampleRate(44100.0);
 *     eq->setDbGain(6.0f);
 */
class QFPeakingEqualizer : public QFParametricEqualizer {
public:
    QFClassDescription* getClassDescription() override;
    QFString* getName() override;
    void updateCoefficients() override;
};
