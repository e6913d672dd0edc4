/*
 * Implements the position-value point objects: an autoreleasing factory, a descending comparator,
 * copying and versioned archiving of two doubles. WBPosValue2 adds a second value that copy
 * carries over, but it has no coder methods of its own, so only the inherited position and value
 * are archived.
 */
#include "Common/Model/Curves/WBPosValue.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

constexpr int32_t kArchiveVersion = 2; // archives before version 2 held floats

} // namespace

WBPosValue* WBPosValue::createWithPositionAndValue(double position, double value)
{
    auto* posValue = QFAutorelease(QFNew<WBPosValue>());
    posValue->_position = position;
    posValue->_value = value;
    return posValue;
}

int32_t WBPosValue::compareByValue(QFObject* a, QFObject* b, void*)
{
    const double first = static_cast<WBPosValue*>(a)->_value;
    const double second = static_cast<WBPosValue*>(b)->_value;
    // Returning 1 when b is larger sorts largest first. A NaN on either side fails both tests and
    // compares equal to anything.
    if (second > first)
        return 1;
    if (second < first)
        return -1;
    return 0;
}

QFClassDescription* WBPosValue::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "WBPosValue", "QFObject", &QFMakeBare<WBPosValue> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFObject* WBPosValue::copy()
{
    // The base copy answers a new object of the receiver's class, so WBPosValue2::copy gets a
    // WBPosValue2 from it and only adds its own field.
    auto* copy = static_cast<WBPosValue*>(QFObject::copy());
    copy->_position = _position;
    copy->_value = _value;
    return copy;
}

void WBPosValue::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    // The version is recorded against the class name, and initWithCoder asks for it under the same
    // name.
    coder->setVersionForClassname(QFSTR("WBPosValue"), kArchiveVersion);
    coder->encodeDouble(_position);
    coder->encodeDouble(_value);
}

void WBPosValue::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("WBPosValue"));
    double position = 0.0;
    double value = 0.0;
    // Version 2 archives hold doubles. Older ones hold floats, read in the same
    // position-then-value order and widened to double.
    if (version > 1) {
        position = coder->decodeDouble();
        value = coder->decodeDouble();
    } else {
        position = coder->decodeFloat();
        value = coder->decodeFloat();
    }
    if (coder->getError())
        return;
    _position = position;
    _value = value;
}

WBPosValue2* WBPosValue2::createWithPositionAndValues(double position, double value, double secondValue)
{
    auto* posValue = QFAutorelease(QFNew<WBPosValue2>());
    // The setters are needed because the inherited fields are private to WBPosValue.
    posValue->setPosition(position);
    posValue->setValue(value);
    posValue->_secondValue = secondValue;
    return posValue;
}

QFClassDescription* WBPosValue2::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "WBPosValue2", "WBPosValue", &QFMakeBare<WBPosValue2> };
    static QFClassSlot slot;
    return slot.describe<WBPosValue>(kRecord, this);
}

QFObject* WBPosValue2::copy()
{
    auto* copy = static_cast<WBPosValue2*>(WBPosValue::copy());
    copy->_secondValue = _secondValue;
    return copy;
}
