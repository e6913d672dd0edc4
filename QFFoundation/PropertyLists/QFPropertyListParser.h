#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFData;
class QFFilePath;
class QFString;
class QFStringContent;

/**
 * Reads the text form of property lists: { key = value; ... } dictionaries, ( value, ... ) lists,
 * < hexadecimal digit pairs > data, quoted strings with backslash escapes and bare words; blanks,
 * "//" line comments and block comments between them. Bare words of only "-+.0123456789" are
 * numbers (a float with a ".", else an int, a 64-bit int beyond the int range); a word may begin
 * with a sign, so negative numbers read back. Strings that are exactly the typed text of a
 * value ("(QFPoint)1,2", "(QFChar)x", ...) become that value; any other string stays a string,
 * however it begins. Dictionary keys are always strings.
 *
 * Escapes: \n \a \b \t \v \f \r, \U with up to four hexadecimal digits (one UTF-16 unit), up to
 * three octal digits (a NeXTSTEP character), and a backslash before any other character
 * stands for that character.
 *
 * Input comes from files and archives: malformed text, nesting deeper than 512 levels and text
 * that ends inside a construct give null, never a read past the end.
 *
 * Ownership: results are autoreleased; the parser retains its text. Thread: one parser per
 * thread; the class operations make their own.
 *
 *     QFObject* settings = QFPropertyListParser::parsePropertyListFile(path); // autoreleased or null
 */
class QFPropertyListParser : public QFObject {
public:
    /** The file's text (UTF-16 by its byte-order mark, else UTF-8), its first value; null when
     *  the file cannot be read or holds no value. */
    static QFObject* parsePropertyListFile(QFFilePath* filePath);
    /** The bytes as Windows-1252 text, its first value. */
    static QFObject* parsePropertyListData(QFData* data);
    /** The first significant byte of the file is "{": blanks, zero bytes, comments and a UTF-16
     *  byte-order mark are passed over. */
    static bool isTextPropertyListFile(QFFilePath* filePath);
    /** The same test on the bytes (zero bytes are not passed over); false for null or empty data. */
    static bool isTextPropertyListData(QFData* data);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Retains the text and starts at its beginning. */
    void setString(QFString* text);
    /** The next value (autoreleased), or null when none can be read. When the next character
     *  starts no value, the position stays before it; after malformed text it is undefined. */
    QFObject* readValue();
    uint32_t getPosition() { return _position; }

private:
    void _skip();
    char16_t _peek();
    bool _startsWord(char16_t unit);
    QFString* _readWord();
    QFString* _readQuoted(char16_t quote);
    bool _readEscape(char16_t* unit);
    QFObject* _readKey();
    QFObject* _readList();
    QFObject* _readDictionary();
    QFObject* _readData();
    QFObject* _readNested(QFObject* (QFPropertyListParser::*read)());
    void _fail();

    QFString* _text = nullptr;
    uint32_t _position = 0;
    QFStringContent* _content = nullptr; // the text's characters while it is set
    int32_t _depth = 0;
    bool _failed = false;
};
