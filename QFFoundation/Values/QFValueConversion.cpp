/*
 * Moves values between raw bytes described by a type letter and boxed objects.
 * QFCreateObjectForTypeLetter boxes bytes into a QFNumber or QFValue, and
 * QFConvertObjectToTypeLetter unboxes an object into bytes through the typed getters below. Each
 * getter first classifies its argument with kindOf, then defers to the number's or value's own
 * typed getter or to a string parser, and raises "QFInvalidTypeException" for any other kind. A
 * string is accepted by every getter but the character one.
 */
#include "QFFoundation/Values/QFValueConversion.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <cstring>
#include <string_view>

namespace {

// The kinds the getters dispatch on; other covers null and every class not named here.
enum class Kind { other, number, value, string };

// Exact class tests by the registered name: a subclass is another kind of object here.
Kind kindOf(QFObject* object)
{
    // A null object, a missing description and a missing name all count as other, so every getter
    // refuses them.
    QFClassDescription* description = object ? object->getClassDescription() : nullptr;
    QFString* name = description ? description->getClassname() : nullptr;
    if (!name)
        return Kind::other;
    const char* text = name->getCString();
    if (std::strcmp(text, "QFNumber") == 0)
        return Kind::number;
    if (std::strcmp(text, "QFValue") == 0)
        return Kind::value;
    if (std::strcmp(text, "QFString") == 0)
        return Kind::string;
    return Kind::other;
}

QFString* asString(QFObject* object)
{
    // Called only after kindOf has answered string.
    return static_cast<QFString*>(object);
}

template <class T>
void store(void* bytes, T value)
{
    std::memcpy(bytes, &value, sizeof value);
}

template <class T>
T load(const void* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
T refuse(T answer)
{
    // The caller receives the answer only if the raise returns.
    QFExceptionRaiseWithName(QFSTR("QFInvalidTypeException"));
    return answer;
}

} // namespace

bool QFGetBoolFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number: return static_cast<QFNumber*>(object)->getBoolValue();
    case Kind::string: {
        std::string_view text = asString(object)->getCString();
        // Only the four exact spellings are true; "1", "TRUE" and any other text are false, unlike
        // the number path, where any nonzero float value is true.
        return text == "YES" || text == "Yes" || text == "yes" || text == "true";
    }
    default: return refuse(false);
    }
}

char QFGetCharFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number:
    // The stored letter decides, so getCharValue raises unless the type is 'c'.
    case Kind::value: return static_cast<QFValue*>(object)->getCharValue();
    default: return refuse(char(0));
    }
}

int32_t QFGetIntFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number: return static_cast<QFNumber*>(object)->getIntValue();
    case Kind::string: return asString(object)->getIntValue();
    default: return refuse(int32_t(0));
    }
}

float QFGetFloatFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number: return static_cast<QFNumber*>(object)->getFloatValue();
    case Kind::string: return asString(object)->getFloatValue();
    default: return refuse(0.0f);
    }
}

double QFGetDoubleFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number: return static_cast<QFNumber*>(object)->getDoubleValue();
    // A string's double is read through getFloatValue, so it has only float precision.
    case Kind::string: return asString(object)->getFloatValue();
    default: return refuse(0.0);
    }
}

QFPoint QFGetPointFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number:
    // The typed getter checks the letter, so a number, or a value of another type, raises there.
    case Kind::value: return static_cast<QFValue*>(object)->getPointValue();
    case Kind::string: return QFPointFromString(asString(object));
    default: return refuse(QFPoint { 0.0f, 0.0f });
    }
}

QFSize QFGetSizeFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number:
    case Kind::value: return static_cast<QFValue*>(object)->getSizeValue();
    case Kind::string: return QFSizeFromString(asString(object));
    default: return refuse(QFSize { 0.0f, 0.0f });
    }
}

