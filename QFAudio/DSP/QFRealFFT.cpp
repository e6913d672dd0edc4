#include "QFAudio/DSP/QFRealFFT.h"

#include "Platform/FFT/QFPlatformFFT.h"
#include "QFFoundation/Objects/QFException.h"

#include <cstring>

namespace {

/** A thread's scratch: n reals, then n/2 + 1 complex bins; grows, never shrinks. */
class Scratch {
public:
    ~Scratch() { QFPlatformFFTFree(_buffer); }

    bool reserve(int32_t n)
    {
        if (n <= _n)
            return true;
        const size_t complexOffset = QFPlatformFFTAlignedCount(static_cast<size_t>(n));
        float* buffer = QFPlatformFFTAllocate(complexOffset + static_cast<size_t>(n) + 2);
        if (!buffer)
            return false;
        QFPlatformFFTFree(_buffer);
        _buffer = buffer;
        _complexOffset = complexOffset;
        _n = n;
        return true;
    }
    float* real() { return _buffer; }
    float* complex() { return _buffer + _complexOffset; }

private:
    float* _buffer = nullptr;
    size_t _complexOffset = 0;
    int32_t _n = 0;
};

thread_local Scratch tScratch;

} // namespace

void QFRealFFT(float* data, int32_t n, int32_t direction)
{
    const int32_t log2Size = QFPlatformFFTLog2OfLength(n);
    QFAssertOr(data && log2Size != 0, return);
    const QFPlatformFFTPlans* plans = QFPlatformFFTGetPlans(log2Size);
    QFAssertOr(plans && tScratch.reserve(n), return);
    float* samples = data + 1;
    float* real = tScratch.real();
    float* complex = tScratch.complex();
    if (direction >= 0) {
        // Scaling the input by n/2 and the output by 2/n, both powers of two, would change no
        // bit of the result: only the sign of the imaginary parts remains.
        std::memcpy(real, samples, sizeof(float) * static_cast<size_t>(n));
        QFPlatformFFTRealToComplex(plans, real, complex);
        for (int32_t i = 0; i < n; i += 2) {
            samples[i] = complex[i];
            samples[i + 1] = -complex[i + 1];
        }
        return;
    }
    // Negating the imaginary parts undoes the forward conjugation; the factor n/2 on the way in
    // and the normalising 1/n of an exact inverse make 1/2.
    for (int32_t i = 0; i < n; i += 2) {
        complex[i] = 0.5f * samples[i];
        complex[i + 1] = -0.5f * samples[i + 1];
    }
    complex[n] = 0.0f;
    complex[n + 1] = 0.0f;
    QFPlatformFFTComplexToReal(plans, complex, real);
    std::memcpy(samples, real, sizeof(float) * static_cast<size_t>(n));
}
