#include "QFFoundation/Strings/QFTextEncoding.h"

#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;
constexpr uint8_t kSubstituteByte = 0x1A;

constexpr bool isPrintableASCII(uint32_t value)
{
    return value >= 0x20 && value <= 0x7E;
}

// ---------------------------------------------------------------------------------------
// The 8-bit tables. Every table maps the control bytes 0x01-0x1F to themselves; the rest
// is written as the bytes 0x80-0xFF, 0 where the encoding has no character.

using UpperHalf = std::array<char16_t, 128>;

struct TableLayout {
    bool mapsDelete; // 0x7F to U+007F
    UpperHalf upperHalf;
};

constexpr UpperHalf kMacOSRomanUpperHalf {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // D8: euro, not U+00A4
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // F0: the Apple logo
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // F8
};

// 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined in Windows-1252.
constexpr UpperHalf makeWindowsLatin1UpperHalf()
{
    constexpr char16_t k80To9F[32] {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98
    };
    UpperHalf half {};
    for (std::size_t i = 0; i < half.size(); ++i) {
        half[i] = i < 32 ? k80To9F[i] : char16_t(0x80 + i);
    }
    return half;
}

constexpr UpperHalf makeISOLatin1UpperHalf()
{
    UpperHalf half {};
    for (std::size_t i = 0; i < half.size(); ++i) {
        half[i] = char16_t(0x80 + i);
    }
    return half;
}

// The NeXTSTEP character set; its last two bytes have no character but still an entry.
constexpr UpperHalf kNextStepUpperHalf {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, // 80
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // 88
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9, // 90
    0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00B5, 0x00D7, 0x00F7, // 98
    0x00A9, 0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192, 0x00A7, // A0
    0x00A4, 0x2019, 0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02, // A8
    0x00AE, 0x2013, 0x2020, 0x2021, 0x00B7, 0x00A6, 0x00B6, 0x2022, // B0
    0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x00AC, 0x00BF, // B8
    0x00B9, 0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, // C0
    0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD, 0x02DB, 0x02C7, // C8
    0x2014, 0x00B1, 0x00BC, 0x00BD, 0x00BE, 0x00E0, 0x00E1, 0x00E2, // D0
    0x00E3, 0x00E4, 0x00E5, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, // D8
    0x00EC, 0x00C6, 0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1, // E0
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00F2, 0x00F3, 0x00F4, 0x00F5, // E8
    0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB, 0x0131, 0x00FC, 0x00FD, // F0
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF, 0xFFFD, 0xFFFD, // F8
};

constexpr TableLayout kMacOSRomanLayout { false, kMacOSRomanUpperHalf };
constexpr TableLayout kWindowsLatin1Layout { true, makeWindowsLatin1UpperHalf() };
constexpr TableLayout kISOLatin1Layout { true, makeISOLatin1UpperHalf() };
constexpr TableLayout kNextStepLayout { false, kNextStepUpperHalf };
constexpr TableLayout kASCIILayout { false, {} };

constexpr std::size_t countEntries(const TableLayout& layout)
{
    const auto upper = std::count_if(layout.upperHalf.begin(), layout.upperHalf.end(),
                                     [](char16_t unit) { return unit != 0; });
    return 0x1F + (layout.mapsDelete ? 1 : 0) + std::size_t(upper);
}

template <const TableLayout& layout>
constexpr auto makeTable()
{
    std::array<QFStringEncodingTableEntry, countEntries(layout) + 1> table {}; // last: the end
    std::size_t n = 0;
    for (uint8_t byte = 0x01; byte <= 0x1F; ++byte) {
        table[n++] = { byte, 0, byte };
    }
    if (layout.mapsDelete) {
        table[n++] = { 0x7F, 0, 0x7F };
    }
    for (std::size_t i = 0; i < layout.upperHalf.size(); ++i) {
        if (layout.upperHalf[i] != 0) {
            table[n++] = { uint8_t(0x80 + i), 0, layout.upperHalf[i] };
        }
    }
    return table;
}

constexpr auto kMacOSRomanTable = makeTable<kMacOSRomanLayout>();
constexpr auto kWindowsLatin1Table = makeTable<kWindowsLatin1Layout>();
constexpr auto kISOLatin1Table = makeTable<kISOLatin1Layout>();
constexpr auto kNextStepTable = makeTable<kNextStepLayout>();
constexpr auto kASCIITable = makeTable<kASCIILayout>();
// Encodings without a table convert only printable ASCII.
constexpr std::array<QFStringEncodingTableEntry, 1> kEmptyTable {};

// ---------------------------------------------------------------------------------------
// Look-ups built from the tables at compile time, so a conversion costs one index per unit
// in place of a table scan. Where a table lists a value twice (NeXTSTEP's U+FFFD), the
// first entry wins, as it would in a scan.

