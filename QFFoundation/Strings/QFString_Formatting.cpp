#include "QFFoundation/Strings/QFString.h"

#include "QFFoundation/Objects/QFCLocaleScope.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// The widest field and the longest precision a directive may ask for (see Directive).
constexpr int64_t kFormatFieldLimit = 4096;

constexpr std::string_view kCharacterSet = "c";
constexpr std::string_view kIntegerSet = "diuoxX";
constexpr std::string_view kFloatingSet = "eEfgG";

bool isIn(std::string_view set, char16_t c)
{
    return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Reads the format's code units from whichever buffer holds its content.
class FormatText {
public:
    explicit FormatText(QFString* format)
        : _length(format->getLength())
        , _units(format->hasUnicodeBuffer() ? format->getCharacters() : nullptr)
        , _bytes(_units ? nullptr : format->getCString())
    {
    }

    int32_t length() const { return _length; }
    char16_t at(int32_t i) const { return _units ? _units[i] : static_cast<unsigned char>(_bytes[i]); }

    void appendRun(QFString* target, int32_t from, int32_t count) const
    {
        if (count <= 0)
            return;
        if (_units)
            target->appendCharacters(_units + from, count);
        else
            target->appendCStringWithLength(_bytes + from, count);
    }

private:
    int32_t _length;
    const char16_t* _units;
    const char* _bytes;
};

class Arguments {
public:
    explicit Arguments(std::span<const QFFormatArgument> arguments) : _arguments(arguments) { }

    // A missing argument reads as 0 or null rather than past the end of the call's arguments.
    const QFFormatArgument& next()
    {
        static const QFFormatArgument missing(nullptr);
        return _next < _arguments.size() ? _arguments[_next++] : missing;
    }

private:
    std::span<const QFFormatArgument> _arguments;
    size_t _next = 0;
};

// A double out of range saturates and NaN reads as 0: converting them as they are is undefined.
int64_t asInteger(const QFFormatArgument& a)
{
    switch (a.kind) {
    case QFFormatArgument::Kind::integer: return a.integer;
    case QFFormatArgument::Kind::floating:
        if (std::isnan(a.floating))
            return 0;
        if (a.floating >= 0x1p63)
            return INT64_MAX;
        if (a.floating < -0x1p63)
            return INT64_MIN;
        return static_cast<int64_t>(a.floating);
    default: return static_cast<int64_t>(reinterpret_cast<intptr_t>(a.pointer));
    }
}

double asFloating(const QFFormatArgument& a)
{
    return a.kind == QFFormatArgument::Kind::floating ? a.floating
        : a.kind == QFFormatArgument::Kind::integer  ? static_cast<double>(a.integer)
                                                     : 0.0;
}

// Formats one C conversion into the scratch buffer, or into a block of the needed size when
// the output is longer, and appends it as Windows-1252 text up to its first 0 byte (what "%c"
// gives for 0), so an 8-bit and a UTF-16 string receive the same text.
template <class Value>
void appendConversion(QFString* target, const char* directive, Value value)
{
    char scratch[4096];
    int needed = std::snprintf(scratch, sizeof scratch, directive, value);
    if (needed <= 0)
        return;
    char* output = scratch;
    std::unique_ptr<char[]> large;
    if (static_cast<size_t>(needed) >= sizeof scratch) {
        large.reset(new char[static_cast<size_t>(needed) + 1]);
        std::snprintf(large.get(), static_cast<size_t>(needed) + 1, directive, value);
        output = large.get();
    }
    auto length = static_cast<int32_t>(::strnlen(output, static_cast<size_t>(needed)));
    if (length > 0)
        target->appendBytes(output, length, QFStringEncodingWindowsLatin1);
}

// The C directive handed to snprintf, rebuilt from what was read: the flags, the width and the
// precision (from digits or a "*" argument), and the length modifier chosen here from what is
// passed. "l" means 32 bits and "ll" 64, so a C `long` never meets a 32-bit argument; "h" and
// "hh" narrow an integer as C does. Widths and precisions are cut to kFormatFieldLimit, so a
// format or an argument from outside can never make a conversion pad or print digits by the
// gigabyte; only the precision of "%s", which limits rather than pads, is left as it is.
class Directive {
public:
    void add(char16_t c, Arguments& arguments)
    {
        if (c == '.') {
            _inPrecision = true;
            _hasPrecision = true;
            _precision = 0;
            return;
        }
        if (c >= '0' && c <= '9') {
            if (_inPrecision) {
                _precision = appendDigit(_precision, c);
            } else if (c == '0' && !_hasWidth) {
                addFlag('0');
            } else {
                _width = appendDigit(_width, c);
                _hasWidth = true;
            }
            return;
        }
        if (c == '*') {
            const int64_t value = asInteger(arguments.next());
            // As in C, a negative precision counts as none; a negative width is "-" and a width.
            if (_inPrecision) {
                _hasPrecision = value >= 0;
                _precision = std::clamp<int64_t>(value, 0, INT32_MAX);
            } else {
                if (value < 0)
                    addFlag('-');
                _width = value < -INT32_MAX ? INT32_MAX : std::min<int64_t>(value < 0 ? -value : value, INT32_MAX);
                _hasWidth = true;
            }
            return;
        }
        if (c == 'l')
            _longCount++;
        else if (c == 'h')
            _shortCount++;
        else if (c < 0x80 && c != 0 && std::strchr("-+ #'", static_cast<char>(c)))
            addFlag(static_cast<char>(c));
    }

    bool isLongLong() const { return _longCount >= 2; }
    /** The modifier of a 32-bit integer conversion: "h", "hh" or none. */
    const char* shortModifier() const { return _shortCount >= 2 ? "hh" : _shortCount == 1 ? "h" : ""; }

    const char* finish(const char* lengthModifier, char conversion)
    {
        char* end = _text + 1 + _flagCount;
        char* const limit = _text + sizeof _text;
        if (_hasWidth)
            end += std::snprintf(end, static_cast<size_t>(limit - end), "%d", static_cast<int>(std::min<int64_t>(_width, kFormatFieldLimit)));
        if (_hasPrecision) {
            const int64_t precision = conversion == 's' ? _precision : std::min<int64_t>(_precision, kFormatFieldLimit);
            end += std::snprintf(end, static_cast<size_t>(limit - end), ".%d", static_cast<int>(precision));
        }
        std::snprintf(end, static_cast<size_t>(limit - end), "%s%c", lengthModifier, conversion);
        return _text;
    }

private:
    // Saturates: digits past what an int holds change nothing more.
    static int64_t appendDigit(int64_t value, char16_t digit) { return std::min<int64_t>(value * 10 + (digit - '0'), INT32_MAX); }

    void addFlag(char flag)
    {
        if (!std::memchr(_text + 1, flag, static_cast<size_t>(_flagCount)))
            _text[1 + _flagCount++] = flag;
    }

    // "%", at most six distinct flags, two numbers of at most ten digits, ".", "hh" or "ll",
    // the conversion and the terminator.
    char _text[40] = { '%' };
    int32_t _flagCount = 0;
    int64_t _width = 0;
    int64_t _precision = 0;
    bool _hasWidth = false;
    bool _hasPrecision = false;
    bool _inPrecision = false;
    int32_t _longCount = 0;
    int32_t _shortCount = 0;
};

} // namespace

