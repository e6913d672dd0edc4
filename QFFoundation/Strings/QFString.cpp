/*
 * Implements a string object that keeps its text in an 8-bit Windows-1252 buffer, a UTF-16 buffer,
 * or both, with `_uniCharLength` set to -1 whenever there is no UTF-16 buffer. Once a UTF-16
 * buffer exists it holds the text: each change to it drops the 8-bit copy, and getCString rebuilds
 * that copy only when asked. Literal strings adopt their C text without copying or owning it, are
 * immutable, and are shared through a locked table. Factories put a new string in the autorelease
 * pool, fill it and then make it immutable. Immutable strings cache their hash.
 */
#include "QFFoundation/Strings/QFString.h"

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString_Internal.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Literal strings, keyed by the literal's address: the same literal always gives the same
// object. Shared by all threads under its lock; never released.
struct LiteralTable {
    // Created once with the table and never released, like the table itself.
    QFLock* lock = QFNew<QFLock>();
    std::unordered_map<const char*, QFString*> strings;
};

// Allocated with new and never deleted, so no static destructor ever runs for it.
LiteralTable& literalTable()
{
    static LiteralTable* table = new LiteralTable;
    return *table;
}

// ASCII only: bytes and units above 'z', such as accented letters, count as non-letters.
bool isAsciiLetter(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether Windows-1252 text reads as the UTF-16 units. The bytes are converted a piece at a
// time on the stack, so comparing never gives an 8-bit string (a shared literal, say) a buffer.
bool bytesMatchUnits(const char* bytes, const char16_t* units, int32_t count)
{
    // 256 units per piece, so 600 units compare as pieces of 256, 256 and 88.
    constexpr int32_t kPiece = 256;
    char16_t piece[kPiece + 1];
    for (int32_t done = 0; done < count; done += kPiece) {
        int32_t n = std::min(kPiece, count - done);
        QFConvertBytesToCharacters(bytes + done, piece, QFStringEncodingWindowsLatin1, n);
        if (std::memcmp(piece, units + done, sizeof(char16_t) * static_cast<size_t>(n)) != 0)
            return false;
    }
    return true;
}

template <class T>
T* allocateArray(size_t count)
{
    // Only multiplies the size; callers check the result for null themselves.
    return static_cast<T*>(QFAllocateMemory(sizeof(T) * count));
}

// Windows-1252 text converted a piece at a time on the stack, for readers that must not give
// the string an 8-bit copy: UTF-16 strings shared by threads stay as they are.
template <class Use>
void forEachWindowsLatin1Piece(const char16_t* units, int32_t count, Use use)
{
    // Reading stops early when `use` answers false, which is how the hash stops at a 0 byte.
    constexpr int32_t kPiece = 256;
    char piece[kPiece + 1];
    for (int32_t done = 0; done < count; done += kPiece) {
        int32_t n = std::min(kPiece, count - done);
        QFConvertCharactersToBytes(units + done, piece, QFStringEncodingWindowsLatin1, n);
        if (!use(piece, n))
            return;
    }
}

QFData* newEmptyData()
{
    // Autoreleased, so the caller owns nothing.
    return QFAutorelease(QFNew<QFData>());
}

// Unlocks the data also when a raise unwinds the reader.
class QFDataBytesLock {
public:
    // Locked on construction; the destructor unlocks even when the scope is left by a raise.
    explicit QFDataBytesLock(QFData* data) : _data(data) { _data->lockBytes(); }
    ~QFDataBytesLock() { _data->unlockBytes(); }
    QFDataBytesLock(const QFDataBytesLock&) = delete;
    QFDataBytesLock& operator=(const QFDataBytesLock&) = delete;

private:
    QFData* _data;
};

// Each pair is read low byte first, so the bytes 0x41 0x00 give the unit 0x0041; a count of zero
// or less appends nothing.
void appendLittleEndianUnits(QFString* string, const uint8_t* bytes, int32_t count)
{
    if (count <= 0)
        return;
    std::vector<char16_t> units(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    string->appendCharacters(units.data(), count);
}

// UTF-16 when the bytes start with a byte-order mark (big-endian units are swapped in place),
// else the encoding given.
void appendTextOfBytes(QFString* string, uint8_t* bytes, int32_t byteCount, QFStringEncoding encoding)
{
    // Stays `encoding` when detection finds no byte-order mark.
    QFStringEncoding detected = encoding;
    bool swapped = false;
    // The data's own bytes are swapped in place, so after this the caller's data holds
    // little-endian units.
    if (QFDetectStringEncoding(reinterpret_cast<const char*>(bytes), byteCount, detected, swapped)) {
        if (swapped) {
            for (int32_t i = 0; i + 1 < byteCount; i += 2)
                std::swap(bytes[i], bytes[i + 1]);
        }
        // Skips the two-byte mark; with 7 bytes, 7 / 2 - 1 = 2 units follow it and the odd last
        // byte is dropped.
        appendLittleEndianUnits(string, bytes + 2, byteCount / 2 - 1);
    } else if (encoding == QFStringEncodingUnicode) {
        // An odd last byte is ignored, and a single byte gives count 0, so bytes[1] is never read.
        int32_t count = byteCount / 2;
        char16_t first = count > 0 ? static_cast<char16_t>(bytes[0] | (bytes[1] << 8)) : 0;
        // A leading 0xFEFF or 0xFFFE unit is dropped here without any swapping.
        int32_t skip = first == 0xFEFF || first == 0xFFFE ? 1 : 0;
        appendLittleEndianUnits(string, bytes + 2 * skip, count - skip);
    } else {
        string->appendBytes(bytes, byteCount, encoding);
    }
}

} // namespace

QFString::QFString() = default;

QFString::~QFString()
{
    // Adopted literal text is not owned, so it is not freed here.
    _freeBuffers();
}

// Literal and shared strings.

QFString* QFString::createStaticWithConstCString(const char* literal)
{
    // A null literal gives the shared empty string.
    if (!literal)
        return getEmptyString();
    LiteralTable& table = literalTable();
    // Held for the lookup and the insert, so two threads asking for the same literal get one
    // object.
    QFLockScope guard(table.lock);
    // Keyed by address, not content: two equal literals at different addresses give two objects.
    auto found = table.strings.find(literal);
    if (found != table.strings.end())
        return found->second;
    // Made with new and init instead of QFNew, and never released, so it lives as long as the
    // table.
    QFString* string = new QFString;
    string->init();
    string->_adoptStaticCString(literal);
    table.strings.emplace(literal, string);
    return string;
}

// Returns a new string the caller owns rather than the shared one; its text is the caller's C
// string itself, not a copy, so that text must outlive the string.
QFString* QFString::newStaticWithConstCString(const char* cString)
{
    if (!cString)
        return QFRetain(getEmptyString());
    QFString* string = QFNew<QFString>();
    string->_adoptStaticCString(cString);
    return string;
}

QFString* QFString::getEmptyString()
{
    // Retained, so the empty string stays alive even if the table's object were released.
    static QFString* empty = QFRetain(createStaticWithConstCString(""));
    return empty;
}

QFString* QFString::getWhitespaceString()
{
    static QFString* whitespace = QFRetain(createStaticWithConstCString(" \t\n\r"));
    return whitespace;
}

QFString* QFString::getUppercaseLettersString()
{
    // No cache is needed here: the same literal address finds the same table entry on every call.
    return createStaticWithConstCString("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

QFString* QFString::getLineSeparator()
{
    static QFString* separator = createWithCFormat("\r\n");
    return separator;
}

void QFString::_adoptStaticCString(const char* cString)
{
    // Frees any earlier text first; `_ownsChars` false keeps the literal from ever being freed.
    _freeBuffers();
    _chars = const_cast<char*>(cString);
    _charsLength = static_cast<int32_t>(std::strlen(cString));
    // Capacity 0 and no ownership make any append copy into a new owned block.
    _charsCapacity = 0;
    _ownsChars = false;
    _isMutable = false;
}

// Factories.

// A factory's string goes into the pool first, so a raise while filling it leaves nothing behind.
static QFString* newPooledString()
{
    return QFAutorelease(QFNew<QFString>());
}

static QFString* finish(QFString* string)
{
    // From here on, every changing method fails on this string.
    string->makeImmutable();
    return string;
}

QFString* QFString::createWithCString(const char* cString)
{
    // The null case returns the shared immutable empty string instead of a new one.
    if (!cString)
        return getEmptyString();
    QFString* string = newPooledString();
    string->appendCString(cString);
    return finish(string);
}

QFString* QFString::createWithBytesAndLength(const void* bytes, int32_t count)
{
    // Copying stops at the first 0 byte, because 8-bit appends use strnlen.
    return createWithBytesLengthAndEncoding(bytes, count, QFStringEncodingWindowsLatin1);
}

QFString* QFString::createWithBytesLengthAndEncoding(const void* bytes, int32_t count, QFStringEncoding encoding)
{
    QFString* string = newPooledString();
    string->appendBytes(bytes, count, encoding);
    return finish(string);
}

QFString* QFString::createWithCStringAndEncoding(const char* cString, QFStringEncoding encoding)
{
    QFString* string = newPooledString();
    if (cString)
        string->appendBytes(cString, static_cast<int32_t>(std::strlen(cString)), encoding);
    return finish(string);
}

QFString* QFString::createWithCharactersAndLength(const char16_t* characters, int32_t count)
{
    // Checked before the pointer, so a null pointer with count 0 is accepted.
    if (count == 0)
        return getEmptyString();
    QFAssertOr(characters, return getEmptyString());
    QFAssertOr(count > 0, return getEmptyString());
    QFString* string = newPooledString();
    string->setCharacters(characters, count);
    return finish(string);
}

QFString* QFString::createWithString(QFString* source)
{
    // A null source gives a new empty string, as appendString ignores null.
    QFString* string = newPooledString();
    string->appendString(source);
    return finish(string);
}

QFString* QFString::createWithDataAndEncoding(QFData* data, QFStringEncoding encoding)
{
    // The initialiser makes the string immutable and returns it, so no finish is needed.
    return newPooledString()->initWithDataAndEncoding(data, encoding);
}

QFString* QFString::createWithContentsOfFile(QFFilePath* filePath)
{
    // The file is read before a string exists, so a missing path or file leaves nothing behind.
    QFAssertOr(filePath != 0, return nullptr);
    QFData* data = QFData::createWithContentsOfFile(filePath);
    // Undefined leads, when the file has no byte-order mark, to appendBytes, which reads it as
    // UTF-8.
    return data ? createWithDataAndEncoding(data, QFStringEncodingUndefined) : nullptr;
}

// Initialisers.

QFString* QFString::initWithDataAndEncoding(QFData* data, QFStringEncoding encoding)
{
    if (data) {
        // The bytes stay locked while they are read and possibly swapped in place.
        QFDataBytesLock lock(data);
        if (int32_t byteCount = data->getLength(); byteCount > 0)
            appendTextOfBytes(this, static_cast<uint8_t*>(data->bytes()), byteCount, encoding);
    }
    // Reached also for null or empty data, which gives an immutable empty string.
    makeImmutable();
    return this;
}

QFString* QFString::initWithContentsOfFile(QFFilePath* filePath, QFStringEncoding encoding)
{
    if (!filePath) {
        // Disposed of first, so the raise leaves no string behind.
        release();
        QFAssertOr(filePath != 0, return nullptr);
    }
    // Past this point `this` has been released on every failure path, so the caller must drop its
    // pointer when nullptr comes back.
    QFData* data = QFData::createWithContentsOfFile(filePath);
    if (!data) {
        release();
        return nullptr;
    }
    return initWithDataAndEncoding(data, encoding);
}

// Reading.

int32_t QFString::_getCharsLength()
{
    return _charsLength;
}

int32_t QFString::getLength()
{
    // The UTF-16 length wins when both forms exist, because the UTF-16 form holds the text.
    return _uniCharLength != -1 ? _uniCharLength : _getCharsLength();
}

bool QFString::hasUnicodeBuffer() const
{
    // True also when the 8-bit copy exists alongside it.
    return _uniCharLength != -1;
}

const char* QFString::getCString()
{
    // Builds the 8-bit copy only when it is missing; the pointer lives until the next change,
    // since each UTF-16 change drops it.
    if (_uniCharLength != -1 && !_chars)
        _makeCharsFromUnicode();
    return _chars ? _chars : "";
}

char QFString::getCharAtIndex(int32_t index)
{
    QFAssertOr(index >= 0, return 0);
    if (!_chars && _uniCharLength == -1) {
        QFFatalError("QFString::getCharAtIndex(). Index needs to be positive.");
        return 0;
    }
    // Indexes past the terminator are outside the contract; checking them would cost a strlen per call.
    return getCString()[index];
}

char16_t QFString::getCharacterAtIndex(int32_t index)
{
    // The conversion stays, so from here on this string keeps a UTF-16 buffer.
    if (_uniCharLength == -1)
        _makeUnicodeFromChars();
    QFAssertOr(_uniChars, return 0);
    QFAssertOr(index >= 0, return 0);
    QFAssertOr(index < _uniCharLength, return 0);
    return _uniChars[index];
}

const char16_t* QFString::getCharacters()
{
    if (_uniCharLength == -1)
        _makeUnicodeFromChars();
    QFAssert(_uniChars);
    return _uniChars;
}

void QFString::getPascalString(unsigned char* out)
{
    // `out` needs room for 256 bytes.
    QFAssertOr(out != 0, return);
    const char* text = getCString();
    // The text is cut at its first 0 byte, as getCString ends there.
    size_t length = std::strlen(text);
    if (length > 255)
        length = 255;
    // A length byte followed by the text, with no terminator, for example 5 then "Hello".
    out[0] = static_cast<unsigned char>(length);
    std::memcpy(out + 1, text, length);
}

// The text converted into a new zero-terminated block of four bytes per unit plus four. An
// 8-bit text is converted through a scratch block, so the string gets no UTF-16 buffer.
char* QFString::_newConvertedBytes(QFStringEncoding encoding, int32_t* count)
{
    // Held so that a raise from the conversion (an unknown encoding) frees both blocks.
    using Block = std::unique_ptr<void, decltype(&QFFreeMemory)>;
    // Allocated before any conversion, so the scratch block needs no length other than this.
    int32_t length = getLength();
    const char16_t* units = _uniChars;
    Block scratch(nullptr, &QFFreeMemory);
    // An 8-bit-only string converts through scratch, which is freed on return.
    if (_uniCharLength == -1) {
        scratch.reset(allocateArray<char16_t>(static_cast<size_t>(length) + 1));
        QFAssertOr(scratch, return nullptr);
        units = static_cast<char16_t*>(scratch.get());
        QFConvertBytesToCharacters(_chars ? _chars : "", const_cast<char16_t*>(units), QFStringEncodingWindowsLatin1, length);
    }
    // Four bytes per unit, plus four, is room for the widest encoding and a terminator.
    Block bytes(allocateArray<char>(4 * static_cast<size_t>(length) + 4), &QFFreeMemory);
    // On a failed allocation `count` is left unset and nullptr is returned.
    if (bytes)
        *count = QFConvertCharactersToBytes(units, static_cast<char*>(bytes.get()), encoding, length);
    // Ownership goes to the caller, who frees it with QFFreeMemory.
    return static_cast<char*>(bytes.release());
}

char* QFString::newBytesWithEncoding(QFStringEncoding encoding, int32_t* length)
{
    // An empty string gives nullptr and leaves `length` untouched.
    QFAssertOr(getLength() > 0, return nullptr);
    int32_t count = 0;
    char* bytes = _newConvertedBytes(encoding, &count);
    if (bytes && length)
        *length = count;
    return bytes;
}

QFData* QFString::_getData(QFStringEncoding encoding, bool zeroTerminated)
{
    // The length of the UTF-16 form when there is one, else of the 8-bit form.
    int32_t length = getLength();
    if (length == 0) {
        static const char kTerminator = 0;
        // A zero-terminated empty text is a single 0 byte.
        return zeroTerminated ? QFData::createWithBytes(&kTerminator, 1) : newEmptyData();
    }
    if (encoding == QFStringEncodingUnicode) {
        // Keeps 2 * length + 2 within int32_t.
        QFAssertOr(length <= (INT32_MAX - 2) / 2, return newEmptyData());
        // Little-endian units, as the byte-order-mark readers expect them.
        std::vector<uint8_t> bytes(2 * static_cast<size_t>(length) + 2, 0);
        for (int32_t i = 0; i < length; i++) {
            // Read straight from the 8-bit form when there is no UTF-16 buffer, so none is
            // created.
            char16_t unit = _uniCharLength == -1 ? QFUnitForWindowsLatin1Byte(static_cast<uint8_t>(_chars[i])) : _uniChars[i];
            bytes[2 * i] = static_cast<uint8_t>(unit & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
        }
        // No byte-order mark is written; "Hi" gives 48 00 69 00, plus 00 00 when zero-terminated.
        return QFData::createWithBytes(bytes.data(), 2 * length + (zeroTerminated ? 2 : 0));
    }
    if (encoding == QFStringEncodingWindowsLatin1 && _uniCharLength == -1)
        return QFData::createWithBytes(_chars, length + (zeroTerminated ? 1 : 0));
    int32_t count = 0;
    std::unique_ptr<char, decltype(&QFFreeMemory)> bytes(_newConvertedBytes(encoding, &count), &QFFreeMemory);
    QFAssertOr(bytes, return newEmptyData());
    int32_t size = count + (zeroTerminated ? 1 : 0);
    // A conversion of zero bytes without a terminator gives empty data.
    return size > 0 ? QFData::createWithBytes(bytes.get(), size) : newEmptyData();
}

QFData* QFString::getDataWithEncoding(QFStringEncoding encoding)
{
    // The bytes only, with no terminator.
    return _getData(encoding, false);
}

QFData* QFString::getZeroTerminatedDataWithEncoding(QFStringEncoding encoding)
{
    // Ends in one 0 byte, or two in UTF-16.
    return _getData(encoding, true);
}

bool QFString::writeToFileWithEncoding(QFFilePath* filePath, QFStringEncoding encoding)
{
    QFAssertOr(filePath, return false);
    // Written beside the target and moved over it, so a failed write never costs the old file.
    return getDataWithEncoding(encoding)->writeToFileAtomically(filePath, true);
}

bool QFString::writeToFile(QFFilePath* filePath)
{
    // The 8-bit form is written as it is.
    return writeToFileWithEncoding(filePath, QFStringEncodingWindowsLatin1);
}

QFString* QFString::getImmutableString()
{
    // A mutable string gives an autoreleased immutable copy, so later changes do not reach it; an
    // immutable one gives itself.
    return _isMutable ? createWithString(this) : this;
}

// Buffers.

void QFString::_freeBuffers()
{
    // Leaves an empty string: no 8-bit text and `_uniCharLength` -1.
    _dropChars();
    QFFreeMemory(_uniChars);
    _uniChars = nullptr;
    _uniCharLength = -1;
    _uniCharsCapacity = 0;
}

void QFString::_dropChars()
{
    if (_ownsChars)
        QFFreeMemory(_chars);
    _chars = nullptr;
    _charsLength = 0;
    _charsCapacity = 0;
    // The next 8-bit block is always a fresh allocation, so it will be freed.
    _ownsChars = true;
}

void QFString::_makeUnicodeFromChars()
{
    // Runs only when there is no UTF-16 form yet; the 8-bit form stays alongside it.
    QFAssertOr(_uniCharLength == -1, return);
    int32_t length = _getCharsLength();
    char16_t* units = allocateArray<char16_t>(static_cast<size_t>(length) + 1);
    // If the allocation fails, `_uniCharLength` stays -1 and callers' asserts catch the null
    // `_uniChars`.
    if (!units)
        return;
    QFConvertBytesToCharacters(_chars ? _chars : "", units, QFStringEncodingWindowsLatin1, length);
    units[length] = 0;
    _uniChars = units;
    _uniCharLength = length;
    _uniCharsCapacity = length + 1;
}

void QFString::_makeCharsFromUnicode()
{
    QFAssertOr(_uniCharLength != -1, return);
    // The old 8-bit copy is freed first, so no pointer from an earlier getCString stays valid.
    _dropChars();
    // One byte per unit in the table encodings, plus the terminator.
    char* bytes = allocateArray<char>(static_cast<size_t>(_uniCharLength) + 1);
    if (!bytes)
        return;
    QFConvertCharactersToBytes(_uniChars, bytes, QFStringEncodingWindowsLatin1, _uniCharLength);
    bytes[_uniCharLength] = 0;
    _chars = bytes;
    // Measured with strlen, so a unit that converts to 0 shortens the 8-bit form.
    _charsLength = static_cast<int32_t>(std::strlen(bytes));
    _charsCapacity = _uniCharLength + 1;
}

// Changing.

bool QFString::_checkMutable()
{
    if (_isMutable)
        return true;
    // The text goes into the message; false is returned only if the fatal handler returns.
    QFFatalError("Cannot modify an immutable string %s", getCString());
    return false;
}

void QFString::appendCharacters(const char16_t* characters, int32_t count)
{
    // A count of zero or less is a no-op, checked before the pointer.
    if (!_checkMutable() || count <= 0)
        return;
    QFAssertOr(characters, return);
    if (_uniCharLength == -1)
        _makeUnicodeFromChars();
    QFAssertOr(_uniChars, return);
    // Keeps length plus count plus the terminator within int32_t.
    QFAssertOr(count <= INT32_MAX - 1 - _uniCharLength, return);
    int32_t needed = _uniCharLength + count + 1;
    size_t added = sizeof(char16_t) * static_cast<size_t>(count);
    if (_uniCharsCapacity >= needed) {
        // A source inside this text lies before its end and is not overwritten; memmove keeps
        // the copy defined all the same.
        std::memmove(_uniChars + _uniCharLength, characters, added);
    } else {
        // Texts that grow piece by piece (formatting, joining) double their room, so appending
        // costs time in proportion to what is appended.
        int32_t capacity = std::max(needed, static_cast<int32_t>(std::min<int64_t>(INT32_MAX, 2 * int64_t(_uniCharLength) + 1)));
        char16_t* units = allocateArray<char16_t>(static_cast<size_t>(capacity));
        QFAssertOr(units, return);
        std::memcpy(units, _uniChars, sizeof(char16_t) * static_cast<size_t>(_uniCharLength));
        std::memcpy(units + _uniCharLength, characters, added);
        QFFreeMemory(_uniChars);
        _uniChars = units;
        _uniCharsCapacity = capacity;
    }
    // The length is counted in units; the terminator is written after it.
    _uniCharLength += count;
    _uniChars[_uniCharLength] = 0;
    // Any earlier 8-bit copy no longer matches, so it is dropped.
    _dropChars();
}

void QFString::appendBytes(const void* bytes, int32_t count, QFStringEncoding encoding)
{
    if (!_checkMutable())
        return;
    QFAssertOr(count >= 0, return);
    if (count == 0)
        return;
    QFAssertOr(bytes, return);
    const char* source = static_cast<const char*>(bytes);
    // The 8-bit path is taken only while there is no UTF-16 form; the text stays 8-bit.
    if (_uniCharLength == -1 && encoding == QFStringEncodingWindowsLatin1) {
        // Stops at the first 0 byte: "ab\0cd" with count 5 adds just "ab".
        size_t added = ::strnlen(source, static_cast<size_t>(count));
        if (added == 0)
            return;
        int32_t length = _charsLength;
        int32_t needed = length + static_cast<int32_t>(added) + 1;
        // A literal's text is not owned, so it always gets a new block.
        if (_ownsChars && _chars && _charsCapacity >= needed) {
            // A source inside this text lies before its end, so the two ranges never overlap.
            std::memcpy(_chars + length, source, added);
        } else {
            // Strings that grow piece by piece (formatting, joining) double their room.
            int32_t capacity = _chars ? std::max(needed, 2 * length + 1) : needed;
            char* text = allocateArray<char>(capacity);
            QFAssertOr(text, return);
            if (_chars)
                std::memcpy(text, _chars, static_cast<size_t>(length));
            std::memcpy(text + length, source, added);
            if (_ownsChars)
                QFFreeMemory(_chars);
            _chars = text;
            _charsCapacity = capacity;
            _ownsChars = true;
        }
        // needed - 1 is the new length; the 0 goes right after it.
        _chars[needed - 1] = 0;
        _charsLength = needed - 1;
        return;
    }
    if (_uniCharLength == -1)
        _makeUnicodeFromChars();
    QFAssertOr(_uniChars, return);
    if (encoding == QFStringEncodingUndefined)
        encoding = QFStringEncodingUTF8;
    // Freed also when the conversion raises (a "%" without two bytes after it in URL text).
    std::unique_ptr<char16_t, decltype(&QFFreeMemory)> units(allocateArray<char16_t>(static_cast<size_t>(count) + 1), &QFFreeMemory);
    QFAssertOr(units, return);
    int32_t converted = QFConvertBytesToCharacters(source, units.get(), encoding, count);
    // The units actually produced are appended, not `count`.
    appendCharacters(units.get(), converted);
}

void QFString::appendString(QFString* string)
{
    if (!string)
        return;
    // An 8-bit source is appended as bytes, so it never gets a UTF-16 buffer of its own: literal
    // strings are read by several threads and must not change under them. Both appends copy the
    // source before they free anything, so a string may append itself.
    if (string->_uniCharLength == -1)
        appendBytes(string->getCString(), string->_getCharsLength(), QFStringEncodingWindowsLatin1);
    else
        appendCharacters(string->_uniChars, string->_uniCharLength);
}

void QFString::appendCString(const char* cString)
{
    // A null C string appends nothing.
    if (cString)
        appendBytes(cString, static_cast<int32_t>(std::strlen(cString)), QFStringEncodingWindowsLatin1);
}

void QFString::appendCStringWithLength(const char* bytes, int32_t count)
{
    // Copying stops at the first 0 byte, as in appendBytes.
    appendBytes(bytes, count, QFStringEncodingWindowsLatin1);
}

void QFString::setString(QFString* string)
{
    // Setting a string to itself would free the text before copying it, so that case is skipped.
    if (!_checkMutable() || string == this)
        return;
    _freeBuffers();
    appendString(string);
}

void QFString::setCString(const char* cString)
{
    QFAssertOr(cString != 0, return);
    if (!_checkMutable())
        return;
    // Replacing with a C string leaves an 8-bit-only string.
    _freeBuffers();
    appendCString(cString);
}

void QFString::setCStringWithLength(const char* bytes, int32_t count)
{
    QFAssertOr(bytes != 0, return);
    QFAssertOr(count >= 0, return);
    if (!_checkMutable())
        return;
    _freeBuffers();
    appendCStringWithLength(bytes, count);
}

void QFString::setCharacters(const char16_t* characters, int32_t count)
{
    // Asserts instead of raising the fatal error that the other setters use.
    QFAssertOr(_isMutable, return);
    QFAssertOr(count >= 0, return);
    _freeBuffers();
    // A count of 0 gives an empty string.
    appendCharacters(characters, count);
}

void QFString::setCharacterAtIndex(char16_t character, int32_t index)
{
    if (!_checkMutable())
        return;
    QFAssertOr(index >= 0, return);
    QFAssertOr(index < getLength(), return);
    // Even an ASCII character moves the string to UTF-16 and drops the 8-bit copy.
    if (_uniCharLength == -1)
        _makeUnicodeFromChars();
    QFAssertOr(_uniChars, return);
    _uniChars[index] = character;
    _dropChars();
}

void QFString::replaceCharacter(char oldCharacter, char newCharacter)
{
    // Immutable strings are refused here, which also keeps adopted literal bytes from being
    // written.
    QFAssertOr(_isMutable, return);
    if (_uniCharLength == -1) {
        for (char* c = _chars; c && *c; c++) {
            if (*c == oldCharacter)
                *c = newCharacter;
        }
        // A 0 replacement cuts the text: "a/b" with '/' made 0 has length 1.
        if (newCharacter == 0 && _chars)
            _charsLength = static_cast<int32_t>(std::strlen(_chars));
        return;
    }
    for (int32_t i = 0; i < _uniCharLength; i++) {
        if (_uniChars[i] == static_cast<char16_t>(oldCharacter))
            _uniChars[i] = static_cast<char16_t>(newCharacter);
    }
    _dropChars();
}

void QFString::truncateToLength(int32_t length)
{
    if (!_checkMutable())
        return;
    QFAssertOr(length >= 0, return);
    // Only shortening is allowed; a length equal to the current one fails.
    QFAssertOr(length < getLength(), return);
    // In the 8-bit form the text is cut in place, without reallocating.
    if (_uniCharLength == -1) {
        _chars[length] = 0;
        _charsLength = length;
        return;
    }
    _uniChars[length] = 0;
    _uniCharLength = length;
    _dropChars();
}

void QFString::replaceCharactersInRange(int32_t location, int32_t length, QFString* replacement)
{
    if (!_checkMutable())
        return;
    QFAssertOr(location >= 0, return);
    QFAssertOr(length >= 0, return);
    QFAssertOr(location + length <= getLength(), return);
    int32_t total = getLength();
    // Released when the scope ends, after setString has copied it.
    QFScopedRelease<QFString> result(QFNew<QFString>());
    auto appendRange = [&](int32_t from, int32_t count) {
        if (count <= 0)
            return;
        if (_uniCharLength == -1)
            result->appendCStringWithLength(_chars + from, count);
        else
            result->appendCharacters(_uniChars + from, count);
    };
    // "abcdef" with location 2, length 3 and "XY" builds "ab", "XY", then "f".
    appendRange(0, location);
    // A null or empty replacement simply deletes the range.
    if (replacement && replacement->getLength() > 0)
        result->appendString(replacement);
    appendRange(location + length, total - location - length);
    setString(result.get());
}

void QFString::makeImmutable()
{
    // One way: nothing here makes a string mutable again, and getHash caches from this point on.
    _isMutable = false;
}

// Root overrides.

QFClassDescription* QFString::getClassDescription()
{
    // Names the class, its parent and the factory for a bare object.
    static constexpr QFClassRecord kRecord { "QFString", "QFObject", &QFMakeBare<QFString> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFString::getObjectDescription()
{
    int32_t length = getLength();
    // An empty string never counts as letters only, so it comes back as a pair of quotes.
    bool lettersOnly = length > 0;
    if (_uniCharLength == -1) {
        for (int32_t i = 0; lettersOnly && i < length; i++)
            lettersOnly = isAsciiLetter(static_cast<unsigned char>(_chars[i]));
    } else {
        for (int32_t i = 0; lettersOnly && i < length; i++)
            lettersOnly = isAsciiLetter(_uniChars[i]);
    }
    // "abc" comes back as it is; "a b" comes back as "\"a b\"".
    if (lettersOnly)
        return this;
    // Quoted by hand: "%@" writes a string of another class (a subclass) as its description,
    // which would come back here.
    QFString* quoted = QFAutorelease(QFNew<QFString>());
    quoted->appendCString("\"");
    quoted->appendString(this);
    quoted->appendCString("\"");
    quoted->makeImmutable();
    return quoted;
}

bool QFString::isMutable()
{
    return _isMutable;
}

bool QFString::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    // Equal strings have equal hashes, so a differing hash rules out a match cheaply.
    if (!other || other->getHash() != getHash())
        return false;
    // The class must match exactly, so a subclass's string never equals a QFString.
    if (other->getClassDescription() != getClassDescription())
        return false;
    auto* string = static_cast<QFString*>(other);
    if (_uniCharLength == -1 && string->_uniCharLength == -1)
        return std::strcmp(getCString(), string->getCString()) == 0;
    int32_t length = getLength();
    if (length != string->getLength())
        return false;
    // Lengths are equal, so comparing `length` units covers both texts.
    if (_uniCharLength == -1)
        return bytesMatchUnits(_chars, string->_uniChars, length);
    if (string->_uniCharLength == -1)
        return bytesMatchUnits(string->_chars, _uniChars, length);
    return std::memcmp(_uniChars, string->_uniChars, sizeof(char16_t) * static_cast<size_t>(length)) == 0;
}

// Over the 8-bit form up to its first 0 byte. A UTF-16 text without its 8-bit copy is converted
// on the stack instead of being given one, so threads may hash a shared string.
uint32_t QFString::_computeHash()
{
    // An empty text hashes to 0.
    uint32_t hash = 0;
    auto add = [&hash](const char* bytes, int32_t count) {
        for (int32_t i = 0; i < count; i++) {
            auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0)
                return false;
            // Wraps modulo 2^32: "ab" gives 97, then 97 * 65599 + 98 = 6363201.
            hash = hash * 65599u + byte;
        }
        return true;
    };
    // When both forms exist the 8-bit copy is hashed, which gives the same bytes.
    if (_uniCharLength != -1 && !_chars)
        forEachWindowsLatin1Piece(_uniChars, _uniCharLength, add);
    else if (_chars)
        add(_chars, _charsLength);
    return hash;
}

uintptr_t QFString::getHash()
{
    // Recomputed every call, since the text may change between calls.
    if (_isMutable)
        return _computeHash();
    uint32_t hash = _cachedHash.load(std::memory_order_relaxed);
    // A hash that happens to equal kNoHash is simply recomputed every time.
    if (hash == kNoHash) {
        hash = _computeHash();
        // Relaxed is enough: every thread computes the same value for an immutable string.
        _cachedHash.store(hash, std::memory_order_relaxed);
    }
    return hash;
}

// Methods callable by name

namespace {

// Rows that invokeSelectorWithArguments searches by selector name.
constexpr QFMethodRow<QFString> kMethods[] {
    QF_METHOD(QFString, getLastPathComponent),
    QF_UNANNOUNCED_METHOD(QFString, getCapitalizedString),
    QF_UNANNOUNCED_METHOD(QFString, getCapitalizedFirstCharacterString),
    QF_UNANNOUNCED_METHOD(QFString, getSingularizedString),
    QF_UNANNOUNCED_METHOD(QFString, getPluralizedString),
};

} // namespace

intptr_t QFString::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Falls back to QFObject's own methods when the selector is not in this table.
    if (const QFMethodRow<QFString>* row = QFFindMethod<QFString>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFString::respondsToSelector(const char* selector)
{
    // Asks QFAnnouncesMethod, not QFFindMethod, so it need not agree with
    // invokeSelectorWithArguments for every row.
    return QFAnnouncesMethod<QFString>(kMethods, selector) || QFObject::respondsToSelector(selector);
}

void QFAssignCopy(QFString*& slot, QFString* value)
{
    // A mutable value is stored as an immutable copy, so later changes to it do not reach the
    // slot; null clears the slot.
    QFAssign(slot, value ? value->getImmutableString() : nullptr);
}
