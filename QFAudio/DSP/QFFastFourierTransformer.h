#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

struct QFPlatformFFTPlans;

/**
 * The real-input FFT of one power-of-two length N (8 to 8192), scaled for amplitude spectra:
 * a sine or cosine of amplitude A at bin k (0 < k < N/2) comes out with magnitude A, bin 0 as
 * twice the mean. Spectra are N/2 complex values, real and imaginary as consecutive floats,
 * for the bins 0 to N/2 - 1; the Nyquist bin is not part of them. With X the transform
 * sum x_n e^(-2 pi i k n / N), bin k is (2/N) Re X_k, -(2/N) Im X_k, so sin(2 pi k n / N) gives
 * (0, 1). The inverse undoes it: inverseTransform of forwardTransform gives the input back
 * without its Nyquist component.
 *
 * Made with `new` and initWithSize (in place of init), off the audio thread: that is where the
 * buffers are allocated and the plans made. A transform allocates nothing and takes no lock.
 * One instance serves one thread at a time (the buffers belong to it); instances on several
 * threads run at once. A size that is no power of two from 8 to 8192 raises "QFMathException";
 * the transforms of an instance without a valid size raise "QFAssertionException".
 *
 *     auto* fft = new QFFastFourierTransformer;
 *     fft->initWithSize(1024);          // belongs to the caller
 *     fft->forwardTransform(spectrum, samples); // 512 complex values from 1024 samples
 *     fft->release();
 */
class QFFastFourierTransformer : public QFObject {
public:
    ~QFFastFourierTransformer() override;
    QFClassDescription* getClassDescription() override;

    /** init, then the buffers and plans for N samples. A second call on a made transformer
     *  raises "QFAssertionException" ("!_buffer") and changes nothing. */
    virtual void initWithSize(int32_t size);

    /** N/2 complex values (N floats) from N samples. The arrays may be one and the same. */
    void forwardTransform(float* output, const float* input);
    /** N samples from N/2 complex values (N floats). The arrays may be one and the same. */
    void inverseTransform(const float* input, float* output);

    int32_t getSize() const { return _size; }
    int32_t getHalfSize() const { return _halfSize; }
    int32_t getLog2Size() const { return _log2Size; }

private:
    int32_t _size = 0;
    int32_t _halfSize = 0;
    int32_t _log2Size = 0;
    float* _buffer = nullptr;  // the one allocation: the real and then the complex work buffer
    float* _real = nullptr;    // N floats
    float* _complex = nullptr; // N/2 + 1 complex bins
    const QFPlatformFFTPlans* _plans = nullptr;
};
