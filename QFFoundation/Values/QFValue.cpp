/*
 * Holds one plain value as a type letter and a fixed 16-byte buffer. The bytes are copied in by
 * _store or setBytesWithType and copied out by _read in the type the letter names. storedSize is
 * the one table of how many of those bytes matter, and equality and hashing look only at that
 * many, which works because _clear zeroes the whole buffer before each store. Untyped text is
 * classified by counting comma-separated pieces and typed text by its parenthesized prefix, with
 * the QFString helpers doing the number formatting and parsing. Factories allocate, put the value
 * in the autorelease pool, then fill it.
 */
#include "QFFoundation/Values/QFValue.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <cstring>
#include <string_view>

namespace {

// Marks a letter storedSize does not know; it is distinct from 0, which is a real size, the one
// for an unset value and 'v'.
constexpr int32_t kUnknownType = -1;

// What a value keeps for each type letter. The 64-bit 'l' has storage here, although its size
// is not answered to method signatures, so that numbers of every kind can be set from bytes.
int32_t storedSize(char type)
{
    switch (type) {
    case 0:
    case 'v': return 0;
    case 'b':
    case 'c': return 1;
    case 's': return 2;
    case 'f':
    case 'i': return 4;
    case 'C':
    case 'P':
    case 'S':
    case 'd':
    case 'l': return 8;
    case 'R': return 16;
    case '*':
    case '@':
    // Pointer letters take the platform word, which always fits the 16-byte buffer.
    case '^': return static_cast<int32_t>(sizeof(void*)); // an address is never truncated
    default: return kUnknownType;
    }
}

struct TypePrefix {
    char type;
    const char* text;
};

// The same prefix strings that createWithTypedString compares against; isTypedString and
// getTypedStringValue both walk this table.
constexpr TypePrefix kTypePrefixes[] = {
    { 'C', "(QFRange)" },
    { 'P', "(QFPoint)" },
    { 'R', "(QFRect)" },
    { 'S', "(QFSize)" },
    { 'c', "(QFChar)" },
};

std::string_view textOf(QFString* string)
{
    return string ? std::string_view(string->getCString()) : std::string_view();
}

void raiseInvalidType()
{
    QFExceptionRaiseWithName(QFSTR("QFInvalidTypeException"));
}

// The pieces between the commas of the 8-bit text, empty ones not counted: the pieces that
// QFString::getComponentsSeparatedByString gives, without making them.
int32_t countPieces(std::string_view text)
{
    int32_t count = 0;
    size_t start = 0;
    // "1,2,3,4" counts 4, "1,,2" and "1,2," count 2, and "" counts 0, so stray commas do not
    // change the shape.
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        size_t end = comma == std::string_view::npos ? text.size() : comma;
        count += end > start ? 1 : 0;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return count;
}

} // namespace

int32_t QFGetTypeSize(char type)
{
    // 'l' is refused here even though storedSize has 8 bytes for it, so asking a size by letter
    // never answers one for 'l'.
    int32_t size = type == 'l' ? kUnknownType : storedSize(type);
    if (size == kUnknownType) {
        QFNotImplemented();
        return 0;
    }
    return size;
}

int32_t QFGetTypeSizeOfString(QFString* type)
{
    // A null text and any text other than one character are refused the same way.
    if (!type || type->getLength() != 1) {
        QFNotImplemented();
        return 0;
    }
    return QFGetTypeSize(type->getCharAtIndex(0));
}

QFClassDescription* QFValue::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFValue", "QFObject", &QFMakeBare<QFValue> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFValue* QFValue::createWithPoint(float x, float y)
{
    QFValue* value = QFAutorelease(QFNew<QFValue>());
    value->_store('P', QFPoint { x, y });
    return value;
}

QFValue* QFValue::createWithSize(float width, float height)
{
    QFValue* value = QFAutorelease(QFNew<QFValue>());
    value->_store('S', QFSize { width, height });
    return value;
}

QFValue* QFValue::createWithRect(float x, float y, float width, float height)
{
    QFValue* value = QFAutorelease(QFNew<QFValue>());
    value->_store('R', QFRect { x, y, width, height });
    return value;
}

