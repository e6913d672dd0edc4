/*
 * Walks a retained immutable copy of a string one UTF-16 unit at a time, reading through raw
 * pointers into whichever buffer holds its text. setString must come first: it caches those
 * pointers and the length and sets the current character. nextCharacter and readCharacter advance
 * and keep the current character in step, while setPosition leaves it as it was until
 * refreshCurrentCharacter.
 */
#include "QFFoundation/Strings/QFStringAnalyzer.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"

QFClassDescription* QFStringAnalyzer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFStringAnalyzer", "QFObject", &QFMakeBare<QFStringAnalyzer> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFStringAnalyzer::releaseObjects()
{
    QFRelease(_string);
    // These pointers point into the buffers of the string just released, so they are cleared with
    // it.
    _bytes = nullptr;
    _units = nullptr;
    QFObject::releaseObjects();
}

char16_t QFStringAnalyzer::setString(QFString* string)
{
    // An immutable string keeps its buffers for its whole life (readers only add the missing
    // one), so the text can be read through plain pointers without checks per unit.
    QFAssignCopy(_string, string);
    QFStringContent content(_string);
    _bytes = content.getBytes();
    _units = content.getUnits();
    _length = content.getLength();
    _position = 0;
    // An empty or null string never reads index 0; the current character is 0 from the start.
    _currentCharacter = _length > 0 ? _unitAtPosition() : 0;
    return _currentCharacter;
}

QFString* QFStringAnalyzer::getString()
{
    return _string;
}

void QFStringAnalyzer::setPosition(int32_t position)
{
    QFAssertOr(position >= 0, return);
    _position = position;
}

int32_t QFStringAnalyzer::getPosition()
{
    return _position;
}

char16_t QFStringAnalyzer::getCurrentCharacter()
{
    return _currentCharacter;
}

bool QFStringAnalyzer::isAtEnd()
{
    return _position >= _length;
}

char16_t QFStringAnalyzer::_unitAtPosition() const
{
    // 8-bit text goes through the Windows-1252 mapping, so both buffers yield the same UTF-16
    // units.
    return _units ? _units[_position] : QFUnitForWindowsLatin1Byte(static_cast<uint8_t>(_bytes[_position]));
}

char16_t QFStringAnalyzer::nextCharacter()
{
    if (isAtEnd())
        return _currentCharacter;
    _position++;
    // Reaching the end sets 0, which ends the caller's loop: for "ab", setString gives 'a', then
    // 'b', then 0 at position 2.
    _currentCharacter = isAtEnd() ? 0 : _unitAtPosition();
    return _currentCharacter;
}

char16_t QFStringAnalyzer::readCharacter()
{
    if (isAtEnd())
        return 0;
    char16_t character = _currentCharacter;
    nextCharacter();
    return character;
}

void QFStringAnalyzer::refreshCurrentCharacter()
{
    if (!isAtEnd())
        _currentCharacter = _unitAtPosition();
}
