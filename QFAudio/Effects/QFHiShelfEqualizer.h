#pragma once

#include "QFAudio/Effects/QFParametricEqualizer.h"

/**
 * The cookbook high shelf: the gain above the corner frequency, half of it (in dB) at the
 * corner, 0 dB below; Q (initially 0.8) shapes the knee. See QFParametricEqualizer for
 * parameters, threads and processing.
 *
 *     auto* eq = QFNew<QFHiShelfEqualizer>(); // belongs to the caller
 */
class QFHiShelfEqualizer : public QFParametricEqualizer {
public:
    QFHiShelfEqualizer();

    QFClassDescription* getClassDescription() override;
    QFString* getName() override;
    void updateCoefficients() override;
};
