/*
 * Reverses the byte order, in place, of single 16-, 32- and 64-bit values and of arrays of them.
 * Each value is copied out with memcpy, swapped with a compiler builtin and copied back, so the
 * buffer needs no particular alignment.
 */
#include "QFFoundation/Objects/QFByteOrder.h"

#include <cstring>

template <class T>
static void swapInPlace(unsigned char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (sizeof(T) == 2)
        value = __builtin_bswap16(value);
    else if constexpr (sizeof(T) == 4)
        value = __builtin_bswap32(value);
    else
        value = __builtin_bswap64(value);
    std::memcpy(bytes, &value, sizeof value);
}

void QFSwapBytes16(void* value)
{
    swapInPlace<uint16_t>(static_cast<unsigned char*>(value));
}

void QFSwapBytes32(void* value)
{
    swapInPlace<uint32_t>(static_cast<unsigned char*>(value));
}

void QFSwapBytes64(void* value)
{
    swapInPlace<uint64_t>(static_cast<unsigned char*>(value));
}

template <class T>
static void swapAll(unsigned char* bytes, int32_t byteLength)
{
    // Trailing bytes that do not fill a whole element stay as they are: 10 bytes of int32 swap two
    // values and leave the last 2 bytes.
    int32_t count = byteLength / static_cast<int32_t>(sizeof(T));
    for (int32_t i = 0; i < count; i++)
        swapInPlace<T>(bytes + i * sizeof(T));
}

void QFSwapBytesOfArray(void* buffer, int32_t byteLength, int32_t kind)
{
    if (!buffer || byteLength <= 0)
        return;
    auto* bytes = static_cast<unsigned char*>(buffer);
    switch (kind) {
    // 32-bit floats are swapped as raw 32-bit words, the same as 32-bit integers.
    case QFSwapKindInt32:
    case QFSwapKindFloat32:
        swapAll<uint32_t>(bytes, byteLength);
        break;
    case QFSwapKindInt16:
        swapAll<uint16_t>(bytes, byteLength);
        break;
    case QFSwapKindInt64:
        swapAll<uint64_t>(bytes, byteLength);
        break;
    // An unknown kind leaves the buffer untouched.
    default:
        break;
    }
}
