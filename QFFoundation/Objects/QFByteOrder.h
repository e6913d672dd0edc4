#pragma once

#include <cstdint>

// In-place byte-order reversal for the big-endian file formats.

void QFSwapBytes16(void* value);
void QFSwapBytes32(void* value);
void QFSwapBytes64(void* value);

/** Element kinds of QFSwapBytesOfArray. */
enum QFSwapKind : int32_t {
    QFSwapKindInt32 = 1,
    QFSwapKindFloat32 = 2,
    QFSwapKindInt16 = 3,
    QFSwapKindInt64 = 4,
};

/** Reverses every whole element of the buffer; a trailing partial element and unknown kinds are left alone. */
void QFSwapBytesOfArray(void* buffer, int32_t byteLength, int32_t kind);
