/*
 * Reads the text form of property lists (quoted strings, bare words, numbers, parenthesized lists,
 * braced dictionaries and angle-bracketed hex data) from a string seen as UTF-16 units. A parser
 * holds the text, a position, a nesting depth and a failure flag; setString resets all of them,
 * and readValue dispatches on the next significant unit, with lists and dictionaries entered
 * through _readNested so that nesting is bounded by QFPropertyListDeepestNesting. Once _fail sets
 * the flag, every later readValue returns null and the enclosing readers give up. The static entry
 * points wrap a parser that lives for one call, and FormatSniffer decides from raw bytes whether
 * data or a file is in this form at all.
 */
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

bool isBlank(char16_t unit)
{
    // Space, plus tab through carriage return (0x09 to 0x0D), which takes in vertical tab and form
    // feed.
    return unit == ' ' || (unit >= 0x09 && unit <= 0x0D);
}

bool isWordCharacter(char16_t unit)
{
    // Only ASCII units, so _readWord can narrow each one to a char; _readData also takes its hex
    // digit groups as runs of these and rejects the non-hex ones later.
    return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || (unit >= '0' && unit <= '9') || unit == '$'
        || unit == '.' || unit == '/' || unit == ':' || unit == '_';
}

int32_t hexValue(char16_t unit)
{
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'a' && unit <= 'f')
        return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F')
        return unit - 'A' + 10;
    // -1 marks a non-hex unit; callers test for a negative result.
    return -1;
}

// A sign, digits and at most the characters a number may hold.
bool isNumberWord(const std::string& word)
{
    // Passes words that are no number, such as "1.2.3" or "--"; numberOfWord then reads what it
    // can of them.
    return word.find_first_not_of("-+.0123456789") == std::string::npos;
}

QFNumber* numberOfWord(const std::string& word)
{
    // A dot makes a real. from_chars takes no leading '+', so it is dropped first: "+2.5" reads as
    // 2.5 and is stored narrowed to float.
    if (word.find('.') != std::string::npos) {
        std::string_view rest(word);
        if (rest.starts_with('+'))
            rest.remove_prefix(1);
        double value = 0;
        auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        // Nothing parsed, as for "." or "-.": the value is 0.
        if (stop == rest.data())
            value = 0;
        return QFNumber::createWithFloat(static_cast<float>(value));
    }
    constexpr int64_t kIntLimit = 2147483647; // -2147483648 stays 64-bit, as XML reads it
    // A value within plus or minus 2147483647 becomes a 32-bit number; "3000000000" or
    // "-2147483648" becomes a 64-bit one.
    const int64_t value = QFPropertyListReadInteger(word);
    if (value >= -kIntLimit && value <= kIntLimit)
        return QFNumber::createWithInt(static_cast<int32_t>(value));
    return QFNumber::createWithSInt64(value);
}

// Decides, byte by byte, whether input is in the text form: the first significant byte is "{".
class FormatSniffer {
public:
    enum class Verdict { undecided, text, other };

    // File sniffing passes true, so zero bytes are passed over wherever blanks are; data sniffing
    // passes false, so a zero byte before the "{" decides against the text form.
    explicit FormatSniffer(bool skipsZeroBytes) : _skipsZeroBytes(skipsZeroBytes) { }

    // Comments count as blanks; a slash followed by anything but '/' or '*' decides against the
    // text form.
    Verdict take(uint8_t byte)
    {
        switch (_state) {
        case State::between:
            return between(byte);
        case State::afterSlash:
            if (byte == '/')
                _state = State::lineComment;
            else if (byte == '*')
                _state = State::blockComment;
            else
                return Verdict::other;
            return Verdict::undecided;
        case State::lineComment:
            // A line comment ends only at '\n'; a lone '\r' does not end it.
            if (byte == '\n')
                _state = State::between;
            return Verdict::undecided;
        case State::blockComment:
            if (byte == '*')
                _state = State::blockCommentStar;
            return Verdict::undecided;
        case State::blockCommentStar:
            // After a star inside a block comment: a slash closes it, another star may still be
            // followed by the closing slash, and anything else returns to the comment body.
            _state = byte == '/' ? State::between : byte == '*' ? State::blockCommentStar : State::blockComment;
            return Verdict::undecided;
        case State::afterMarkByte:
            // A byte-order mark must be one of the two byte pairs FE FF or FF FE; FE followed by
            // FE decides against.
            if (byte != _markSecond)
                return Verdict::other;
            _state = State::between;
            return Verdict::undecided;
        }
        return Verdict::other;
    }

private:
    enum class State { between, afterSlash, lineComment, blockComment, blockCommentStar, afterMarkByte };

