#pragma once

#include "QFFoundation/Formatters/QFNumberFormatter.h"

/**
 * Frequencies as "440 Hz", "44 kHz" (from 10000 Hz) and "12 MHz" (from ten million) without
 * decimals, and below 10 Hz (negative values too) with two: "9.50 Hz". The text ignores the
 * number formatter's fixed texts, range, unit, prefixes and separator. Frequencies are shown,
 * not read: every text reads as 0.
 */
class QFFrequencyFormatter : public QFNumberFormatter {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;

    QFString* getStringForFloat(float value) override;
    float getFloatForString(QFString* string) override;
    /** 0, and false: no text is read. */
    bool scanValueFromString(QFString* s, double* value) override;
};