void QFString::appendFormatWithArguments(QFString* format, std::span<const QFFormatArgument> arguments)
{
    if (!format)
        return;
    if (format == this) {
        QFScopedRelease<QFString> copy(QFNew<QFString>());
        copy->appendString(this);
        appendFormatWithArguments(copy.get(), arguments);
        return;
    }
    FormatText text(format);
    Arguments args(arguments);
    QFCLocaleScope locale; // numbers print the same whatever locale the host set
    int32_t length = text.length();
    int32_t position = 0;
    while (position < length) {
        int32_t percent = position;
        while (percent < length && text.at(percent) != '%')
            percent++;
        text.appendRun(this, position, percent - position);
        if (percent == length)
            return;

        Directive directive;
        int32_t i = percent + 1;
        for (;; i++) {
            if (i >= length) {
                // A format that ends inside a directive: reported, never read past its end.
                QFFatalError("Error while parsing %s.", format->getCString());
                return;
            }
            char16_t c = text.at(i);
            if (c == '%') {
                appendCString("%");
                break;
            }
            if (c == '@') {
                const QFFormatArgument& a = args.next();
                if (a.kind == QFFormatArgument::Kind::object && a.object) {
                    if (a.object->getClassDescription() == getClassDescription())
                        appendString(static_cast<QFString*>(a.object));
                    else
                        appendString(a.object->getObjectDescription());
                }
                break;
            }
            if (isIn(kCharacterSet, c)) {
                appendConversion(this, directive.finish("", 'c'), static_cast<int>(static_cast<unsigned char>(asInteger(args.next()))));
                break;
            }
            if (isIn(kIntegerSet, c)) {
                char conversion = static_cast<char>(c);
                if (directive.isLongLong())
                    appendConversion(this, directive.finish("ll", conversion), static_cast<long long>(asInteger(args.next())));
                else if (conversion == 'd' || conversion == 'i')
                    appendConversion(this, directive.finish(directive.shortModifier(), conversion), static_cast<int32_t>(asInteger(args.next())));
                else
                    appendConversion(this, directive.finish(directive.shortModifier(), conversion), static_cast<uint32_t>(asInteger(args.next())));
                break;
            }
            if (isIn(kFloatingSet, c)) {
                appendConversion(this, directive.finish("", static_cast<char>(c)), asFloating(args.next()));
                break;
            }
            if (c == 's') {
                const QFFormatArgument& a = args.next();
                const char* s = a.kind == QFFormatArgument::Kind::cString && a.cString ? a.cString : "(null)";
                appendConversion(this, directive.finish("", 's'), s);
                break;
            }
            if (c == 'p') {
                const QFFormatArgument& a = args.next();
                appendConversion(this, directive.finish("", 'p'), a.kind == QFFormatArgument::Kind::integer ? nullptr : a.pointer);
                break;
            }
            directive.add(c, args);
        }
        position = i + 1;
    }
}

