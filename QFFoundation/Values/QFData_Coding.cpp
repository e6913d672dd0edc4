/*
 * Archives a data buffer together with its element kind, storing multi-byte elements in big-endian
 * order. encodeWithCoder writes the kind, then the kSwapped marker when the kind is nonzero, then
 * the length, then the byte block. initWithCoder reads these in the same order. It checks that the
 * kind is in range and that the block's own length matches the length before it, swaps the bytes
 * back where the marker says so, and copies them into the buffer. Each swap is done in a separate
 * block, never in the object's own bytes.
 */
#include "QFFoundation/Values/QFData.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kSwapped = 1; // the elements follow in big-endian order

// Elements go into archives big-endian.
void toOrFromBigEndian(void* bytes, int32_t length, int32_t kind)
{
    // Swapping is its own inverse, so one function serves both encoding and decoding; on
    // big-endian hosts the call is compiled out.
    if constexpr (std::endian::native == std::endian::little)
        QFSwapBytesOfArray(bytes, length, kind);
}

// Deleter for the decoded block, so that every early return in initWithCoder frees it.
struct FreeBlock {
    void operator()(void* block) const { QFFreeMemory(block); }
};

} // namespace

void QFData::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    const int32_t kind = _byteSwapElementKind;
    const int32_t length = getLength();
    coder->encodeInt(kind);
    // The marker is written only for a nonzero kind, and initWithCoder reads it under the same
    // condition; the two orders must stay in step.
    if (kind != 0)
        coder->encodeInt(kSwapped);
    coder->encodeInt(length);
    lockBytes();
    if (kind == 0 || length == 0) {
        // An empty buffer is written as a null pointer with length 0.
        coder->encodeBytes(length ? bytes() : nullptr, length);
    } else {
        // Swapped in a copy: the buffer itself may be shared or immutable.
        std::vector<unsigned char> copy(static_cast<const unsigned char*>(bytes()), static_cast<const unsigned char*>(bytes()) + length);
        toOrFromBigEndian(copy.data(), length, kind);
        coder->encodeBytes(copy.data(), length);
    }
    unlockBytes();
}

void QFData::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t kind = coder->decodeInt();
    const int32_t swapped = kind != 0 ? coder->decodeInt() : 0;
    const int32_t length = coder->decodeInt();
    // A decode error stops here, before any block is read or the buffer is changed.
    if (coder->getError())
        return;
    if (kind < 0 || kind > QFSwapKindInt64) {
        coder->recordFailure("A data buffer of element kind %d.", kind);
        return;
    }
    // The block's own length is what the archive holds; the length before it must agree.
    int32_t stored = 0;
    std::unique_ptr<void, FreeBlock> block(coder->decodeBytesWithReturnedLength(&stored));
    if (!block)
        return;
    if (stored != length) {
        coder->recordFailure("A data buffer of %d bytes holds %d.", length, stored);
        return;
    }
    // A block whose marker is anything but kSwapped keeps its bytes as stored.
    if (kind != 0 && swapped == kSwapped)
        toOrFromBigEndian(block.get(), length, kind);
    // The length is set before the copy so that bytes() has room for all `length` bytes.
    setLength(length);
    if (length > 0) {
        lockBytes();
        std::memcpy(bytes(), block.get(), static_cast<size_t>(length));
        unlockBytes();
    }
    // The kind is recorded only after the bytes are in place; each failure path above leaves it
    // unchanged.
    setByteSwapElementSize(kind);
}