QFValue* QFValue::createWithRange(int32_t location, int32_t length)
{
    QFValue* value = QFAutorelease(QFNew<QFValue>());
    value->_store('C', QFRange { location, length });
    return value;
}

QFValue* QFValue::createWithChar(char c)
{
    QFValue* value = QFAutorelease(QFNew<QFValue>());
    value->_store('c', c);
    return value;
}

QFValue* QFValue::createWithTypeAndBytes(char type, const void* bytes)
{
    // 'c' is not in this list, so a character becomes a plain QFValue and not a number.
    bool isNumber = type == 'b' || type == 'd' || type == 'f' || type == 'i' || type == 'l';
    QFValue* value = isNumber ? QFNew<QFNumber>() : QFNew<QFValue>();
    // The pool holds the value while it is filled, so a raise there leaks nothing.
    QFAutorelease(value);
    value->setBytesWithType(type, bytes);
    // The pool's reference ends when it drains; this extra retain is the one the caller owns.
    return QFRetain(value);
}

QFValue* QFValue::createWithString(QFString* text)
{
    bool hasComma = textOf(text).find(',') != std::string_view::npos;
    // "1,2" makes a QFValue holding a range and "1.5" a QFNumber holding a float; initWithString
    // is virtual, so each class parses the text its own way.
    QFValue* value = hasComma ? QFNew<QFValue>() : QFNew<QFNumber>();
    QFAutorelease(value);
    value->initWithString(text);
    return value;
}

QFValue* QFValue::createWithTypedString(QFString* text)
{
    std::string_view whole = textOf(text);
    if (whole.empty() || whole.front() != '(')
        return createWithString(text);
    QFValue* value = QFAutorelease(QFNew<QFValue>());
    // The first ")" ends the prefix. Without one, the prefix is empty and rest is null, which
    // fails every test below; the "(QFChar)" test reaches rest only when a ")" was found.
    size_t close = whole.find(')');
    std::string_view prefix = close == std::string_view::npos ? std::string_view() : whole.substr(0, close + 1);
    QFString* rest = close == std::string_view::npos ? nullptr : text->getSubstringFromIndex(static_cast<int32_t>(close + 1));
    if (prefix == "(QFPoint)") {
        value->_store('P', QFPointFromString(rest));
    } else if (prefix == "(QFSize)") {
        value->_store('S', QFSizeFromString(rest));
    } else if (prefix == "(QFRect)") {
        value->_store('R', QFRectFromString(rest));
    } else if (prefix == "(QFRange)") {
        value->_store('C', QFRangeFromString(rest));
    } else if (prefix == "(QFChar)" && rest->getLength() == 1) {
        value->_store('c', rest->getCharAtIndex(0));
    } else {
        QFExceptionRaise(QFSTR("QFInvalidArgumentException"), "Cannot create value with typed string %@", text);
    }
    return value;
}

bool QFValue::isTypedString(QFString* text)
{
    std::string_view whole = textOf(text);
    if (whole.empty() || whole.front() != '(')
        return false;
    for (const TypePrefix& prefix : kTypePrefixes) {
        // Only the prefix is checked; what follows it need not form a valid value.
        if (whole.starts_with(prefix.text))
            return true;
    }
    return false;
}

QFString* QFValue::getObjectDescription()
{
    // The qualified call bypasses any subclass override of getStringValue.
    return QFValue::getStringValue();
}

bool QFValue::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    if (!other || !isMemberOfClassOfObject(other))
        return false;
    auto* value = static_cast<QFValue*>(other);
    // The same class is not enough: a point and a size with equal fields differ by letter.
    if (value->_type != _type)
        return false;
    if (_type == 'c')
        return _read<char>() == value->_read<char>();
    int32_t size = storedSize(_type);
    // Raw bytes decide, so a point holding 0.0 and one holding -0.0 are unequal, and types with no
    // bytes (unset, 'v') are equal by type alone.
    return size <= 0 || std::memcmp(_bytes, value->_bytes, static_cast<size_t>(size)) == 0;
}

