#pragma once

// The byte layout of a file archive, shared by its reader and its writers. Every number is
// big-endian, written and read byte by byte so the host's order never matters.

#include "QFFoundation/Files/QFFileArchive.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace QFFileArchiveFormat {

inline constexpr char kMagic[4] = { 'Q', 'F', 'F', 'A' };
inline constexpr int32_t kHeaderSize = 20;
inline constexpr int32_t kRecordSize = 556;
inline constexpr int32_t kCountOffset = 16;       // the count of entries in the header
inline constexpr int32_t kSizeWordOffset = 8;     // in a record
inline constexpr int32_t kNameOffset = 36;
inline constexpr size_t kNameUnits = 256;         // the name field; a name holds at most 255
inline constexpr uint64_t kFolderBit = uint64_t(1) << 63;
inline constexpr uint32_t kPackedLayout = 1;
// Positions reach the file as 32-bit values.
inline constexpr int64_t kLargestArchive = INT32_MAX;

using HeaderBytes = std::array<uint8_t, kHeaderSize>;
using RecordBytes = std::array<uint8_t, kRecordSize>;

inline uint32_t readUInt32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

inline uint64_t readUInt64(const uint8_t* bytes)
{
    return uint64_t(readUInt32(bytes)) << 32 | readUInt32(bytes + 4);
}

inline void writeUInt32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

inline void writeUInt64(uint8_t* bytes, uint64_t value)
{
    writeUInt32(bytes, uint32_t(value >> 32));
    writeUInt32(bytes + 4, uint32_t(value));
}

inline HeaderBytes encodeHeader(uint32_t headerSize, uint32_t reserved, uint32_t layout, uint32_t count)
{
    HeaderBytes bytes {};
    std::memcpy(bytes.data(), kMagic, 4);
    writeUInt32(&bytes[4], headerSize);
    writeUInt32(&bytes[8], reserved);
    writeUInt32(&bytes[12], layout);
    writeUInt32(&bytes[16], count);
    return bytes;
}

/** The record's fields; the positions of the entry are the reader's business. */
inline void decodeRecord(const RecordBytes& bytes, QFFileArchiveEntry* entry)
{
    entry->recordSize = readUInt32(&bytes[0]);
    entry->flags = readUInt32(&bytes[4]);
    entry->sizeWord = readUInt64(&bytes[8]);
    entry->slotOrOffset = readUInt64(&bytes[16]);
    entry->secondValue = readUInt32(&bytes[24]);
    entry->firstValue = readUInt32(&bytes[28]);
    entry->parent = readUInt32(&bytes[32]);
    entry->name.clear();
    for (size_t i = 0; i < kNameUnits; i++) {
        auto unit = char16_t(bytes[kNameOffset + 2 * i] << 8 | bytes[kNameOffset + 2 * i + 1]);
        if (unit == 0)
            break;
        entry->name.push_back(unit);
    }
    entry->date = int64_t(readUInt64(&bytes[548]));
}

/** Writes at most the name field's 256 units; new names are checked with isStorableName first. */
inline RecordBytes encodeRecord(const QFFileArchiveEntry& entry)
{
    RecordBytes bytes {};
    writeUInt32(&bytes[0], entry.recordSize);
    writeUInt32(&bytes[4], entry.flags);
    writeUInt64(&bytes[8], entry.sizeWord);
    writeUInt64(&bytes[16], entry.slotOrOffset);
    writeUInt32(&bytes[24], entry.secondValue);
    writeUInt32(&bytes[28], entry.firstValue);
    writeUInt32(&bytes[32], entry.parent);
    for (size_t i = 0; i < entry.name.size() && i < kNameUnits; i++) {
        bytes[kNameOffset + 2 * i] = uint8_t(entry.name[i] >> 8);
        bytes[kNameOffset + 2 * i + 1] = uint8_t(entry.name[i]);
    }
    writeUInt64(&bytes[548], uint64_t(entry.date));
    return bytes;
}

/** Names a record can carry: 1 to 255 units, none of them zero. */
inline bool isStorableName(const std::u16string& name)
{
    return !name.empty() && name.size() < kNameUnits && name.find(u'\0') == std::u16string::npos;
}

} // namespace QFFileArchiveFormat
