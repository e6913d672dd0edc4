#pragma once

#include <cstdint>

// Conversions between bytes in a named encoding and UTF-16 code units, the UTF-16
// byte-order mark test and URL encoding. Strings keep their 8-bit text in the system
// encoding (Windows-1252), so every string passes through here; the 8-bit look-ups cost
// one array index per unit.
//
// Plain functions over constant data: safe on any thread, the audio thread included,
// except for URL output, which takes scratch memory, and the raises below.
// Raises "QFAssertionException" for the undefined encoding, a null data pointer given to
// QFDetectStringEncoding and a "%" without two bytes after it in URL text; where the
// assertion returns (no handler frame), the conversion goes on without a table, or keeps
// the "%" as it is.
//
//     char16_t units[5];
//     int32_t count = QFConvertBytesToCharacters("caf\xE9", units, QFStringEncodingWindowsLatin1, 4);
//     // count == 4, units == u"café"

/** Encoding numbers. They are stored in archives and files: never renumber. */
using QFStringEncoding = int32_t;

inline constexpr QFStringEncoding QFStringEncodingMacOSRoman = 0;
inline constexpr QFStringEncoding QFStringEncodingWindowsLatin1 = 1;
inline constexpr QFStringEncoding QFStringEncodingISOLatin1 = 2;
inline constexpr QFStringEncoding QFStringEncodingNextStep = 3;
inline constexpr QFStringEncoding QFStringEncodingASCII = 4;
/** No table: callers move UTF-16 units themselves; the conversions treat it as unknown. */
inline constexpr QFStringEncoding QFStringEncodingUnicode = 5;
inline constexpr QFStringEncoding QFStringEncodingUTF8 = 1000;
/** Percent-encoded 8-bit text: Windows-1252 when read, ISO 8859-1 when written. */
inline constexpr QFStringEncoding QFStringEncodingURL = 1001;
/** No encoding given: readers of data take a UTF-16 byte-order mark, else UTF-8. */
inline constexpr QFStringEncoding QFStringEncodingUndefined = 9999;

/** One (byte, UTF-16 unit) pair of an 8-bit table; a table ends with an entry whose byte
 *  is 0, so byte 0 never has an entry. Bytes 0x20-0x7E are never listed: they map to the
 *  same code point in every encoding. */
struct QFStringEncodingTableEntry {
    uint8_t byte;
    uint8_t reserved; // always 0
    char16_t character;
};
static_assert(sizeof(QFStringEncodingTableEntry) == 4);

/** The table of encodings 0 to 4; null for every other number. */
const QFStringEncodingTableEntry* QFGetStringEncodingTable(QFStringEncoding encoding);

/** Windows-1252: the encoding of a string's 8-bit text. */
QFStringEncoding QFGetSystemStringEncoding();

/** Writes the units and a 0 unit after them; `characters` needs room for byteCount + 1
 *  units. Answers the unit count. Bytes without a mapping read as U+FFFD. Ill-formed UTF-8
 *  anywhere answers 0, with the terminator written where the conversion stopped. */
int32_t QFConvertBytesToCharacters(const char* bytes, char16_t* characters,
                                   QFStringEncoding sourceEncoding, int32_t byteCount);

/** Writes the bytes and a 0 byte after them; `bytes` needs room for 4 × characterCount + 1
 *  bytes (3 × characterCount + 1 for URL). Answers the byte count. Units without a mapping
 *  write 0x1A. */
int32_t QFConvertCharactersToBytes(const char16_t* characters, char* bytes,
                                   QFStringEncoding destEncoding, int32_t characterCount);

/** True for data that starts with a UTF-16 byte-order mark: sets encoding to
 *  QFStringEncodingUnicode and swapped to whether the units are big-endian (bytes FE FF).
 *  Otherwise, and for fewer than 2 or an odd number of bytes, false with both untouched.
 *  A UTF-8 mark is not looked for. */
bool QFDetectStringEncoding(const char* dataSource, int32_t byteCount, QFStringEncoding& encoding,
                            bool& swapped);

/** Whether the first `length` bytes form one well-formed UTF-8 sequence of 1 to 4 bytes.
 *  Lenient: encoded surrogates (ED A0-BF xx) are accepted. Reads exactly `length` bytes. */
bool QFIsValidUTF8Sequence(int32_t length, const char* bytes);

/** Percent-encodes the zero-terminated text, at most `count` bytes of it: ASCII letters and
 *  digits stay, a blank becomes "+", every other byte "%XX" (upper-case hex). Answers the
 *  output length and terminates the output; it needs room for 3 × count + 1 bytes. */
int32_t QFURLEncodeString(const char* text, char* bytes, int32_t count);
