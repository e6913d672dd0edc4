#include "QFFoundation/Strings/QFString.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Threads/QFLock.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Literal strings, keyed by the literal's address: the same literal always gives the same
// object. Shared by all threads under its lock; never released.
struct LiteralTable {
    QFLock* lock = QFNew<QFLock>();
    std::unordered_map<const char*, QFString*> strings;
};

LiteralTable& literalTable()
{
    static LiteralTable* table = new LiteralTable;
    return *table;
}

bool isAsciiLetter(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether Windows-1252 text reads as the UTF-16 units. The bytes are converted a piece at a
// time on the stack, so comparing never gives an 8-bit string (a shared literal, say) a buffer.
bool bytesMatchUnits(const char* bytes, const char16_t* units, int32_t count)
{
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
T* allocateArray(int32_t count)
{
    return static_cast<T*>(QFAllocateMemory(sizeof(T) * static_cast<size_t>(count)));
}

} // namespace

QFString::QFString() = default;

QFString::~QFString()
{
    _freeBuffers();
}

// Literal and shared strings.

QFString* QFString::createStaticWithConstCString(const char* literal)
{
    if (!literal)
        return getEmptyString();
    LiteralTable& table = literalTable();
    QFLockScope guard(table.lock);
    auto found = table.strings.find(literal);
    if (found != table.strings.end())
        return found->second;
    QFString* string = new QFString;
    string->init();
    string->_adoptStaticCString(literal);
    table.strings.emplace(literal, string);
    return string;
}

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
    return createStaticWithConstCString("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

QFString* QFString::getLineSeparator()
{
    static QFString* separator = createWithCFormat("\r\n");
    return separator;
}

void QFString::_adoptStaticCString(const char* cString)
{
    _freeBuffers();
    _chars = const_cast<char*>(cString);
    _charsLength = static_cast<int32_t>(std::strlen(cString));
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
    string->makeImmutable();
    return string;
}

QFString* QFString::createWithCString(const char* cString)
{
    if (!cString)
        return getEmptyString();
    QFString* string = newPooledString();
    string->appendCString(cString);
    return finish(string);
}

QFString* QFString::createWithBytesAndLength(const void* bytes, int32_t count)
{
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
    QFString* string = newPooledString();
    string->appendString(source);
    return finish(string);
}

// Reading.

int32_t QFString::_getCharsLength()
{
    return _charsLength;
}

int32_t QFString::getLength()
{
    return _uniCharLength != -1 ? _uniCharLength : _getCharsLength();
}

bool QFString::hasUnicodeBuffer() const
{
    return _uniCharLength != -1;
}

const char* QFString::getCString()
{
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
    QFAssertOr(out != 0, return);
    const char* text = getCString();
    size_t length = std::strlen(text);
    if (length > 255)
        length = 255;
    out[0] = static_cast<unsigned char>(length);
    std::memcpy(out + 1, text, length);
}

char* QFString::newBytesWithEncoding(QFStringEncoding encoding, int32_t* length)
{
    const char16_t* units = getCharacters();
    QFAssertOr(units, return nullptr);
    QFAssertOr(_uniCharLength, return nullptr);
    char* bytes = allocateArray<char>(4 * _uniCharLength + 4);
    if (!bytes)
        return nullptr;
    int32_t count = QFConvertCharactersToBytes(units, bytes, encoding, _uniCharLength);
    if (length)
        *length = count;
    return bytes;
}

QFString* QFString::getImmutableString()
{
    return _isMutable ? createWithString(this) : this;
}

// Buffers.

void QFString::_freeBuffers()
{
    _dropChars();
    QFFreeMemory(_uniChars);
    _uniChars = nullptr;
    _uniCharLength = -1;
}

void QFString::_dropChars()
{
    if (_ownsChars)
        QFFreeMemory(_chars);
    _chars = nullptr;
    _charsLength = 0;
    _charsCapacity = 0;
    _ownsChars = true;
}

void QFString::_makeUnicodeFromChars()
{
    QFAssertOr(_uniCharLength == -1, return);
    int32_t length = _getCharsLength();
    char16_t* units = allocateArray<char16_t>(length + 1);
    if (!units)
        return;
    QFConvertBytesToCharacters(_chars ? _chars : "", units, QFStringEncodingWindowsLatin1, length);
    units[length] = 0;
    _uniChars = units;
    _uniCharLength = length;
}

void QFString::_makeCharsFromUnicode()
{
    QFAssertOr(_uniCharLength != -1, return);
    _dropChars();
    // One byte per unit in the table encodings, plus the terminator.
    char* bytes = allocateArray<char>(_uniCharLength + 1);
    if (!bytes)
        return;
    QFConvertCharactersToBytes(_uniChars, bytes, QFStringEncodingWindowsLatin1, _uniCharLength);
    bytes[_uniCharLength] = 0;
    _chars = bytes;
    _charsLength = static_cast<int32_t>(std::strlen(bytes));
    _charsCapacity = _uniCharLength + 1;
}

// Changing.

bool QFString::_checkMutable()
{
    if (_isMutable)
        return true;
    QFFatalError("Cannot modify an immutable string %s", getCString());
    return false;
}

void QFString::appendCharacters(const char16_t* characters, int32_t count)
{
    if (!_checkMutable() || count <= 0)
        return;
    QFAssertOr(characters, return);
    if (_uniCharLength == -1)
        _makeUnicodeFromChars();
    QFAssertOr(_uniChars, return);
    char16_t* units = allocateArray<char16_t>(_uniCharLength + count + 1);
    QFAssertOr(units, return);
    std::memcpy(units, _uniChars, sizeof(char16_t) * static_cast<size_t>(_uniCharLength));
    std::memcpy(units + _uniCharLength, characters, sizeof(char16_t) * static_cast<size_t>(count));
    units[_uniCharLength + count] = 0;
    QFFreeMemory(_uniChars);
    _uniChars = units;
    _uniCharLength += count;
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
    if (_uniCharLength == -1 && encoding == QFStringEncodingWindowsLatin1) {
        size_t added = ::strnlen(source, static_cast<size_t>(count));
        if (added == 0)
            return;
        int32_t length = _charsLength;
        int32_t needed = length + static_cast<int32_t>(added) + 1;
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
        _chars[needed - 1] = 0;
        _charsLength = needed - 1;
        return;
    }
    if (_uniCharLength == -1)
        _makeUnicodeFromChars();
    QFAssertOr(_uniChars, return);
    if (encoding == QFStringEncodingUndefined)
        encoding = QFStringEncodingUTF8;
    char16_t* units = allocateArray<char16_t>(count + 1);
    QFAssertOr(units, return);
    int32_t converted = QFConvertBytesToCharacters(source, units, encoding, count);
    appendCharacters(units, converted);
    QFFreeMemory(units);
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
    if (cString)
        appendBytes(cString, static_cast<int32_t>(std::strlen(cString)), QFStringEncodingWindowsLatin1);
}

void QFString::appendCStringWithLength(const char* bytes, int32_t count)
{
    appendBytes(bytes, count, QFStringEncodingWindowsLatin1);
}

void QFString::setString(QFString* string)
{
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
    QFAssertOr(_isMutable, return);
    QFAssertOr(count >= 0, return);
    _freeBuffers();
    appendCharacters(characters, count);
}

void QFString::setCharacterAtIndex(char16_t character, int32_t index)
{
    if (!_checkMutable())
        return;
    QFAssertOr(index >= 0, return);
    QFAssertOr(index < getLength(), return);
    if (_uniCharLength == -1)
        _makeUnicodeFromChars();
    QFAssertOr(_uniChars, return);
    _uniChars[index] = character;
    _dropChars();
}

void QFString::replaceCharacter(char oldCharacter, char newCharacter)
{
    QFAssertOr(_isMutable, return);
    if (_uniCharLength == -1) {
        for (char* c = _chars; c && *c; c++) {
            if (*c == oldCharacter)
                *c = newCharacter;
        }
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
    QFAssertOr(length < getLength(), return);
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
    QFScopedRelease<QFString> result(QFNew<QFString>());
    auto appendRange = [&](int32_t from, int32_t count) {
        if (count <= 0)
            return;
        if (_uniCharLength == -1)
            result->appendCStringWithLength(_chars + from, count);
        else
            result->appendCharacters(_uniChars + from, count);
    };
    appendRange(0, location);
    if (replacement && replacement->getLength() > 0)
        result->appendString(replacement);
    appendRange(location + length, total - location - length);
    setString(result.get());
}

void QFString::makeImmutable()
{
    _isMutable = false;
}

// Root overrides.

QFClassDescription* QFString::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFString", "QFObject", &QFMakeBare<QFString> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFString::getObjectDescription()
{
    int32_t length = getLength();
    bool lettersOnly = length > 0;
    if (_uniCharLength == -1) {
        for (int32_t i = 0; lettersOnly && i < length; i++)
            lettersOnly = isAsciiLetter(static_cast<unsigned char>(_chars[i]));
    } else {
        for (int32_t i = 0; lettersOnly && i < length; i++)
            lettersOnly = isAsciiLetter(_uniChars[i]);
    }
    return lettersOnly ? this : createWithFormat("\"%@\"", this);
}

bool QFString::isMutable()
{
    return _isMutable;
}

bool QFString::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    if (!other || other->getHash() != getHash())
        return false;
    if (other->getClassDescription() != getClassDescription())
        return false;
    auto* string = static_cast<QFString*>(other);
    if (_uniCharLength == -1 && string->_uniCharLength == -1)
        return std::strcmp(getCString(), string->getCString()) == 0;
    int32_t length = getLength();
    if (length != string->getLength())
        return false;
    if (_uniCharLength == -1)
        return bytesMatchUnits(_chars, string->_uniChars, length);
    if (string->_uniCharLength == -1)
        return bytesMatchUnits(string->_chars, _uniChars, length);
    return std::memcmp(_uniChars, string->_uniChars, sizeof(char16_t) * static_cast<size_t>(length)) == 0;
}

uint32_t QFString::_computeHash()
{
    uint32_t hash = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(getCString()); *c; c++)
        hash = hash * 65599u + *c;
    return hash;
}

uintptr_t QFString::getHash()
{
    if (_isMutable)
        return _computeHash();
    uint32_t hash = _cachedHash.load(std::memory_order_relaxed);
    if (hash == kNoHash) {
        hash = _computeHash();
        _cachedHash.store(hash, std::memory_order_relaxed);
    }
    return hash;
}

// Methods callable by name

namespace {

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
    if (const QFMethodRow<QFString>* row = QFFindMethod<QFString>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFString::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFString>(kMethods, selector) || QFObject::respondsToSelector(selector);
}
