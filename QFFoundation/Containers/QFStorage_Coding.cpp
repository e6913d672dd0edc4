/*
 * Archives and restores a by-value storage through two coder paths, sequential (encodeWithCoder
 * and initWithCoder) and keyed (encodeValuesWithCoder and decodeValuesWithCoder), each writing
 * element size, count, swapping kind and the element bytes. On the way out the bytes are swapped
 * in a scratch copy; on the way in they are swapped in the storage's own block. Both decode paths
 * pass the values to _takeDecodedElements, which checks them and records a coder failure before
 * replacing any element.
 */
#include "QFFoundation/Containers/QFStorage.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Archives of a version below 1 carry no swapping kind; initWithCoder then reads none and uses 0.
constexpr int32_t kVersion = 1;

// Decoded byte blocks are released with QFFreeMemory when their Block leaves scope, including on
// every early return.
struct FreeBlock {
    void operator()(void* block) const { QFFreeMemory(block); }
};
using Block = std::unique_ptr<void, FreeBlock>;

// The element bytes as archived, swapped in a copy so the storage is never seen half swapped.
std::vector<unsigned char> swappedCopy(const char* elements, int32_t length, int32_t swapKind)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    // The block is null before its first growth, so an empty storage must skip the copy.
    if (length > 0)
        std::memcpy(bytes.data(), elements, bytes.size());
    QFSwapBytesOfArray(bytes.data(), length, swapKind);
    return bytes;
}

} // namespace

bool QFStorage::supportsAutomaticCoding()
{
    return true;
}

bool QFStorage::_takeDecodedElements(QFCoder* coder, int32_t elementSize, int32_t count, int32_t swapKind, const void* bytes,
                                     int32_t length)
{
    // The product is taken in int64 so it cannot wrap: 3 elements of 4 bytes need exactly 12
    // bytes, and 13 fail.
    if (elementSize <= 0 || count < 0 || int64_t(elementSize) * count != length) {
        coder->recordFailure("A storage of %d elements of %d bytes holds %d bytes.", count, elementSize, length);
        return false;
    }
    if (swapKind < 0 || swapKind > QFSwapKindInt64) {
        coder->recordFailure("A storage of element swapping kind %d.", swapKind);
        return false;
    }
    // Emptying first lets setElementSize pass its empty-storage assertion.
    removeAllElements();
    _storesElementsByReference = false;
    setElementSize(elementSize);
    setCount(count);
    if (length > 0) {
        std::memcpy(_dataPtr, bytes, static_cast<size_t>(length));
        QFSwapBytesOfArray(_dataPtr, length, swapKind);
    }
    // The kind is kept so a later encode swaps the bytes back the same way.
    _swapKind = swapKind;
    return true;
}

void QFStorage::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    if (_storesElementsByReference) {
        // The elements are addresses: nothing another run could read back.
        QFFatalError("QFStorage::encodeWithCoder(): Cannot encode a storage which is refering to it's elements.");
        coder->recordFailure("A storage of addresses cannot be archived.");
        return;
    }
    coder->setVersionForClassname(QFSTR("QFStorage"), kVersion);
    const int32_t length = _numElements * _elementSize;
    coder->encodeInt(_elementSize);
    coder->encodeInt(_numElements);
    coder->encodeInt(_swapKind);
    // The storage's own bytes stay unswapped.
    const std::vector<unsigned char> bytes = swappedCopy(_dataPtr, length, _swapKind);
    coder->encodeBytes(bytes.data(), length);
}

void QFStorage::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFStorage"));
    const int32_t elementSize = coder->decodeInt();
    const int32_t count = coder->decodeInt();
    const int32_t swapKind = version >= 1 ? coder->decodeInt() : 0;
    int32_t length = 0;
    Block bytes(coder->decodeBytesWithReturnedLength(&length));
    // When no bytes were decoded the storage is left as it was.
    if (bytes)
        _takeDecodedElements(coder, elementSize, count, swapKind, bytes.get(), length);
}

void QFStorage::encodeValuesWithCoder(QFCoder* coder)
{
    // Only by-value storages are archived; one that refers to elements asserts and writes nothing.
    QFAssertOr(_storesElementsByReference == 0, return);
    const int32_t length = _numElements * _elementSize;
    coder->encodeIntForKey(_elementSize, QFSTR("elementSize"));
    coder->encodeIntForKey(_numElements, QFSTR("numElements"));
    coder->encodeIntForKey(_swapKind, QFSTR("encoding"));
    const std::vector<unsigned char> bytes = swappedCopy(_dataPtr, length, _swapKind);
    coder->encodeBytesForKey(bytes.data(), length, QFSTR("bytes"));
}

void QFStorage::decodeValuesWithCoder(QFCoder* coder)
{
    const int32_t elementSize = coder->decodeIntForKey(QFSTR("elementSize"));
    const int32_t count = coder->decodeIntForKey(QFSTR("numElements"));
    const int32_t swapKind = coder->decodeIntForKey(QFSTR("encoding"));
    int32_t length = 0;
    Block bytes(coder->decodeBytesWithReturnedLengthForKey(&length, QFSTR("bytes")));
    // An empty block may come as null from a keyed coder.
    if (bytes || (length == 0 && !coder->getError()))
        _takeDecodedElements(coder, elementSize, count, swapKind, bytes.get(), length);
}
