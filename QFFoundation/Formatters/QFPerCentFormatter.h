#pragma once

#include "QFFoundation/Formatters/QFNumberFormatter.h"

/**
 * Fractions shown as per cent: 0.256 shows as "26 %", and "50" reads as 0.5. The range (0 to 1
 * until set otherwise) is a range of fractions; precision, prefixes, fixed texts (for the
 * fractions) and separators work as for numbers. A step is one per cent.
 */
class QFPerCentFormatter : public QFNumberFormatter {
public:
    /** Precision 0, unit "%", range 0 to 1. */
    QFPerCentFormatter();

    QFClassDescription* getClassDescription() override;
    QFString* getStringForFloat(float value) override;
    bool scanValueFromString(QFString* s, double* value) override;
    QFString* getStringByStepping(QFString* string, int32_t steps) override;
};
