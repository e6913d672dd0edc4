/*
 * Writes a string into a coder and reads it back, keeping its text, its form (8-bit or UTF-16) and
 * whether it may change. encodeWithCoder records the class version, then an encoding tag, then the
 * text as one byte block, then the mutability flag; initWithCoder reads the same items in the same
 * order. Archives older than version 2 hold no tag and are read as 8-bit text.
 */
#include "QFFoundation/Strings/QFString.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFTextEncoding.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Archives of version 2 and later carry the encoding tag that initWithCoder reads before the text.
constexpr int32_t kVersion = 3;
constexpr int32_t kEightBit = 1; // QFStringEncodingWindowsLatin1
constexpr int32_t kUnits = 5;    // QFStringEncodingUnicode

struct FreeBlock {
    void operator()(void* block) const { QFFreeMemory(block); }
};
using Block = std::unique_ptr<char, FreeBlock>;

} // namespace

void QFString::encodeWithCoder(QFCoder* coder)
{
    coder->setVersionForClassname(QFSTR("QFString"), kVersion);
    const int32_t length = getLength();
    if (hasUnicodeBuffer()) {
        // Little-endian units behind their byte-order mark, the terminating unit included.
        static constexpr unsigned char kMark[] = { 0xFF, 0xFE };
        // Two bytes per unit plus two zeros for the terminating unit: a length of 3 gives 8 bytes,
        // the last two left 0 by the initializer.
        std::vector<unsigned char> bytes(static_cast<size_t>(length) * 2 + 2, 0);
        const char16_t* units = getCharacters();
        for (int32_t i = 0; i < length; i++) {
            // The low byte comes first, so the unit 0x0041 is written as 0x41, 0x00.
            bytes[size_t(i) * 2] = static_cast<unsigned char>(units[i]);
            bytes[size_t(i) * 2 + 1] = static_cast<unsigned char>(units[i] >> 8);
        }
        coder->encodeInt(kUnits);
        coder->encodeBytes(kMark, sizeof kMark);
        coder->encodeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    } else {
        coder->encodeInt(kEightBit);
        // length + 1 takes the C string's terminator into the block.
        coder->encodeBytes(getCString(), length + 1);
    }
    // Written last; initWithCoder reads it only after the text decodes without error.
    coder->encodeBool(_isMutable);
}

void QFString::initWithCoder(QFCoder* coder)
{
    const int32_t version = coder->getVersionForClassname(QFSTR("QFString"));
    // Anything other than the two tags written here goes through QFConvertBytesToCharacters below.
    const int32_t encoding = version >= 2 ? coder->decodeInt() : kEightBit;
    // Decoding may run again on a string that holds text; the decoded text replaces it.
    _isMutable = true;
    if (encoding == kUnits) {
        unsigned char mark[2] = {};
        coder->decodeBytes(mark, sizeof mark);
        int32_t length = 0;
        // The block is freed with QFFreeMemory on every return path, the early ones included.
        Block bytes(static_cast<char*>(coder->decodeBytesWithReturnedLength(&length)));
        if (!bytes)
            return;
        // A block needs an even length of at least 2 to hold the terminating unit: 7 bytes is
        // refused.
        if (length < 2 || length % 2 != 0) {
            coder->recordFailure("A string of %d bytes cannot hold UTF-16 units.", length);
            return;
        }
        // The mark tells the order of the units; the terminating unit is left out.
        const bool bigEndian = mark[0] == 0xFE && mark[1] == 0xFF;
        const auto* raw = reinterpret_cast<const unsigned char*>(bytes.get());
        // The last unit is the terminator: 8 bytes give 3 units.
        const int32_t count = length / 2 - 1;
        std::vector<char16_t> units(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; i++) {
            const unsigned char first = raw[size_t(i) * 2];
            const unsigned char second = raw[size_t(i) * 2 + 1];
            // In little-endian order the bytes 0x41, 0x00 give the unit 0x0041.
            units[size_t(i)] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
        }
        setCharacters(units.data(), count);
    } else {
        int32_t length = 0;
        Block bytes(static_cast<char*>(coder->decodeBytesWithReturnedLength(&length)));
        if (!bytes)
            return;
        if (encoding == kEightBit) {
            // The text ends at its terminator, or at the block's end when it lacks one.
            setCStringWithLength(bytes.get(), static_cast<int32_t>(strnlen(bytes.get(), size_t(length))));
        } else {
            // A trailing 0 byte is left out of the conversion. The vector has one spare unit, and
            // the length that is set is the count the conversion reports.
            const int32_t count = length > 0 && bytes.get()[length - 1] == 0 ? length - 1 : length;
            std::vector<char16_t> units(static_cast<size_t>(count) + 1);
            const int32_t converted = QFConvertBytesToCharacters(bytes.get(), units.data(), encoding, count);
            setCharacters(units.data(), converted);
        }
    }
    // On the early returns above, the flag is never read and the string stays mutable.
    if (!coder->decodeBool())
        makeImmutable();
}