QFRect QFGetRectFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number:
    case Kind::value: return static_cast<QFValue*>(object)->getRectValue();
    case Kind::string: return QFRectFromString(asString(object));
    default: return refuse(QFRect { 0.0f, 0.0f, 0.0f, 0.0f });
    }
}

QFRange QFGetRangeFromObject(QFObject* object)
{
    switch (kindOf(object)) {
    case Kind::number:
    case Kind::value: return static_cast<QFValue*>(object)->getRangeValue();
    case Kind::string: return QFRangeFromString(asString(object));
    default: return refuse(QFRange { -1, 0 });
    }
}

bool QFIsNumericTypeLetter(char letter)
{
    // 'c' counts as a small integer here, and 'l' is absent, so 64-bit integers neither go into
    // nor come out of objects through these functions.
    return letter == 'b' || letter == 'c' || letter == 's' || letter == 'i' || letter == 'f' || letter == 'd';
}

QFObject* QFCreateObjectForTypeLetter(char letter, const void* bytes)
{
    switch (letter) {
    case 'b': return QFNumber::createWithBool(load<bool>(bytes));
    // The signed byte widens into an int, so a char holding -1 becomes the number -1.
    case 'c': return QFNumber::createWithInt(load<int8_t>(bytes));
    case 's': return QFNumber::createWithInt(load<int16_t>(bytes));
    case 'i': return QFNumber::createWithInt(load<int32_t>(bytes));
    case 'f': return QFNumber::createWithFloat(load<float>(bytes));
    case 'd': return QFNumber::createWithDouble(load<double>(bytes));
    case 'C': {
        const auto r = load<QFRange>(bytes);
        return QFValue::createWithRange(r.location, r.length);
    }
    case 'P': {
        const auto p = load<QFPoint>(bytes);
        return QFValue::createWithPoint(p.x, p.y);
    }
    case 'S': {
        const auto s = load<QFSize>(bytes);
        return QFValue::createWithSize(s.width, s.height);
    }
    case 'R': {
        const auto r = load<QFRect>(bytes);
        return QFValue::createWithRect(r.x, r.y, r.width, r.height);
    }
    // Unknown letters, 'l' and the pointer letters among them, box nothing.
    default: return nullptr;
    }
}

bool QFConvertObjectToTypeLetter(char letter, QFObject* object, void* bytes)
{
    const Kind kind = kindOf(object);
    // Numeric letters take a number or a string, and the others take a value or a string; a
    // mismatch answers false without raising and leaves the bytes as they were.
    if (QFIsNumericTypeLetter(letter) ? kind != Kind::number && kind != Kind::string : kind != Kind::value && kind != Kind::string)
        return false;
    // Each getter runs before the store, so a value that refuses itself leaves the bytes as they were.
    switch (letter) {
    case 'b': store<bool>(bytes, QFGetBoolFromObject(object)); return true;
    // The int narrows by wrapping: 300 stored as 'c' becomes 44, and 70000 stored as 's' becomes
    // 4464.
    case 'c': store<int8_t>(bytes, static_cast<int8_t>(QFGetIntFromObject(object))); return true;
    case 's': store<int16_t>(bytes, static_cast<int16_t>(QFGetIntFromObject(object))); return true;
    case 'i': store<int32_t>(bytes, QFGetIntFromObject(object)); return true;
    case 'f': store<float>(bytes, QFGetFloatFromObject(object)); return true;
    case 'd': store<double>(bytes, QFGetDoubleFromObject(object)); return true;
    case 'C': store<QFRange>(bytes, QFGetRangeFromObject(object)); return true;
    case 'P': store<QFPoint>(bytes, QFGetPointFromObject(object)); return true;
    case 'S': store<QFSize>(bytes, QFGetSizeFromObject(object)); return true;
    case 'R': store<QFRect>(bytes, QFGetRectFromObject(object)); return true;
    // A letter that passed the kind test but has no case here, such as 'l', answers false.
    default: return false;
    }
}