void QFString::appendFormatCArguments(const char* format, std::span<const QFFormatArgument> arguments)
{
    QFAssertOr(format != 0, return);
    if (!_isMutable) {
        QFLog("Cannot modify an immutable string %s", getCString());
        return;
    }
    // The format is read in place: a string that borrows the C text instead of copying it.
    QFScopedRelease<QFString> formatString(QFNew<QFString>());
    formatString->_adoptStaticCString(format);
    appendFormatWithArguments(formatString.get(), arguments);
}

QFString* QFString::createWithFormatArguments(const char* format, std::span<const QFFormatArgument> arguments)
{
    // In the pool first, so a description that raises midway leaves nothing behind.
    QFString* string = QFAutorelease(QFNew<QFString>());
    string->appendFormatCArguments(format ? format : "", arguments);
    string->makeImmutable();
    return string;
}

QFString* QFString::createWithFormatStringArguments(QFString* format, std::span<const QFFormatArgument> arguments)
{
    QFString* string = QFAutorelease(QFNew<QFString>());
    string->appendFormatWithArguments(format, arguments);
    string->makeImmutable();
    return string;
}

QFString* QFString::createWithCFormat(const char* format, ...)
{
    QFCLocaleScope locale;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    if (!format || std::vsnprintf(text, sizeof text, format, arguments) < 0)
        text[0] = 0;
    va_end(arguments);
    QFString* string = QFNew<QFString>();
    string->setCString(text);
    string->makeImmutable();
    return string;
}