    Verdict between(uint8_t byte)
    {
        if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || (byte == 0 && _skipsZeroBytes))
            return Verdict::undecided;
        if (byte == '/') {
            _state = State::afterSlash;
            return Verdict::undecided;
        }
        if (byte == 0xFE || byte == 0xFF) {
            _markSecond = byte == 0xFE ? 0xFF : 0xFE;
            _state = State::afterMarkByte;
            return Verdict::undecided;
        }
        // Any other byte decides, so input whose first significant byte is "(" or a quote is not
        // taken as the text form.
        return byte == '{' ? Verdict::text : Verdict::other;
    }

    State _state = State::between;
    uint8_t _markSecond = 0;
    bool _skipsZeroBytes;
};

// Stops at the first decision and sets *decided, which is never reset, so it carries across
// chunks. False comes back both for an "other" verdict and for bytes that left the sniffer
// undecided; only *decided tells them apart.
bool sniffBytes(FormatSniffer& sniffer, const uint8_t* bytes, int32_t length, bool* decided)
{
    for (int32_t i = 0; i < length; i++) {
        const FormatSniffer::Verdict verdict = sniffer.take(bytes[i]);
        if (verdict != FormatSniffer::Verdict::undecided) {
            *decided = true;
            return verdict == FormatSniffer::Verdict::text;
        }
    }
    return false;
}

} // namespace

QFClassDescription* QFPropertyListParser::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFPropertyListParser", "QFObject", &QFMakeBare<QFPropertyListParser> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFPropertyListParser::releaseObjects()
{
    // The content reads from _text, so it goes before the string is released.
    delete _content;
    _content = nullptr;
    QFRelease(_text);
    QFObject::releaseObjects();
}

void QFPropertyListParser::setString(QFString* text)
{
    // The string is retained before the content is built over it; resetting position, depth and
    // the failure flag lets one parser read a new text.
    QFAssign(_text, text);
    delete _content;
    _content = new QFStringContent(_text);
    _position = 0;
    _depth = 0;
    _failed = false;
}

// Reading

void QFPropertyListParser::_fail()
{
    // Sticky: only setString clears the flag.
    _failed = true;
}

char16_t QFPropertyListParser::_peek()
{
    // Gives 0 past the end. No reader takes 0 as a quote, word character or opener, so the end
    // stops them all; a real zero unit in the text does the same.
    return _position < static_cast<uint32_t>(_content->getLength()) ? _content->unitAt(static_cast<int32_t>(_position)) : 0;
}

void QFPropertyListParser::_skip()
{
    // Skips blanks and both comment kinds in any mix. A line comment stops at its '\n', which the
    // next pass skips as a blank.
    const uint32_t length = static_cast<uint32_t>(_content->getLength());
    while (_position < length) {
        const char16_t unit = _content->unitAt(static_cast<int32_t>(_position));
        if (isBlank(unit)) {
            _position++;
            continue;
        }
        const char16_t next = _position + 1 < length ? _content->unitAt(static_cast<int32_t>(_position + 1)) : 0;
        if (unit == '/' && next == '/') {
            while (_position < length && _content->unitAt(static_cast<int32_t>(_position)) != '\n')
                _position++;
        } else if (unit == '/' && next == '*') {
            _position += 2;
            while (_position < length
                   && !(_content->unitAt(static_cast<int32_t>(_position)) == '*' && _position + 1 < length
                        && _content->unitAt(static_cast<int32_t>(_position + 1)) == '/'))
                _position++;
            _position = std::min(_position + 2, length);
        } else {
            return;
        }
    }
}

