#pragma once

#include "QFFoundation/Formatters/QFNumberFormatter.h"

/**
 * Linear gains shown in decibels: 1.0 shows as "0.00 db", 0.5 as "-6.02 db", and a gain of 0
 * or less as the translated "OFF", which reads back as 0. The range is a range of gains; it is
 * clamped to in decibels, with a floor of -100 dB (a gain of 0.00001) for limits of 0 or less.
 * A step adds the step size in decibels (1 until set); below -144 dB the gain is 0.
 */
class QFDecibelFormatter : public QFNumberFormatter {
public:
    /** Precision 2, unit "db", step size 1 dB. */
    QFDecibelFormatter();

    QFClassDescription* getClassDescription() override;
    QFString* getStringForFloat(float value) override;
    bool scanValueFromString(QFString* s, double* value) override;
    QFString* getStringByStepping(QFString* string, int32_t steps) override;

    void setStepSize(float decibels);

private:
    float _stepSize = 1.0f;
};