struct ByteToUnit {
    std::array<char16_t, 256> units;
};

constexpr ByteToUnit makeByteToUnit(const QFStringEncodingTableEntry* table)
{
    ByteToUnit map {};
    std::array<bool, 256> listed {};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        map.units[byte] = isPrintableASCII(byte) ? char16_t(byte) : kReplacementCharacter;
    }
    for (const auto* entry = table; entry->byte != 0; ++entry) {
        if (!isPrintableASCII(entry->byte) && !listed[entry->byte]) {
            map.units[entry->byte] = entry->character;
            listed[entry->byte] = true;
        }
    }
    return map;
}

// UTF-16 units to bytes in pages of 256 units, one per high byte that the table uses;
// page 0 holds no entries and stands for every other high byte.
constexpr std::size_t countPages(const QFStringEncodingTableEntry* table)
{
    std::array<bool, 256> used {};
    used[0] = true; // printable ASCII
    for (const auto* entry = table; entry->byte != 0; ++entry) {
        used[entry->character >> 8] = true;
    }
    return 1 + std::size_t(std::count(used.begin(), used.end(), true));
}

template <std::size_t pageCount>
struct UnitToByte {
    std::array<uint8_t, 256> pageOfHighByte;
    std::array<std::array<uint8_t, 256>, pageCount> pages;
};

template <std::size_t pageCount>
constexpr UnitToByte<pageCount> makeUnitToByte(const QFStringEncodingTableEntry* table)
{
    UnitToByte<pageCount> map {};
    for (auto& page : map.pages) {
        page.fill(kSubstituteByte);
    }
    std::size_t nextPage = 1;
    auto pageFor = [&](char16_t unit) -> std::array<uint8_t, 256>& {
        auto& index = map.pageOfHighByte[unit >> 8];
        if (index == 0) {
            index = uint8_t(nextPage++);
        }
        return map.pages[index];
    };
    std::array<bool, 256> listedLowBytes[pageCount] {};
    for (uint32_t unit = 0x20; unit <= 0x7E; ++unit) {
        pageFor(char16_t(unit))[unit] = uint8_t(unit);
    }
    for (const auto* entry = table; entry->byte != 0; ++entry) {
        const char16_t unit = entry->character;
        if (isPrintableASCII(unit)) {
            continue;
        }
        auto& page = pageFor(unit);
        auto& listed = listedLowBytes[map.pageOfHighByte[unit >> 8]][unit & 0xFF];
        if (!listed) {
            page[unit & 0xFF] = entry->byte;
            listed = true;
        }
    }
    return map;
}

struct EncodingLookup {
    const QFStringEncodingTableEntry* table;
    const std::array<char16_t, 256>& units;
    const std::array<uint8_t, 256>& pageOfHighByte;
    const std::array<uint8_t, 256>* pages;

    char16_t unitForByte(uint8_t byte) const { return units[byte]; }
    uint8_t byteForUnit(char16_t unit) const { return pages[pageOfHighByte[unit >> 8]][unit & 0xFF]; }
};

template <const auto& table>
struct TableMaps {
    static constexpr ByteToUnit toUnits = makeByteToUnit(table.data());
    static constexpr auto toBytes = makeUnitToByte<countPages(table.data())>(table.data());
    static constexpr EncodingLookup lookup(const QFStringEncodingTableEntry* publicTable)
    {
        return { publicTable, toUnits.units, toBytes.pageOfHighByte, toBytes.pages.data() };
    }
};

// Indexed by encoding number.
constexpr EncodingLookup kTableLookups[] {
    TableMaps<kMacOSRomanTable>::lookup(kMacOSRomanTable.data()),
    TableMaps<kWindowsLatin1Table>::lookup(kWindowsLatin1Table.data()),
    TableMaps<kISOLatin1Table>::lookup(kISOLatin1Table.data()),
    TableMaps<kNextStepTable>::lookup(kNextStepTable.data()),
    TableMaps<kASCIITable>::lookup(kASCIITable.data()),
};
constexpr EncodingLookup kNoTableLookup = TableMaps<kEmptyTable>::lookup(nullptr);

const EncodingLookup& lookupFor(QFStringEncoding encoding)
{
    const bool hasTable = encoding >= 0 && encoding < QFStringEncoding(std::size(kTableLookups));
    return hasTable ? kTableLookups[encoding] : kNoTableLookup;
}

int32_t readWithTable(const EncodingLookup& lookup, const uint8_t* bytes, char16_t* characters,
                      int32_t byteCount)
{
    int32_t count = 0;
    for (; count < byteCount; ++count) {
        characters[count] = lookup.unitForByte(bytes[count]);
    }
    characters[count] = 0;
    return count;
}