bool QFPropertyListParser::_startsWord(char16_t unit)
{
    if (isWordCharacter(unit))
        return true;
    // A sign starts a word only before a word character: negative numbers read back.
    if (unit != '-' && unit != '+')
        return false;
    const uint32_t next = _position + 1;
    return next < static_cast<uint32_t>(_content->getLength()) && isWordCharacter(_content->unitAt(static_cast<int32_t>(next)));
}

QFString* QFPropertyListParser::_readWord()
{
    std::string word;
    // The first unit is taken without a test, so a leading sign that _startsWord accepted stays in
    // the word.
    word += static_cast<char>(_content->unitAt(static_cast<int32_t>(_position++)));
    while (isWordCharacter(_peek()))
        word += static_cast<char>(_content->unitAt(static_cast<int32_t>(_position++)));
    return QFString::createWithBytesAndLength(word.data(), static_cast<int32_t>(word.size()));
}

bool QFPropertyListParser::_readEscape(char16_t* unit)
{
    const uint32_t length = static_cast<uint32_t>(_content->getLength());
    // Called with the position just after the backslash; on return the position is past the whole
    // escape.
    const char16_t escaped = _content->unitAt(static_cast<int32_t>(_position++));
    switch (escaped) {
    case 'n':
    // A backslash before a literal line end also yields a line end.
    case '\n':
        *unit = '\n';
        return true;
    case 'a':
        *unit = 7;
        return true;
    case 'b':
        *unit = 8;
        return true;
    case 't':
        *unit = 9;
        return true;
    case 'v':
        *unit = 11;
        return true;
    case 'f':
        *unit = 12;
        return true;
    case 'r':
        *unit = 13;
        return true;
    case 'U': {
        uint32_t code = 0;
        // Up to four hex digits, stopping at the first non-hex unit: "\U41z" gives 0x41 and leaves
        // "z" unread; no digits at all give 0.
        for (int32_t digits = 0; digits < 4 && _position < length; digits++) {
            const int32_t digit = hexValue(_content->unitAt(static_cast<int32_t>(_position)));
            if (digit < 0)
                break;
            code = code * 16 + static_cast<uint32_t>(digit);
            _position++;
        }
        *unit = static_cast<char16_t>(code);
        return true;
    }
    default:
        break;
    }
    // Any other non-octal character stands for itself, so "\\" and "\"" give a backslash and a
    // quote.
    if (escaped < '0' || escaped > '7') {
        *unit = escaped;
        return true;
    }
    // Up to three octal digits name a byte of the NeXTSTEP character set.
    uint32_t code = static_cast<uint32_t>(escaped - '0');
    // Three digits at most, the escaped one included: "\101" gives 65 and "\1018" leaves the "8"
    // unread.
    for (int32_t digits = 1; digits < 3 && _position < length; digits++) {
        const char16_t digit = _content->unitAt(static_cast<int32_t>(_position));
        if (digit < '0' || digit > '7')
            break;
        code = code * 8 + (digit - '0');
        _position++;
    }
    // The only failing escape: "\777" is 511, beyond a byte.
    if (code > 0xFF)
        return false;
    const char byte = static_cast<char>(code);
    char16_t units[2] = {};
    *unit = QFConvertBytesToCharacters(&byte, units, QFStringEncodingNextStep, 1) == 1 ? units[0] : char16_t(code);
    return true;
}

QFString* QFPropertyListParser::_readQuoted(char16_t quote)
{
    // Steps over the opening quote; only the same quote character closes the string, so the other
    // kind may stand unescaped inside it.
    _position++;
    const uint32_t length = static_cast<uint32_t>(_content->getLength());
    std::u16string text;
    // The end of the text also ends the string.
    while (_position < length) {
        char16_t unit = _content->unitAt(static_cast<int32_t>(_position++));
        // A backslash that is the last unit ends the string, so _readEscape always has a unit to
        // read.
        if (unit == quote || (unit == '\\' && _position >= length))
            break;
        if (unit == '\\' && !_readEscape(&unit)) {
            _fail();
            return nullptr;
        }
        text += unit;
    }
    return QFString::createWithCharactersAndLength(text.data(), static_cast<int32_t>(text.size()));
}

