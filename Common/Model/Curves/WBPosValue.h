#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

/**
 * A position with a value: a point of a curve, a tempo or beat candidate, a note summary.
 * What the position counts (seconds, frames, lags) is up to the list that holds it.
 *
 * Ownership: `create...` answers autoreleased objects. Thread: any, one at a time.
 * Archive, class version 2: position and value as doubles; versions 0 and 1 held two floats.
 *
 *     QFList* peaks = QFAutorelease(QFNew<QFList>());
 *     peaks->addObject(WBPosValue::createWithPositionAndValue(12.0, 0.5));
 *     peaks->sortUsingFunction(&WBPosValue::compareByValue, nullptr); // largest value first
 */
class WBPosValue : public QFObject {
public:
    static WBPosValue* createWithPositionAndValue(double position, double value);
    /** For sorting by value, largest first: 1 when b's value is greater, -1 when smaller. */
    static int32_t compareByValue(QFObject* a, QFObject* b, void* context);

    QFClassDescription* getClassDescription() override;
    /** A new object of the same class with the same values; belongs to the caller. */
    QFObject* copy() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    double getPosition() const { return _position; }
    void setPosition(double position) { _position = position; }
    double getValue() const { return _value; }
    void setValue(double value) { _value = value; }

private:
    double _position = 0.0;
    double _value = 0.0;
};

/** A position with two values. It is archived as a WBPosValue: the second value is not kept. */
class WBPosValue2 : public WBPosValue {
public:
    static WBPosValue2* createWithPositionAndValues(double position, double value, double secondValue);

    QFClassDescription* getClassDescription() override;
    QFObject* copy() override;

    double getSecondValue() const { return _secondValue; }
    void setSecondValue(double value) { _secondValue = value; }

private:
    double _secondValue = 0.0;
};