int32_t writeWithTable(const EncodingLookup& lookup, const char16_t* characters, uint8_t* bytes,
                       int32_t characterCount)
{
    int32_t count = 0;
    for (; count < characterCount; ++count) {
        bytes[count] = lookup.byteForUnit(characters[count]);
    }
    bytes[count] = 0;
    return count;
}

// ---------------------------------------------------------------------------------------
// UTF-8

// Trailing bytes announced by a lead byte. Leads of five and six bytes are counted so that
// their sequences are consumed whole and then rejected.
constexpr std::array<uint8_t, 256> makeTrailingBytes()
{
    std::array<uint8_t, 256> trailing {};
    for (uint32_t byte = 0xC0; byte < 256; ++byte) {
        trailing[byte] = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : byte < 0xF8 ? 3 : byte < 0xFC ? 4 : 5;
    }
    return trailing;
}
constexpr std::array<uint8_t, 256> kTrailingBytes = makeTrailingBytes();

// What accumulating six bits per byte adds from the lead and continuation marks, by
// trailing-byte count; only sequences of up to four bytes are ever accumulated.
constexpr uint32_t kMarkOffsets[4] { 0x00000000, 0x00003080, 0x000E2080, 0x03C82080 };

// First-byte marks by sequence length.
constexpr uint8_t kFirstByteMarks[5] { 0x00, 0x00, 0xC0, 0xE0, 0xF0 };