uintptr_t QFValue::getHash()
{
    // Starting from the letter and folding in exactly the bytes isEqual compares makes equal
    // values hash alike; the size -1 of an unknown letter skips the loop.
    uintptr_t hash = static_cast<unsigned char>(_type);
    int32_t size = storedSize(_type);
    for (int32_t i = 0; i < size; i++)
        hash = hash * 31 + _bytes[i];
    return hash;
}

void QFValue::setBytesWithType(char type, const void* data)
{
    QFAssertOr(data, return);
    int32_t size = storedSize(type);
    // A letter that storedSize does not know is also unknown to QFGetTypeSize, which is called
    // here only for its raise.
    if (size == kUnknownType) {
        QFGetTypeSize(type); // raises
        return;
    }
    // Clearing first leaves the bytes past the new size at zero.
    _clear();
    std::memcpy(_bytes, data, static_cast<size_t>(size));
    _type = type;
}

char QFValue::getType()
{
    return _type;
}

QFPoint QFValue::getPointValue()
{
    // QFPoint and QFSize are both two floats, so either one reads the other's bytes as its own
    // fields.
    if (_type != 'P' && _type != 'S') {
        raiseInvalidType();
        return { 0.0f, 0.0f };
    }
    return _read<QFPoint>();
}

QFSize QFValue::getSizeValue()
{
    if (_type != 'P' && _type != 'S') {
        raiseInvalidType();
        return { 0.0f, 0.0f };
    }
    return _read<QFSize>();
}

QFRect QFValue::getRectValue()
{
    if (_type != 'R') {
        raiseInvalidType();
        return { 0.0f, 0.0f, 0.0f, 0.0f };
    }
    return _read<QFRect>();
}

QFRange QFValue::getRangeValue()
{
    if (_type != 'C') {
        raiseInvalidType();
        return { -1, 0 };
    }
    return _read<QFRange>();
}

char QFValue::getCharValue()
{
    if (_type != 'c') {
        raiseInvalidType();
        return 0;
    }
    return _read<char>();
}

QFString* QFValue::getStringValue()
{
    switch (_type) {
    case 'C': {
        QFRange r = _read<QFRange>();
        return QFStringFromRange(r.location, r.length);
    }
    case 'P':
    case 'S': {
        QFPoint p = _read<QFPoint>();
        return QFStringFromFloatPair(p.x, p.y);
    }
    case 'R': {
        QFRect r = _read<QFRect>();
        return QFStringFromRect(r.x, r.y, r.width, r.height);
    }
    case 'c': return QFString::createWithFormat("%c", _read<char>());
    // Reached by an unset value (type 0) and by letters with no text form, such as '^'.
    default:
        QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "Cannot create string representation of type %c", _type);
        return QFString::getEmptyString();
    }
}

QFString* QFValue::getTypedStringValue()
{
    // Only the five letters of the table get a prefix; every other type, numbers included, gets
    // the untyped text from the virtual getStringValue.
    for (const TypePrefix& prefix : kTypePrefixes) {
        if (prefix.type == _type) {
            return QFString::createWithFormat("%s%@", prefix.text, getStringValue());
        }
    }
    return getStringValue();
}

void QFValue::initWithString(QFString* text)
{
    std::string_view whole = textOf(text);
    // "1,2" makes a range, "1.5,2" a point and "0,0,10,10" a rectangle, while "1,2,3" raises.
    int32_t pieces = countPieces(whole);
    if (pieces == 4) {
        _store('R', QFRectFromString(text));
    } else if (pieces == 2) {
        // The text holds a "." exactly when one of its two pieces does.
        if (whole.find('.') != std::string_view::npos)
            _store('P', QFPointFromString(text));
        else
            _store('C', QFRangeFromString(text));
    } else {
        QFExceptionRaise(QFSTR("QFInvalidArgumentException"), "%@ can not be converted into an QFValue.", text);
    }
}

void QFValue::_clear()
{
    // Type 0 marks the value as unset, which getType answers.
    std::memset(_bytes, 0, sizeof _bytes);
    _type = 0;
}
