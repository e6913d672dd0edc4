/*
 * Sends strings to the system as UTF-8 names built from their UTF-16 units, and opens files
 * through those names. It also keeps the main window handle in one atomic and provides two text
 * helpers for date parsing. unitsOf is the common first step, turning a QFString into UTF-16 units
 * whether it stores wide characters or 8-bit text.
 */
#include "QFFoundation/Platform/QFPlatformHelpers.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

// The release store in the setter pairs with the acquire load in the getter, so a thread that sees
// the handle also sees what was written before it was set.
std::atomic<void*> gMainWindowHandle { nullptr };

// The text as UTF-16 units, read without giving an 8-bit string (a shared literal, say) a
// buffer of its own.
std::u16string unitsOf(QFString* string)
{
    int32_t length = string->getLength();
    if (string->hasUnicodeBuffer())
        return std::u16string(string->getCharacters(), static_cast<size_t>(length));
    // One unit more than the length is given to the conversion, and the resize below drops it.
    std::u16string units(static_cast<size_t>(length) + 1, u'\0');
    // The 8-bit text is read as Windows Latin-1.
    QFConvertBytesToCharacters(string->getCString(), units.data(), QFStringEncodingWindowsLatin1, length);
    units.resize(static_cast<size_t>(length));
    return units;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

bool QFIsWindowsNT()
{
    return true;
}

void* QFGetMainWindowHandle()
{
    return gMainWindowHandle.load(std::memory_order_acquire);
}

void QFSetMainWindowHandle(void* handle)
{
    gMainWindowHandle.store(handle, std::memory_order_release);
}

bool QFGetSystemName(QFString* string, std::string* name)
{
    if (!string) {
        errno = EINVAL;
        return false;
    }
    std::u16string units = unitsOf(string);
    // A C name would end at the first zero, so a text holding one cannot be named.
    if (units.find(u'\0') != std::u16string::npos) {
        errno = EINVAL;
        return false;
    }
    // Four bytes per unit is more than UTF-8 needs for any unit, plus room for a terminator; the
    // string is then cut to the count actually written.
    name->assign(4 * units.size() + 1, '\0');
    int32_t count = QFConvertCharactersToBytes(units.data(), name->data(), QFStringEncodingUTF8, static_cast<int32_t>(units.size()));
    name->resize(static_cast<size_t>(count));
    return true;
}

QFPlatformFileHandle QFOpenFile(QFString* path, int32_t mode)
{
    std::string name;
    if (!QFGetSystemName(path, &name))
        return QFPlatformInvalidFileHandle;
    return QFPlatformOpenFile(name.c_str(), mode);
}

QFString* QFStringStrippedForParsing(QFString* text, QFString* characters)
{
    QFAssertOr(text, return nullptr);
    static constexpr std::u16string_view kWhitespace = u" \t\n\r";
    std::u16string removed = characters ? unitsOf(characters) : std::u16string();
    std::u16string kept;
    for (char16_t c : unitsOf(text)) {
        if (kWhitespace.find(c) == std::u16string_view::npos && removed.find(c) == std::u16string::npos)
            kept += c;
    }

    std::u16string result;
    for (size_t i = 0; i < kept.size(); i++) {
        // A zero starts a number only when no digit comes before it, so the zero in "105" is kept.
        // Traces: "a007b" gives "a7b"; "00a" and "0.5" are unchanged, because no digit from 1 to 9
        // follows their zeros.
        bool startsNumber = kept[i] == u'0' && (i == 0 || !isDigit(kept[i - 1]));
        if (startsNumber) {
            size_t end = kept.find_first_not_of(u'0', i);
            if (end != std::u16string::npos && kept[end] >= u'1' && kept[end] <= u'9') {
                // Jumps to the last zero; the loop's increment then lands on the first nonzero
                // digit.
                i = end - 1; // the zeros lead a number: drop them
                continue;
            }
        }
        result += kept[i];
    }
    return QFString::createWithCharactersAndLength(result.data(), static_cast<int32_t>(result.size()));
}

int32_t QFScanIntField(QFScanner* scanner, QFString* delimiter, int32_t count)
{
    // INT32_MAX stands for "no field" to the caller.
    constexpr int32_t kNoField = INT32_MAX;
    if (!scanner)
        return kNoField;
    QFString* field = nullptr;
    // The delimiter is tried first; if that scan fails, the fixed lengths below are tried.
    if (delimiter && scanner->scanUpToString(delimiter, &field) && field)
        return field->getIntValue();
    // With count 4 this tries 4, 3, 2 and 1 characters, and the first field delivered is read. A
    // count of 0 or less skips the loop.
    for (int32_t n = count; n >= 1; n--) {
        if (scanner->scanCharacterCount(n, &field) && field)
            return field->getIntValue();
    }
    return kNoField;
}
