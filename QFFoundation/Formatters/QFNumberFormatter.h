#pragma once

#include "QFFoundation/Formatters/QFFormatter.h"

#include <cstdint>

class QFDictionary;
class QFNumber;
class QFString;

/**
 * Numbers as controls show them: a precision in decimals, a range every conversion clamps to,
 * an optional unit after a blank, sign prefixes ("-" for negative values until set otherwise;
 * a value shown as zero gets none), fixed texts for particular values, and the decimal
 * separator of the current locale (or its own). The ends of the default range show as the
 * translated "infinite" and "minus infinite", and any text with "inf" reads as a range end.
 *
 * Reading accepts either decimal separator of the locale ("PossibleDecimalSeparator", else
 * "." and ","): the last one in the text is the decimal point, earlier ones group digits, so
 * "1.234,5" and "1,234.5" both read 1234.5. Numbers read and print the same whatever locale
 * the host process set. A text without a number reads as 0 clamped to the range, and
 * scanValueFromString reports it.
 *
 * Stepping moves the value by a third of a unit of its last decimal per step when the range
 * spans less than 100, by a half below 200, else by a whole one.
 *
 * Ownership: retains its texts (as unchangeable copies) and its fixed-text dictionary
 * (QFNumber → text). Thread: the user-interface thread changes it; conversions only read.
 * Raises "QFAssertionException" for a negative precision and null arguments.
 *
 *     QFNumberFormatter* f = QFAutorelease(QFNew<QFNumberFormatter>());
 *     f->setPrecision(2);
 *     f->setUnit(QFSTR("Hz"));
 *     f->getStringForFloat(440.0f); // "440.00 Hz"
 */
class QFNumberFormatter : public QFFormatter {
public:
    QFClassDescription* getClassDescription() override;
    /** The "-" prefix and an empty fixed-text dictionary. */
    void initObject() override;
    void releaseObjects() override;
    /**
     * The positional archive form (class version 2): precision, range, unit, the two flags, the
     * prefixes and the fixed texts; the decimal separator is not archived. Archives of version
     * 1 have no fixed texts. A negative precision fails the run.
     */
    void encodeWithCoder(QFCoder* coder) override;
    void initWithCoder(QFCoder* coder) override;
    /** Takes unchangeable copies of the decoded texts, now that they hold their characters. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    QFString* getStringForInt(int32_t value) override;
    /** getFloatForString's value truncated toward zero, read at double precision so every
     *  int keeps its digits. */
    int32_t getIntForString(QFString* string) override;
    QFString* getStringForFloat(float value) override;
    float getFloatForString(QFString* string) override;
    /** The text re-formatted: getStringForFloat of getFloatForString. */
    QFString* getNormalizedString(QFString* string) override;
    /** "" for null; a fixed text; a QFNumber by its type (ints as ints); a QFString itself;
     *  null for anything else. */
    QFString* getStringForObject(QFObject* object) override;
    /** Null for an empty text; a fixed text's value; else a float QFNumber. */
    QFObject* getObjectForString(QFString* string) override;
    QFString* getStringByStepping(QFString* string, int32_t steps) override;
    /** True when, without the unit and surrounding blanks, the text holds only the
     *  characters "0123456789,.-+%". */
    bool isValidPartialString(QFString* string, QFDictionary** errorInfo) override;

    virtual void setMinValue(float value);
    virtual float getMinValue();
    virtual void setMaxValue(float value);
    virtual float getMaxValue();
    /** The value a text means, at double precision, clamped to the range; false (with the
     *  clamped 0) for a text that holds no number. */
    virtual bool scanValueFromString(QFString* s, double* value);

    void setPrecision(int32_t value);
    /** Null clears it. */
    void setUnit(QFString* string);
    void setPositivePrefix(QFString* string);
    void setNegativePrefix(QFString* string);
    void setShouldRemoveTrailingZeros(bool flag);
    /** Fewer decimals for larger values: one fewer from 0 up, three from 10, six from 100 and
     *  ten from 1000. */
    void setPrecisionRelatesToAllDigits(bool flag);

    // Fixed texts for particular values, used both ways.
    /** A null text removes the value's entry. */
    void setDefaultStringForValue(QFString* string, QFObject* value);
    QFString* getDefaultStringForValue(QFObject* value);
    /** The first value with that text, or null. */
    QFObject* getValueForDefaultString(QFString* string);
    QFString* getDefaultStringForFloat(float value);
    void removeAllDefaultStrings();

    /** Its own separator when set, else the current locale's "DecimalSeparator", else ".". */
    QFString* getDecimalSeparator();
    /** The text with the last decimal separator as "." and the earlier ones dropped. */
    QFString* getStringWithNormalizedDecimalSeparator(QFString* string);

protected:
    /** The conversions with another range: what unit formatters that show a value in another
     *  measure use instead of changing the formatter's own range for the call. */
    QFString* _getStringForFloatInRange(float value, float minimum, float maximum);
    bool _scanValueInRange(QFString* s, float minimum, float maximum, double* value);

private:
    QFString* _getDefaultStringForNumber(QFNumber* number);

    int32_t _precision = 0;
    float _minValue = -3.4028235e38f;
    float _maxValue = 3.4028235e38f;
    QFString* _unit = nullptr;
    bool _shouldRemoveTrailingZeros = false;
    bool _precisionRelatesToAllDigits = false;
    QFString* _positivePrefix = nullptr;
    QFString* _negativePrefix = nullptr;
    QFDictionary* _defaultStringValues = nullptr;
    QFString* _decimalSeparator = nullptr;
};