constexpr bool isContinuation(uint8_t byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

bool isWellFormedUTF8(const uint8_t* bytes, int32_t length)
{
    if (length < 1 || length > 4) {
        return false;
    }
    if (length >= 4 && !isContinuation(bytes[3])) {
        return false;
    }
    if (length >= 3 && !isContinuation(bytes[2])) {
        return false;
    }
    if (length >= 2) {
        const uint8_t second = bytes[1];
        switch (bytes[0]) {
        case 0xE0: // shorter forms of U+0000-U+07FF
            if (second < 0xA0 || second > 0xBF) return false;
            break;
        case 0xF0: // shorter forms of U+0000-U+FFFF
            if (second < 0x90 || second > 0xBF) return false;
            break;
        case 0xF4: // beyond U+10FFFF; an ASCII byte here would be swallowed, so it fails too
            if (second < 0x80 || second > 0x8F) return false;
            break;
        default:
            if (!isContinuation(second)) return false;
        }
    }
    // Continuation bytes cannot lead; C0 and C1 only start shorter forms of ASCII.
    return !(bytes[0] >= 0x80 && bytes[0] <= 0xC1) && bytes[0] < 0xF5;
}

// All or nothing: text that is not UTF-8 must not half-convert.
int32_t readUTF8(const uint8_t* bytes, char16_t* characters, int32_t byteCount)
{
    int32_t read = 0;
    int32_t count = 0;
    while (read < byteCount) {
        const int32_t trailing = kTrailingBytes[bytes[read]];
        if (trailing >= byteCount - read || !isWellFormedUTF8(bytes + read, trailing + 1)) {
            characters[count] = 0;
            return 0;
        }
        uint32_t codePoint = 0;
        for (int32_t i = 0; i <= trailing; ++i) {
            codePoint = (codePoint << 6) + bytes[read + i];
        }
        codePoint -= kMarkOffsets[trailing];
        read += trailing + 1;

        // A well-formed sequence holds at most U+10FFFF, and a sequence of n bytes gives at
        // most n units, so the room of one unit per byte always suffices. Encoded surrogates
        // pass through as units.
        if (codePoint <= 0xFFFF) {
            characters[count++] = char16_t(codePoint);
        } else {
            codePoint -= 0x10000;
            characters[count++] = char16_t(0xD800 + (codePoint >> 10));
            characters[count++] = char16_t(0xDC00 + (codePoint & 0x3FF));
        }
    }
    characters[count] = 0;
    return count;
}

constexpr bool isHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool isLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// At most three bytes per unit, four per surrogate pair: always within the stated room.
int32_t writeUTF8(const char16_t* characters, uint8_t* bytes, int32_t characterCount)
{
    int32_t count = 0;
    for (int32_t i = 0; i < characterCount; ++i) {
        uint32_t codePoint = characters[i];
        if (isHighSurrogate(codePoint) && i + 1 < characterCount && isLowSurrogate(characters[i + 1])) {
            codePoint = ((codePoint - 0xD800) << 10) + (characters[i + 1] - 0xDC00) + 0x10000;
            ++i;
        }
        const int32_t length = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        for (int32_t k = length - 1; k > 0; --k) {
            bytes[count + k] = uint8_t(0x80 | (codePoint & 0x3F));
            codePoint >>= 6;
        }
        bytes[count] = uint8_t(kFirstByteMarks[length] | codePoint);
        count += length;
    }
    bytes[count] = 0;
    return count;
}

// ---------------------------------------------------------------------------------------
// URL text

constexpr int32_t hexDigitValue(uint8_t byte)
{
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

constexpr bool isASCIIAlphanumeric(uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// "+" is not read as a blank: it stays "+".
int32_t readURL(const uint8_t* bytes, char16_t* characters, int32_t byteCount)
{
    const auto& lookup = lookupFor(QFStringEncodingWindowsLatin1);
    int32_t count = 0;
    for (int32_t i = 0; i < byteCount; ++i) {
        uint8_t byte = bytes[i];
        if (byte == '%') {
            const int32_t byteLength = byteCount - i - 1; // after the "%"
            QFAssert(byteLength > 1);
            const int32_t high = byteLength > 1 ? hexDigitValue(bytes[i + 1]) : -1;
            const int32_t low = high >= 0 ? hexDigitValue(bytes[i + 2]) : -1;
            if (low >= 0) { // else the "%" stands for itself
                byte = uint8_t(high * 16 + low);
                i += 2;
            }
        }
        characters[count++] = lookup.unitForByte(byte);
    }
    characters[count] = 0;
    return count;
}

// Percent-encodes the ISO 8859-1 form of the units; characters outside it write as %1A.
int32_t writeURL(const char16_t* characters, char* bytes, int32_t characterCount)
{
    std::vector<uint8_t> latin1(std::size_t(std::max(characterCount, 0)) + 1);
    writeWithTable(lookupFor(QFStringEncodingISOLatin1), characters, latin1.data(), characterCount);
    return QFURLEncodeString(reinterpret_cast<const char*>(latin1.data()), bytes, characterCount);
}

} // namespace

const QFStringEncodingTableEntry* QFGetStringEncodingTable(QFStringEncoding encoding)
{
    return lookupFor(encoding).table;
}

QFStringEncoding QFGetSystemStringEncoding()
{
    return QFStringEncodingWindowsLatin1;
}

int32_t QFConvertBytesToCharacters(const char* bytes, char16_t* characters,
                                   QFStringEncoding sourceEncoding, int32_t byteCount)
{
    const auto* source = reinterpret_cast<const uint8_t*>(bytes);
    switch (sourceEncoding) {
    case QFStringEncodingUTF8:
        return readUTF8(source, characters, byteCount);
    case QFStringEncodingURL:
        return readURL(source, characters, byteCount);
    case QFStringEncodingUndefined:
        QFAssert(sourceEncoding != QFStringEncodingUndefined);
        break;
    default:
        break;
    }
    return readWithTable(lookupFor(sourceEncoding), source, characters, byteCount);
}

int32_t QFConvertCharactersToBytes(const char16_t* characters, char* bytes,
                                   QFStringEncoding destEncoding, int32_t characterCount)
{
    auto* destination = reinterpret_cast<uint8_t*>(bytes);
    switch (destEncoding) {
    case QFStringEncodingUTF8:
        return writeUTF8(characters, destination, characterCount);
    case QFStringEncodingURL:
        return writeURL(characters, bytes, characterCount);
    case QFStringEncodingUndefined:
        QFAssert(destEncoding != QFStringEncodingUndefined);
        break;
    default:
        break;
    }
    return writeWithTable(lookupFor(destEncoding), characters, destination, characterCount);
}

bool QFDetectStringEncoding(const char* dataSource, int32_t byteCount, QFStringEncoding& encoding,
                            bool& swapped)
{
    if (byteCount < 2 || byteCount % 2 != 0) {
        return false;
    }
    QFAssertOr(dataSource, return false);
    const auto* bytes = reinterpret_cast<const uint8_t*>(dataSource);
    const uint32_t mark = bytes[0] | (uint32_t(bytes[1]) << 8); // read little-endian
    if (mark != 0xFEFF && mark != 0xFFFE) {
        return false;
    }
    encoding = QFStringEncodingUnicode;
    swapped = mark == 0xFFFE;
    return true;
}

bool QFIsValidUTF8Sequence(int32_t length, const char* bytes)
{
    return isWellFormedUTF8(reinterpret_cast<const uint8_t*>(bytes), length);
}

int32_t QFURLEncodeString(const char* text, char* bytes, int32_t count)
{
    // Three output bytes per input byte at most, so the room asked of the caller always holds
    // the whole text: no text is ever cut short or refused.
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    int64_t length = 0;
    for (int32_t i = 0; i < count && text[i] != 0; ++i) {
        const uint8_t byte = uint8_t(text[i]);
        if (isASCIIAlphanumeric(byte)) {
            bytes[length++] = char(byte);
        } else if (byte == ' ') {
            bytes[length++] = '+';
        } else {
            bytes[length++] = '%';
            bytes[length++] = kHexDigits[byte >> 4];
            bytes[length++] = kHexDigits[byte & 0x0F];
        }
    }
    bytes[length] = 0;
    return int32_t(length);
}
