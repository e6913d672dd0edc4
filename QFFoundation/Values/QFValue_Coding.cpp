/*
 * Archives and restores QFValue and QFNumber through a QFCoder. A QFValue writes its type letter,
 * then its bytes, reordered so the archive has one byte layout on either host byte order. On
 * decoding it reads the letter, checks the size and reads into a zeroed buffer, and it replaces
 * its stored value only when the coder reports no error. A QFNumber records a class version, then
 * writes its type letter and a typed coder value; decoding reads that version to handle older
 * layouts.
 */
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Strings/QFString.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

// Decoding reads an 'l' payload only from version 3 onward, and treats versions up to 1 as raw
// little-endian bytes.
constexpr int32_t kNumberVersion = 3;

// The bytes of the value types an archive may hold; pointers never go into a file.
int32_t archivedSize(char type)
{
    // A result of -1 marks a letter that cannot be archived. The largest size, 16 for 'R', fixes
    // the size of the buffers below.
    switch (type) {
    case 0:
    case 'v':
        return 0;
    case 'b':
    case 'c':
        return 1;
    case 's':
        return 2;
    case 'i':
    case 'f':
        return 4;
    case 'd':
    case 'C':
    case 'P':
    case 'S':
        return 8;
    case 'R':
        return 16;
    default:
        return -1;
    }
}

// Values up to 4 bytes go as they lie in a little-endian value word; larger ones as big-endian
// 32-bit elements. The same reordering turns either form back.
void reorder(unsigned char* bytes, int32_t size)
{
    // Each branch is its own inverse, so encoding and decoding can share it. For 'd' on a
    // little-endian host, bytes 0..3 and 4..7 are each reversed. For 's' on a big-endian host, the
    // two bytes swap. The sizes above 4 are 8 and 16, so the loop always covers whole words.
    if (size > 4) {
        if constexpr (std::endian::native == std::endian::little) {
            for (int32_t i = 0; i + 4 <= size; i += 4) {
                std::swap(bytes[i], bytes[i + 3]);
                std::swap(bytes[i + 1], bytes[i + 2]);
            }
        }
    } else if constexpr (std::endian::native == std::endian::big) {
        for (int32_t i = 0, j = size - 1; i < j; i++, j--)
            std::swap(bytes[i], bytes[j]);
    }
}

} // namespace

void QFValue::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    const int32_t size = archivedSize(_type);
    // The size is checked before the copy, so the 16-byte buffer cannot be overrun; a refused type
    // writes not even its letter.
    if (size < 0) {
        coder->recordFailure("A value of type %c cannot be archived.", _type);
        return;
    }
    unsigned char bytes[16];
    std::memcpy(bytes, _bytes, static_cast<size_t>(size));
    reorder(bytes, size);
    coder->encodeChar(_type);
    coder->encodeBytes(bytes, size);
}

void QFValue::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const char type = coder->decodeChar();
    const int32_t size = archivedSize(type);
    if (size < 0) {
        coder->recordFailure("A value of type %c cannot be decoded.", type);
        return;
    }
    // The buffer is zeroed, and the object keeps its old contents if decodeBytes sets an error.
    unsigned char bytes[16] = {};
    coder->decodeBytes(bytes, size);
    if (coder->getError())
        return;
    reorder(bytes, size);
    _clear();
    std::memcpy(_bytes, bytes, static_cast<size_t>(size));
    _type = type;
}

void QFNumber::encodeWithCoder(QFCoder* coder)
{
    // The version is set on every encode, and initWithCoder compares against it.
    coder->setVersionForClassname(QFSTR("QFNumber"), kNumberVersion);
    const char type = getType();
    coder->encodeChar(type);
    switch (type) {
    case 'f':
        coder->encodeFloat(getFloatValue());
        break;
    case 'd':
        coder->encodeDouble(getDoubleValue());
        break;
    case 'l':
        coder->encodeInt64(getSInt64Value());
        break;
    case 'i':
        coder->encodeInt(getIntValue());
        break;
    case 'b':
        coder->encodeBool(getBoolValue());
        break;
    default:
        coder->recordFailure("A number of type %c cannot be archived.", type);
        break;
    }
}

void QFNumber::initWithCoder(QFCoder* coder)
{
    const int32_t version = coder->getVersionForClassname(QFSTR("QFNumber"));
    const char type = coder->decodeChar();
    if (coder->getError())
        return;
    if (version <= 1 && (type == 'f' || type == 'd' || type == 'l')) {
        // The first version kept these as the bytes of a little-endian machine.
        unsigned char bytes[8] = {};
        const int32_t size = type == 'f' ? 4 : 8;
        coder->decodeBytes(bytes, size);
        uint64_t bits = 0;
        // The bytes are assembled least significant first. For example, 'f' bytes 00 00 80 3F give
        // bits 0x3F800000, which is 1.0f.
        for (int32_t i = size - 1; i >= 0; i--)
            bits = (bits << 8) | bytes[i];
        if (type == 'f')
            initWithFloat(std::bit_cast<float>(static_cast<uint32_t>(bits)));
        else if (type == 'd')
            initWithDouble(std::bit_cast<double>(bits));
        else
            initWithSInt64(static_cast<int64_t>(bits));
        // Returning here keeps the typed reads below from consuming further data.
        return;
    }
    switch (type) {
    case 'f':
        initWithFloat(coder->decodeFloat());
        break;
    case 'd':
        initWithDouble(coder->decodeDouble());
        break;
    case 'l':
        // Before version 3 nothing followed the type, so those numbers read as 0.
        initWithSInt64(version >= 3 ? coder->decodeInt64() : 0);
        break;
    case 'i':
        initWithInt(coder->decodeInt());
        break;
    case 'b':
        initWithBool(coder->decodeBool());
        break;
    default:
        coder->recordFailure("A number of type %c cannot be decoded.", type);
        break;
    }
}