// Null both after a failure and when nothing starts a value, as at ")" or the end of the text;
// callers tell these apart through _failed.
QFObject* QFPropertyListParser::readValue()
{
    QFAssertOr(_content, return nullptr);
    if (_failed)
        return nullptr;
    _skip();
    const char16_t unit = _peek();
    if (unit == '"' || unit == '\'') {
        QFString* text = _readQuoted(unit);
        return text ? QFPropertyListObjectOfText(text) : nullptr;
    }
    if (_position < static_cast<uint32_t>(_content->getLength()) && _startsWord(unit)) {
        QFString* word = _readWord();
        const std::string text = word->getCString();
        // "12" becomes a number, while "YES" or "-x" goes to QFPropertyListObjectOfText as a
        // string.
        return isNumberWord(text) ? numberOfWord(text) : QFPropertyListObjectOfText(word);
    }
    switch (unit) {
    case '(':
        return _readNested(&QFPropertyListParser::_readList);
    case '<':
        return _readData();
    case '{':
        return _readNested(&QFPropertyListParser::_readDictionary);
    default:
        return nullptr;
    }
}

QFObject* QFPropertyListParser::_readNested(QFObject* (QFPropertyListParser::*read)())
{
    // With the limit at N, at most N containers can be open at once; the check comes before the
    // depth grows.
    if (_depth >= QFPropertyListDeepestNesting) {
        _fail();
        return nullptr;
    }
    _depth++;
    QFObject* value = (this->*read)();
    _depth--;
    // A failure anywhere inside gives null even when the reader returned an object.
    return _failed ? nullptr : value;
}

QFObject* QFPropertyListParser::_readList()
{
    // Steps over "("; a null element ends the list, so "()" and a trailing comma as in "(a,)" both
    // read, since readValue returns null at ")" without failing.
    _position++;
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (;;) {
        QFObject* element = readValue();
        if (!element)
            break;
        list->addObject(element);
        _skip();
        if (_peek() != ',')
            break;
        _position++;
    }
    _skip();
    // The flag catches a nested element that failed and so came back as null.
    if (_failed || _peek() != ')') {
        _fail();
        return nullptr;
    }
    _position++;
    return list;
}

QFObject* QFPropertyListParser::_readKey()
{
    // Keys are only quoted strings or words, and a word key stays a string: the key 12 is the
    // string "12".
    _skip();
    const char16_t unit = _peek();
    if (unit == '"' || unit == '\'')
        return _readQuoted(unit);
    if (_position < static_cast<uint32_t>(_content->getLength()) && _startsWord(unit))
        return _readWord();
    return nullptr;
}

QFObject* QFPropertyListParser::_readDictionary()
{
    _position++;
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    for (;;) {
        QFObject* key = _readKey();
        // A null key ends the pairs, so "{}" and "{a = b;}" close normally.
        if (!key)
            break;
        _skip();
        if (_peek() == ';') {
            // A key alone stands for itself.
            QFPropertyListSetReadPair(dictionary, key, key);
        } else {
            if (_peek() != '=') {
                _fail();
                return nullptr;
            }
            _position++;
            QFObject* value = readValue();
            if (!value) {
                _fail();
                return nullptr;
            }
            // The value comes first and the key second, as in the key-only call above.
            QFPropertyListSetReadPair(dictionary, value, key);
            _skip();
            // A missing ";" after a pair ends the pairs, so "{a = b}" reads, while "{a = b c = d}"
            // fails at the "}" check.
            if (_peek() != ';')
                break;
        }
        // Steps over the ";" that ends a pair or a key alone.
        _position++;
    }
    _skip();
    if (_failed || _peek() != '}') {
        _fail();
        return nullptr;
    }
    _position++;
    // Called only for a dictionary that closed without failure.
    QFPropertyListEndReadDictionary(dictionary);
    return dictionary;
}

