#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Strings/QFFormatArgument.h"
#include "QFFoundation/Strings/QFTextEncoding.h"

#include <atomic>
#include <cstdint>
#include <span>

/**
 * The framework's text. Plain texts live as a zero-terminated 8-bit (Windows-1252) buffer;
 * a UTF-16 buffer is made on demand and then holds the content, the 8-bit form being a copy
 * derived from it when asked for. Lengths count code units of whichever buffer holds the content.
 *
 * Ownership: `create...` factories answer autoreleased immutable strings, except
 * createWithCFormat (retained, for strings kept for the process). Literal strings from
 * createStaticWithConstCString (or QFSTR) are made once per literal and never released.
 *
 * Changing an immutable string is a fatal error and changes nothing.
 *
 *     QFString* s = QFString::createWithFormat("%@ has %d notes", melody, count); // autoreleased
 */
class QFString : public QFObject {
public:
    QFString();
    ~QFString() override;

    // Literal and shared strings: never released, never autoreleased.
    static QFString* createStaticWithConstCString(const char* literal);
    static QFString* newStaticWithConstCString(const char* cString);
    static QFString* getEmptyString();
    static QFString* getWhitespaceString();
    static QFString* getUppercaseLettersString();
    static QFString* getLineSeparator();

    // Factories: autoreleased and immutable.
    static QFString* createWithCString(const char* cString);
    static QFString* createWithBytesAndLength(const void* bytes, int32_t count);
    static QFString* createWithBytesLengthAndEncoding(const void* bytes, int32_t count, QFStringEncoding encoding);
    static QFString* createWithCStringAndEncoding(const char* cString, QFStringEncoding encoding);
    static QFString* createWithCharactersAndLength(const char16_t* characters, int32_t count);
    static QFString* createWithString(QFString* string);

    /** "%@" formatting (see appendFormatWithArguments) into a new autoreleased string. */
    template <class... Args>
    static QFString* createWithFormat(const char* format, const Args&... args)
    {
        const QFFormatArgument arguments[] = { QFFormatArgument(args)..., QFFormatArgument(nullptr) };
        return createWithFormatArguments(format, std::span(arguments, sizeof...(Args)));
    }
    template <class... Args>
    static QFString* createWithFormatString(QFString* format, const Args&... args)
    {
        const QFFormatArgument arguments[] = { QFFormatArgument(args)..., QFFormatArgument(nullptr) };
        return createWithFormatStringArguments(format, std::span(arguments, sizeof...(Args)));
    }
    static QFString* createWithFormatArguments(const char* format, std::span<const QFFormatArgument> arguments);
    static QFString* createWithFormatStringArguments(QFString* format, std::span<const QFFormatArgument> arguments);
    /** C formatting alone (no "%@") in the "C" locale, cut at 1023 bytes; the result is retained, not autoreleased. */
    static QFString* createWithCFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Reading.
    int32_t getLength();
    /** The 8-bit text; an empty C string for a string without text. */
    const char* getCString();
    /** The 8-bit character; the index equal to the length gives the terminating 0. */
    char getCharAtIndex(int32_t index);
    char16_t getCharacterAtIndex(int32_t index);
    /** The UTF-16 units, valid until the string changes. */
    const char16_t* getCharacters();
    /** Length byte and up to 255 characters; `out` has room for 256 bytes. Longer texts are cut. */
    void getPascalString(unsigned char* out);
    /** A zero-terminated block in the encoding; free it with QFFreeMemory. `length` receives the byte count. */
    char* newBytesWithEncoding(QFStringEncoding encoding, int32_t* length = nullptr);
    bool hasUnicodeBuffer() const;
    QFString* getImmutableString();

    // Changing: mutable strings only.
    void appendCharacters(const char16_t* characters, int32_t count);
    void appendBytes(const void* bytes, int32_t count, QFStringEncoding encoding);
    void appendString(QFString* string);
    void appendCString(const char* cString);
    void appendCStringWithLength(const char* bytes, int32_t count);
    void setString(QFString* string);
    void setCString(const char* cString);
    void setCStringWithLength(const char* bytes, int32_t count);
    void setCharacters(const char16_t* characters, int32_t count);
    void setCharacterAtIndex(char16_t character, int32_t index);
    /** Replaces every occurrence of one 7-bit character by another. */
    void replaceCharacter(char oldCharacter, char newCharacter);
    void truncateToLength(int32_t length);
    void replaceCharactersInRange(int32_t location, int32_t length, QFString* replacement);
    void makeImmutable();

    // Formatting onto the end.
    template <class... Args>
    void appendFormat(const char* format, const Args&... args)
    {
        const QFFormatArgument arguments[] = { QFFormatArgument(args)..., QFFormatArgument(nullptr) };
        appendFormatCArguments(format, std::span(arguments, sizeof...(Args)));
    }
    template <class... Args>
    void appendFormatString(QFString* format, const Args&... args)
    {
        const QFFormatArgument arguments[] = { QFFormatArgument(args)..., QFFormatArgument(nullptr) };
        appendFormatWithArguments(format, std::span(arguments, sizeof...(Args)));
    }
    /** Logs and does nothing on an immutable string. */
    void appendFormatCArguments(const char* format, std::span<const QFFormatArgument> arguments);
    /** The formatter: C directives plus "%@" (a string inserted unchanged, other objects as their
     *  description). Numbers print as in the "C" locale, whatever locale the host set. */
    void appendFormatWithArguments(QFString* format, std::span<const QFFormatArgument> arguments);

    QFClassDescription* getClassDescription() override;
    /** The text itself when it is all ASCII letters, else the text in double quotes. */
    QFString* getObjectDescription() override;
    bool isMutable() override;
    bool isEqual(QFObject* other) override;
    uintptr_t getHash() override;

private:
    bool _checkMutable();
    void _freeBuffers();
    void _makeUnicodeFromChars();
    void _makeCharsFromUnicode();
    void _adoptStaticCString(const char* cString);
    int32_t _getCharsLength();
    uint32_t _computeHash();

    char* _chars = nullptr;
    char16_t* _uniChars = nullptr;
    int32_t _uniCharLength = -1;
    bool _isMutable = true;
    bool _ownsChars = true; // false while _chars is a literal adopted by a static string
    std::atomic<uint32_t> _cachedHash { kNoHash };
    static constexpr uint32_t kNoHash = 0xFFFFFFFFu;
};

/** The one string object of a literal in the sources. */
#define QFSTR(literal) QFString::createStaticWithConstCString("" literal)
