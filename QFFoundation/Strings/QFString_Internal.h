#pragma once

#include "QFFoundation/Strings/QFString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

class QFFormatter;

/** The default number formatter once QFString::getDefaultNumberFormatter made it, else null. */
QFFormatter* QFStringGetMadeDefaultNumberFormatter();

/** The UTF-16 unit of a byte of 8-bit (Windows-1252) text. */
char16_t QFUnitForWindowsLatin1Byte(uint8_t byte);
/** The byte of a unit in the 8-bit form of a text; 0x1A for units Windows-1252 lacks. */
uint8_t QFWindowsLatin1ByteForUnit(char16_t unit);

/**
 * A read-only look at a string's text for the string operations, the analyzers and the scanner.
 * It reads whichever buffer holds the content and never makes the other one, so reading a literal
 * that several threads share writes nothing. Valid while the string does not change.
 */
class QFStringContent {
public:
    /** Null reads as the empty text. */
    explicit QFStringContent(QFString* string)
    {
        if (!string)
            return;
        if (string->_uniCharLength != -1) {
            _units = string->_uniChars;
            _bytes = string->_chars; // the derived 8-bit copy, when one was made
            _length = string->_uniCharLength;
        } else if (string->_chars) {
            _bytes = string->_chars;
            _length = string->_getCharsLength();
        }
    }

    int32_t getLength() const { return _length; }
    /** True when the UTF-16 buffer holds the content. */
    bool isWide() const { return _units != nullptr; }
    /** The 8-bit text: the content of an 8-bit string, the derived copy of a wide one (or null). */
    const char* getBytes() const { return _bytes; }
    const char16_t* getUnits() const { return _units; }

    char16_t unitAt(int32_t index) const
    {
        return _units ? _units[index] : QFUnitForWindowsLatin1Byte(static_cast<uint8_t>(_bytes[index]));
    }

    /** The byte of the unit in the 8-bit form of the text. */
    uint8_t byteAt(int32_t index) const
    {
        return _bytes ? static_cast<uint8_t>(_bytes[index]) : QFWindowsLatin1ByteForUnit(_units[index]);
    }

private:
    const char* _bytes = nullptr;
    const char16_t* _units = nullptr;
    int32_t _length = 0;
};

/** Whether two stretches of text are the same: by bytes when both texts are 8-bit, else by units. */
inline bool QFStringContentsMatch(const QFStringContent& a, int32_t aFrom, const QFStringContent& b, int32_t bFrom,
                                  int32_t count)
{
    if (count <= 0)
        return true;
    if (!a.isWide() && !b.isWide())
        return std::memcmp(a.getBytes() + aFrom, b.getBytes() + bFrom, static_cast<size_t>(count)) == 0;
    for (int32_t i = 0; i < count; i++) {
        if (a.unitAt(aFrom + i) != b.unitAt(bFrom + i))
            return false;
    }
    return true;
}

/**
 * Membership in a character set, which is a plain string: a unit belongs when the string holds
 * it. Units below 256 are looked up in a table made once per set, so a scan over a long text
 * costs one look-up per unit. A null set is empty; 0 is never a member.
 */
class QFCharacterSet {
public:
    explicit QFCharacterSet(QFString* set) : _content(set)
    {
        for (int32_t i = 0; i < _content.getLength(); i++) {
            char16_t unit = _content.unitAt(i);
            if (unit < 256)
                _low[unit] = true;
            else
                _hasHighUnits = true;
        }
        _low[0] = false;
    }

    bool contains(char16_t unit) const
    {
        if (unit < 256)
            return _low[unit];
        if (!_hasHighUnits)
            return false;
        for (int32_t i = 0; i < _content.getLength(); i++) {
            if (_content.unitAt(i) == unit)
                return true;
        }
        return false;
    }

private:
    QFStringContent _content;
    std::array<bool, 256> _low {};
    bool _hasHighUnits = false;
};
