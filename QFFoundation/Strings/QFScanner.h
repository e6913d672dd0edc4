#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFList;
class QFString;
class QFStringContent;

/**
 * Reads numbers, words and delimited pieces from a string, from a scan location onwards.
 * Every scan answers true or false; a scan that fails leaves the location where it was. Only the
 * number scans skip the characters to be skipped (initially blank, tab, line feed and carriage
 * return; null skips nothing) before they read. Character sets are strings. Out arguments may
 * be null; the strings handed out are autoreleased.
 *
 * Numbers saturate rather than wrap: an int beyond the 32-bit range reads as 2147483647 or
 * -2147483648; hexadecimal and octal numbers keep their first 32 bits' worth of digits; doubles
 * beyond the range of a double read as infinity or 0. They read the same in every locale.
 *
 * Ownership: retains the string and the skip set. Short-lived, one thread; raises nothing.
 *
 *     QFScanner* scanner = QFScanner::createWithString(text); // autoreleased
 *     int32_t value = 0;
 *     if (scanner->scanInt(&value)) ...
 */
class QFScanner : public QFObject {
public:
    QFScanner();

    static QFScanner* createWithString(QFString* string);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Retains the string and moves to location 0. */
    virtual void setString(QFString* string);
    virtual QFString* getString();
    /** Any value; a location past the end (or negative, read unsigned) is at the end. */
    virtual void setScanLocation(int32_t location);
    virtual int32_t getScanLocation();
    virtual bool isAtEnd();
    virtual int32_t getStringLength();
    virtual void setCharactersToBeSkipped(QFString* set);
    virtual QFString* getCharactersToBeSkipped();
    virtual void skipCharacters();
    /** The text up to the first occurrence of the target, which stays unread (an empty text when it
     *  is right at the location). Fails unless the rest is longer than the target, so a rest that
     *  is exactly the target fails. */
    virtual bool scanUpToString(QFString* target, QFString** text);
    virtual bool scanUpToAnyOfStrings(QFList* strings, QFString** text);
    /** Up to the earliest occurrence of any string of the list; on a tie the one listed first.
     *  `match` receives a copy of the string found. */
    virtual bool scanUpToAnyOfStringsReturningMatch(QFList* strings, QFString** text, QFString** match);
    /** Up to the first member of the set, or the end; an empty text when the location is at one. */
    virtual bool scanUpToCharactersFromSet(QFString* set, QFString** text);
    /** Exactly `count` units; fails when fewer remain. */
    virtual bool scanCharacterCount(int32_t count, QFString** text);
    virtual bool scanUpToEnd(QFString** text);
    /** The run of members of the set; fails when there is none. */
    virtual bool scanCharactersFromSet(QFString* set, QFString** text);
    /** The target itself when the text at the location equals it; `text` receives a copy. */
    virtual bool scanString(QFString* target, QFString** text);
    /** An optional sign and decimal digits. */
    virtual bool scanInt(int32_t* value);
    /** Digits 0-9, a-f, A-F, no sign or prefix; at most `maximumDigits` of them, but at least one. */
    virtual bool scanHexInt(uint32_t* value, int32_t maximumDigits);
    /** Digits 0-7, as scanHexInt. */
    virtual bool scanOctalInt(uint32_t* value, int32_t maximumDigits);
    /** An optional sign, digits with at most one ".", at least one digit, then an optional
     *  exponent "e" or "E" with an int (which skips as scanInt does). An "e" without an int
     *  after it fails the whole number. */
    virtual bool scanDouble(double* value);
    virtual bool scanFloat(double* value);

private:
    void _skip(const QFStringContent& text);
    bool _scanInt(const QFStringContent& text, int32_t* value);
    bool _scanDigits(uint32_t* value, int32_t maximumDigits, uint32_t base);
    QFString* _copyText(int32_t from, int32_t count);
    /** Where the run of characters that are (or are not) in the set ends, from the scan location. */
    int32_t _getEndOfRun(QFString* set, bool members);

    QFString* _string = nullptr;
    QFString* _charactersToBeSkipped = nullptr;
    uint32_t _scanLocation = 0; // unsigned, so a negative location reads as past the end
};
