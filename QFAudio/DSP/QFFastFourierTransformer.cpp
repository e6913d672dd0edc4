/*
 * Wraps the platform's real FFT in an object that owns one aligned work block. initWithSize checks
 * the length, fetches the shared plans and allocates the block: N real floats, then N/2 + 1
 * complex bins starting at an aligned offset. forwardTransform runs the real-to-complex plan and
 * scales and conjugates the bins into the caller's array. inverseTransform reverses that scaling
 * and conjugation, then runs the complex-to-real plan. Input or output that is not aligned passes
 * through the real work area.
 */
#include "QFAudio/DSP/QFFastFourierTransformer.h"

#include "Platform/FFT/QFPlatformFFT.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstring>

QFFastFourierTransformer::~QFFastFourierTransformer()
{
    QFPlatformFFTFree(_buffer);
}

QFClassDescription* QFFastFourierTransformer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFastFourierTransformer", "QFObject", &QFMakeBare<QFFastFourierTransformer> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFFastFourierTransformer::initWithSize(int32_t size)
{
    // Guards against a second initialisation, which would leak the first block.
    QFAssertOr(!_buffer, return);
    init();
    const int32_t log2Size = QFPlatformFFTLog2OfLength(size);
    // A log2 of 0 is how the platform reports a length that is not an accepted power of two.
    if (log2Size == 0) {
        QFExceptionRaise(QFSTR("QFMathException"), "QFFastFourierTransformer initialized with inappropriate table size");
        return;
    }
    const QFPlatformFFTPlans* plans = QFPlatformFFTGetPlans(log2Size);
    const size_t complexOffset = QFPlatformFFTAlignedCount(static_cast<size_t>(size));
    // The +2 makes room for the Nyquist bin: N/2 + 1 bins take N + 2 floats. For N = 1024 that is
    // 1026 floats after the aligned offset.
    const size_t count = complexOffset + static_cast<size_t>(size) + 2;
    // Without plans nothing is allocated, so the assert below returns before any member is set.
    float* buffer = plans ? QFPlatformFFTAllocate(count) : nullptr;
    QFAssertOr(buffer, return);
    std::memset(buffer, 0, sizeof(float) * count);
    _size = size;
    _halfSize = size / 2;
    _log2Size = log2Size;
    _plans = plans;
    _buffer = buffer;
    _real = buffer;
    _complex = buffer + complexOffset;
}

void QFFastFourierTransformer::forwardTransform(float* output, const float* input)
{
    QFAssertOr(_buffer && output && input, return);
    // An aligned input is transformed where it lies; the transform only reads it.
    const float* real = input;
    if (!QFPlatformFFTIsAligned(input)) {
        std::memcpy(_real, input, sizeof(float) * static_cast<size_t>(_size));
        real = _real;
    }
    QFPlatformFFTRealToComplex(_plans, real, _complex);
    // The real parts are scaled by 2/N and the imaginary parts by -2/N, which also conjugates. For
    // N = 1024 the factors are 1/512 and -1/512.
    const float scale = 1.0f / (static_cast<float>(_size) * 0.5f);
    const float imaginaryScale = 1.0f / (static_cast<float>(_size) * -0.5f);
    const float* complex = _complex;
    // Only N floats are written, bins 0 to N/2 - 1. The Nyquist bin at complex[N] is dropped.
    for (int32_t i = 0; i < _size; i += 2) {
        output[i] = scale * complex[i];
        output[i + 1] = imaginaryScale * complex[i + 1];
    }
}

void QFFastFourierTransformer::inverseTransform(const float* input, float* output)
{
    QFAssertOr(_buffer && output && input, return);
    // The spectrum was scaled by 2/N and conjugated; the unscaled inverse transform multiplies
    // by N. Undoing both is a factor of N/2 on the way in and 1/N on the way out: 1/2 in all,
    // exact in binary floating point.
    float* complex = _complex;
    for (int32_t i = 0; i < _size; i += 2) {
        complex[i] = 0.5f * input[i];
        complex[i + 1] = -0.5f * input[i + 1];
    }
    // The Nyquist bin is zeroed because spectra do not carry it.
    complex[_size] = 0.0f;
    complex[_size + 1] = 0.0f;
    // The whole input has already been copied into the complex buffer, so output may be the same
    // array as input.
    if (QFPlatformFFTIsAligned(output)) {
        QFPlatformFFTComplexToReal(_plans, complex, output);
        return;
    }
    QFPlatformFFTComplexToReal(_plans, complex, _real);
    std::memcpy(output, _real, sizeof(float) * static_cast<size_t>(_size));
}