QFObject* QFPropertyListParser::_readData()
{
    // Hex digit groups may be split by blanks and comments: "<0fa1 20>" yields the three bytes
    // 0x0F, 0xA1 and 0x20, while "<abc>" or "<0 f>" fails on a group of odd length.
    _position++;
    std::vector<uint8_t> bytes;
    for (;;) {
        _skip();
        const char16_t unit = _peek();
        // A unit that is not a word character ends the groups; the data must then close with ">".
        if (!isWordCharacter(unit))
            break;
        const uint32_t start = _position;
        while (isWordCharacter(_peek()))
            _position++;
        // Whole digit pairs only, first digit high.
        if ((_position - start) % 2 != 0) {
            _fail();
            return nullptr;
        }
        for (uint32_t i = start; i < _position; i += 2) {
            const int32_t high = hexValue(_content->unitAt(static_cast<int32_t>(i)));
            const int32_t low = hexValue(_content->unitAt(static_cast<int32_t>(i + 1)));
            if (high < 0 || low < 0) {
                _fail();
                return nullptr;
            }
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        }
    }
    if (_peek() != '>') {
        _fail();
        return nullptr;
    }
    _position++;
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The class operations

namespace {

QFObject* parseText(QFString* text)
{
    // The parser is released when this scope ends, after readValue has returned.
    QFScopedRelease<QFPropertyListParser> parser(QFNew<QFPropertyListParser>());
    parser->setString(text);
    // The value outlives the parser: it is autoreleased in the caller's pool.
    return parser->readValue();
}

} // namespace

QFObject* QFPropertyListParser::parsePropertyListFile(QFFilePath* filePath)
{
    // A null path or a file that cannot be read as a string gives null.
    QFString* text = filePath ? QFString::createWithContentsOfFile(filePath) : nullptr;
    return text ? parseText(text) : nullptr;
}

QFObject* QFPropertyListParser::parsePropertyListData(QFData* data)
{
    if (!data)
        return nullptr;
    // The bytes are taken as Windows Latin-1 text, whatever they start with.
    return parseText(QFString::createWithDataAndEncoding(data, QFStringEncodingWindowsLatin1));
}

bool QFPropertyListParser::isTextPropertyListData(QFData* data)
{
    // Empty data is never the text form.
    if (!data || data->getLength() == 0)
        return false;
    FormatSniffer sniffer(false);
    bool decided = false;
    data->lockBytes();
    // Data that leaves the sniffer undecided, such as blanks and comments only, gives false.
    const bool text = sniffBytes(sniffer, static_cast<const uint8_t*>(data->bytes()), data->getLength(), &decided);
    data->unlockBytes();
    return text;
}

bool QFPropertyListParser::isTextPropertyListFile(QFFilePath* filePath)
{
    // A missing path or one that names no regular file gives false.
    if (!filePath || !filePath->isFile())
        return false;
    QFFile* file = QFFile::createForReadingAtPath(filePath);
    if (!file)
        return false;
    FormatSniffer sniffer(true);
    int32_t left = filePath->getFileSize();
    uint8_t chunk[4096];
    bool decided = false;
    bool text = false;
    // Reads at most 4096 bytes at a time until a verdict, the end of the file or a failed read;
    // the sniffer keeps its state, so a comment split across chunks is followed.
    while (!decided && left > 0) {
        int32_t count = std::min<int32_t>(left, sizeof chunk);
        // count goes in as the wanted size and comes back as the bytes read.
        if (!file->readBytes(chunk, &count) || count <= 0)
            break;
        text = sniffBytes(sniffer, chunk, count, &decided);
        left -= count;
    }
    file->close();
    // A file holding only blanks, zero bytes and comments never reaches a verdict and counts as
    // not the text form.
    return decided && text;
}
