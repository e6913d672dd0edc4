#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Strings/QFFormatArgument.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"

#include <atomic>
#include <cstdint>
#include <span>

class QFData;
class QFFilePath;
class QFList;
class QFNumberFormatter;
class QFStorage;

/** Option of QFString::compare: the letters a-z compare as A-Z. No other letter is folded. */
inline constexpr int32_t QFStringCaseInsensitiveCompare = 1;
/** Options of QFString::getStringByTrimmingCharactersInSetWithOptions: the ends to trim. */
inline constexpr int32_t QFStringTrimStart = 2;
inline constexpr int32_t QFStringTrimEnd = 4;
/** Modes of QFString::getStringTruncatedToLength: where the "..." goes. */
inline constexpr int32_t QFStringTruncateStart = 1;
inline constexpr int32_t QFStringTruncateMiddle = 2;
inline constexpr int32_t QFStringTruncateEnd = 3;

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
 * Operations that derive text (search, case, paths, lines) answer autoreleased strings, or the
 * receiver where it is the answer, and read whichever buffer holds the content, so they never
 * give a shared literal a buffer. They fold only the ASCII letters and read both "/" and "\" as
 * path separators (writing "/").
 * Broken preconditions raise "QFAssertionException"; the wildcard and case-insensitive operators
 * refuse an argument that is not a string with "QFInternalInconsistencyException".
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
    /** The text of the data (see initWithDataAndEncoding). */
    static QFString* createWithDataAndEncoding(QFData* data, QFStringEncoding encoding);
    /** The file's text: UTF-16 with a byte-order mark, else UTF-8. Null when the file cannot be read. */
    static QFString* createWithContentsOfFile(QFFilePath* filePath);
    /** The elements in order with the separator between two of them; an empty or null list gives
     *  an empty string. */
    static QFString* createByJoiningComponents(QFList* components, QFString* separator);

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

    // Initialisers of a new string.
    /** Data that starts with a UTF-16 byte-order mark is UTF-16; big-endian data is swapped in
     *  place, so the caller's data then holds the little-endian form. Without a mark, encoding
     *  QFStringEncodingUnicode reads little-endian units and QFStringEncodingUndefined reads
     *  UTF-8. Null or empty data gives the empty text; the string is made immutable. */
    QFString* initWithDataAndEncoding(QFData* data, QFStringEncoding encoding);
    /** initWithDataAndEncoding of the whole file. A file that cannot be read releases the string
     *  and answers null. */
    QFString* initWithContentsOfFile(QFFilePath* filePath, QFStringEncoding encoding);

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
    /** The text as new autoreleased data without a terminator. QFStringEncodingUnicode gives the
     *  UTF-16 units little-endian, without a byte-order mark. */
    QFData* getDataWithEncoding(QFStringEncoding encoding);
    /** The same, ended by a 0 byte (a 0 unit for QFStringEncodingUnicode); the empty text gives one 0 byte. */
    QFData* getZeroTerminatedDataWithEncoding(QFStringEncoding encoding);
    /** Writes getDataWithEncoding to the file atomically (the old file stays whole when the
     *  write fails), so the path names a new or a regular file; true once every byte is written. */
    bool writeToFileWithEncoding(QFFilePath* filePath, QFStringEncoding encoding);
    /** The 8-bit (Windows-1252) text to the file. */
    bool writeToFile(QFFilePath* filePath);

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
     *  description). Numbers print as in the "C" locale, whatever locale the host set. A field
     *  width or precision above 4096, written or taken by "*", counts as 4096 (the precision of
     *  "%s" excepted, which only cuts), so no format makes one conversion pad without bound. */
    void appendFormatWithArguments(QFString* format, std::span<const QFFormatArgument> arguments);

    // Comparison. Two texts of which one lacks a UTF-16 buffer compare as signed 8-bit bytes
    // (so 0x80-0xFF order before ASCII); two UTF-16 texts compare as unsigned units.
    /** compare(other, 0) for a string; the root's answer for anything else. */
    int32_t compare(QFObject* other) override;
    /** -1, 0 or 1; a text that ends first is the smaller. Options: QFStringCaseInsensitiveCompare. */
    int32_t compare(QFString* other, int32_t options);
    /** Equality of the two texts with A-Z read as a-z. */
    bool isCaseInsensitiveEqualTo(QFObject* other) override;
    /** The wildcard match of QFStringMatchesPattern ("*", "?", "[a-c]"). */
    bool isLike(QFObject* pattern) override;
    bool isCaseInsensitiveLike(QFObject* pattern) override;
    /** Null: false; empty: true. */
    bool hasPrefix(QFString* prefix);
    bool hasSuffix(QFString* suffix);
    /** The number of leading units the two texts share. */
    int32_t getLengthOfCommonPrefix(QFString* other);

    // Searching; indices count code units.
    QFRange getRangeOfString(QFString* substring);
    /** The first occurrence at or after start that begins less than span units after it (it may
     *  end beyond); (-1, 0) when there is none. An empty substring is found at the start. */
    QFRange getRangeOfStringInRange(QFString* substring, int32_t start, int32_t span);
    bool containsString(QFString* substring);
    /** The index in the 8-bit text; -1 when absent. */
    int32_t getIndexOfCharacter(char character);
    bool containsCharacter(char character);
    int32_t getIndexOfUniChar(char16_t character);
    /** The membership test of character sets, which are plain strings. */
    bool containsUniChar(char16_t character);
    /** True for the empty string. */
    bool consistsOfCharactersInSet(QFString* set);

    // Substrings: the empty literal for a length of 0.
    QFString* getSubstringWithRange(QFRange range);
    QFString* getSubstringFromIndex(int32_t index);
    QFString* getSubstringToIndex(int32_t count);

    // Trimming, removing, replacing.
    /** Options: QFStringTrimStart, QFStringTrimEnd. */
    QFString* getStringByTrimmingCharactersInSetWithOptions(QFString* set, int32_t options);
    QFString* getStringByTrimmingCharactersInSet(QFString* set);
    /** Mutable. */
    QFString* getStringByRemovingCharactersInSet(QFString* set);
    /** Mutable; drops the zeros that only lead a number ("007" gives "7"), keeping "0.5", "100",
     *  "1.05" and a text of zeros. */
    QFString* getStringByRemovingLeadingZeros();
    /** In place, mutable strings only. After each replacement the search resumes where a new
     *  occurrence could begin, so text the replacement forms with its neighbours is replaced too;
     *  a replacement longer than the target resumes after itself, so the text cannot grow without end. */
    void replaceOccurrencesOfString(QFString* target, QFString* replacement);
    QFString* getStringByReplacingOccurrencesOfString(QFString* target, QFString* replacement);
    /** CR LF, CR, LF, U+2028 and U+2029 each count as one break; null removes them. */
    QFString* getStringByReplacingLineBreaks(QFString* replacement);

    // Splitting: lists of new strings, empty pieces left out.
    /** Immutable pieces in the text's own form, so a UTF-16 text loses no character. */
    QFList* getComponentsSeparatedByString(QFString* separator);
    /** The runs between members of the set, as mutable strings. */
    QFList* getComponentsSeparatedByCharacters(QFString* set);
    /** The lines that are not empty, whatever their line ends. */
    QFList* getLines();

    // Paths, read in the 8-bit form of the text.
    /** The empty string for a text that ends in a separator; the string itself without one. */
    QFString* getLastPathComponent();
    /** A separator at index 0 is kept ("/a" gives "/"); the string itself without a separator. */
    QFString* getStringByDeletingLastPathComponent();
    /** After the last "." of the last component; a "." at the first or last index never counts. */
    QFString* getPathExtension();
    QFString* getStringByDeletingPathExtension();

    // Numbers, read as the scanner reads them (any locale); 0 for a text without a number.
    // Once the default number formatter exists, they read through it instead.
    int32_t getIntValue();
    float getFloatValue();
    /** The process-wide number formatter, made with its defaults on the first call and kept
     *  for the process; text fields without a formatter of their own use it. */
    static QFNumberFormatter* getDefaultNumberFormatter();

    // The string's own overridable operations.
    /** Immutable; "/" goes between unless one side already has a separator there. */
    virtual QFString* getStringByAppendingPathComponent(QFString* component);
    /** Mutable; "." and the extension when it is not null. */
    virtual QFString* getStringByAppendingPathExtension(QFString* extension);
    /** Null: true. Exact case; "." must come right before the extension. */
    virtual bool hasPathExtension(QFString* extension);
    /** The string itself when it fits (or for an unknown mode), else a new string of `maximum`
     *  units with "..." at the start, middle or end (QFStringTruncate...). `maximum` >= 3. */
    virtual QFString* getStringTruncatedToLength(int32_t mode, int32_t maximum);
    /** Truncates the name and keeps ".extension" whole. */
    virtual QFString* getStringTruncatedToLengthKeepingExtension(int32_t mode, int32_t maximum);
    /** Mutable, as are the other case changes. */
    virtual QFString* getUppercaseString();
    virtual QFString* getLowercaseString();
    /** Each word (split at "_", blank, tab, CR, LF) as Capitalized, joined without separators. */
    virtual QFString* getCapitalizedString();
    virtual QFString* getCapitalizedFirstCharacterString();
    virtual QFString* getLowercasedFirstCharacterString();
    /** Mechanical English: "ies" gives "y", else the last character goes ("bus" gives "bu"). */
    virtual QFString* getSingularizedString();
    /** Mechanical English: "y" gives "ies", else "s" ("box" gives "boxs"). */
    virtual QFString* getPluralizedString();
    /** 0 to 100; 0 for the empty string. */
    virtual float getPercentageOfCharactersInSet(QFString* set);

    QFClassDescription* getClassDescription() override;
    /** Methods callable by name; see the method table in the source. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    /** The text itself when it is all ASCII letters, else the text in double quotes. */
    QFString* getObjectDescription() override;
    bool isMutable() override;
    bool isEqual(QFObject* other) override;
    uintptr_t getHash() override;
    /** Positional coders: the 8-bit text, or the UTF-16 units of a string that has them, and
     *  the mutability (class version 3; every older version reads). */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

