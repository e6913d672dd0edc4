#pragma once

#include "QFFoundation/Values/QFValue.h"

#include <cstdint>

/**
 * A boxed boolean 'b', 32-bit integer 'i', 64-bit integer 'l', float 'f' or double 'd'. Every
 * number answers every kind of getter, converting from its own type.
 *
 * Equality is compared in the receiver's type, so it need not be symmetric: the int 1 equals
 * the double 1.5 (both read as the int 1), while the double 1.5 does not equal the int 1.
 *
 * Text forms: "YES"/"NO", "%i", "%lld", "%f" for floats and "%0.12f" for doubles, so that a
 * float's and a double's text read back as their own type. Numbers in text are read and written
 * the same whatever locale the host process set.
 *
 * Ownership and threads as for QFValue: made once, then shared freely. Raises
 * "QFInternalInconsistencyException" when a 64-bit value outside the int range is asked for an
 * int (getHash included) and when compared with something that is not a number.
 *
 *     QFNumber* n = QFNumber::createWithInt(42); // autoreleased
 */
class QFNumber : public QFValue {
public:
    static QFNumber* createWithBool(bool value);
    static QFNumber* createWithInt(int32_t value);
    static QFNumber* createWithSInt64(int64_t value);
    static QFNumber* createWithFloat(float value);
    static QFNumber* createWithDouble(double value);

    QFNumber* initWithBool(bool value);
    QFNumber* initWithInt(int32_t value);
    QFNumber* initWithSInt64(int64_t value);
    QFNumber* initWithFloat(float value);
    QFNumber* initWithDouble(double value);

    QFClassDescription* getClassDescription() override;
    /** The "%@" form: floats and doubles alike with six decimals. */
    QFString* getObjectDescription() override;
    /** Compared in this number's type; see the class comment. */
    bool isEqual(QFObject* other) override;
    /** The int value. */
    uintptr_t getHash() override;
    /** -1, 0 or 1 by the double values; only numbers compare. */
    int32_t compare(QFObject* otherNumber) override;
    /** Class version 3: the type letter and the value as a typed value of its own; 64-bit
     *  integers as an 8-byte block (older versions stored nothing for them and read as 0). */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    QFString* getStringValue() override;
    /** Text with a "." makes a float, or a double (read at full double precision) when more than
     *  six characters follow the "."; "YES", "Yes", "yes", "true" and "NO", "No", "no", "false"
     *  make booleans; anything else is read as a 64-bit integer and kept as an int when it fits
     *  in -2147483647..2147483647. Text that is no number gives the int 0. */
    void initWithString(QFString* text) override;

    /** True when the float value is not 0. */
    bool getBoolValue();
    /** Floats and doubles truncated toward zero from the float value, saturated at the int
     *  bounds (NaN gives 0); a 64-bit value outside -2147483647..2147483647 raises and gives 0. */
    int32_t getIntValue();
    /** Floats and doubles truncated toward zero from the double value, saturated at the 64-bit
     *  bounds (NaN gives 0). */
    int64_t getSInt64Value();
    float getFloatValue();
    double getDoubleValue();
};

/** A list compare function for numbers: the same object is 0, a null a sorts after and a null b
 *  before; otherwise -1, 0 or 1 by the double values, unordered values (NaN) comparing as 0.
 *  Raises "QFInternalInconsistencyException" and answers 0 for an object that is not a number. */
int32_t QFNumberCompare(QFObject* a, QFObject* b, void* context);
