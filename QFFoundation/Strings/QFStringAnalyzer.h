#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFString;

/**
 * Walks a string one UTF-16 unit at a time, keeping the unit at the position as the current
 * character (0 at the end). The wildcard match reads its text with one.
 *
 * Ownership: retains the string. A mutable string is copied when it is set, so the analyzer
 * reads the text as it was then. Short-lived, one thread; raises only the assertion of a
 * negative position.
 *
 *     QFStringAnalyzer* a = QFAutorelease(QFNew<QFStringAnalyzer>());
 *     for (char16_t c = a->setString(text); c; c = a->nextCharacter()) ...
 */
class QFStringAnalyzer : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Starts at position 0; answers the first unit (0 for an empty or null string). */
    virtual char16_t setString(QFString* string);
    virtual QFString* getString();
    /** Moves without reading; refreshCurrentCharacter brings the current character in line. */
    virtual void setPosition(int32_t position);
    virtual int32_t getPosition();
    virtual char16_t getCurrentCharacter();
    virtual bool isAtEnd();
    /** Advances one unit (not past the end) and answers the new current character. */
    virtual char16_t nextCharacter();
    /** The current character, then advances; 0 at the end. */
    virtual char16_t readCharacter();
    virtual void refreshCurrentCharacter();

protected:
    char16_t _unitAtPosition() const;

    QFString* _string = nullptr;
    int32_t _length = 0;
    int32_t _position = 0;
    char16_t _currentCharacter = 0;

private:
    // Where the text lives; valid while the analyzer holds the (immutable) string.
    const char* _bytes = nullptr;
    const char16_t* _units = nullptr;
};