private:
    friend class QFStringContent;

    bool _checkMutable();
    void _freeBuffers();
    void _dropChars();
    void _makeUnicodeFromChars();
    void _makeCharsFromUnicode();
    void _adoptStaticCString(const char* cString);
    int32_t _getCharsLength();
    uint32_t _computeHash();
    char* _newConvertedBytes(QFStringEncoding encoding, int32_t* count);
    QFData* _getData(QFStringEncoding encoding, bool zeroTerminated);

    char* _chars = nullptr;
    int32_t _charsLength = 0; // strlen of _chars, kept so lengths cost nothing
    int32_t _charsCapacity = 0; // bytes of an owned _chars block; 0 when unknown or borrowed
    char16_t* _uniChars = nullptr;
    int32_t _uniCharLength = -1;
    int32_t _uniCharsCapacity = 0; // units of the _uniChars block, the terminator's included
    bool _isMutable = true;
    bool _ownsChars = true; // false while _chars is a literal adopted by a static string
    std::atomic<uint32_t> _cachedHash { kNoHash };
    static constexpr uint32_t kNoHash = 0xFFFFFFFFu;
};

/** The longest text that begins every string of the list; null when that is empty or there are none. */
QFString* QFGetCommonPrefixOfStrings(QFList* strings);
/** a-z to A-Z, every other value unchanged. */
int32_t QFUppercaseCharacter(int32_t character);

// Text forms of geometry: numbers with six decimals and a point, separated by commas.
/** "x,y,width,height"; mutable. */
QFString* QFStringFromRect(float x, float y, float width, float height);
/** "a,b": points (x, y) and sizes (width, height). */
QFString* QFStringFromFloatPair(float a, float b);
/** "location,length" */
QFString* QFStringFromRange(int32_t location, int32_t length);
/** All zeros unless the text has exactly four (two) comma-separated numbers. */
QFRect QFRectFromString(QFString* text);
QFPoint QFPointFromString(QFString* text);
QFSize QFSizeFromString(QFString* text);
QFRange QFRangeFromString(QFString* text);

/** The setter rule for texts: keeps an unchangeable copy (the string itself when it is
 *  immutable), so a caller that goes on changing a mutable string it handed over changes
 *  nothing here, and an undo step that records the old text keeps it as it was. */
void QFAssignCopy(QFString*& slot, QFString* value);

/** The one string object of a literal in the sources. */
#define QFSTR(literal) QFString::createStaticWithConstCString("" literal)
