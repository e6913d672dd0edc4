#pragma once

#include "QFAudio/Effects/QFParametricEqualizer.h"

/**
 * The cookbook low shelf: the gain below the corner frequency, half of it (in dB) at the corner,
 * 0 dB above; Q (initially 0.8) shapes the knee. See QFParametricEqualizer for parameters,
 * threads and processing.
 *
 *     auto* eq = QFNew<QFLoShelfEqualizer>(); // belongs to the caller
 */
class QFLoShelfEqualizer : public QFParametricEqualizer {
public:
    QFLoShelfEqualizer();

    QFClassDescription* getClassDescription() override;
    QFString* getName() override;
    void updateCoefficients() override;
};
