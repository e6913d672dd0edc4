#include "Common/Model/Detection/TRDetectionKernels.h"

#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFAudio/DSP/QFRealFFT.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The transform lengths the real FFT takes.
constexpr int32_t kSmallestTransform = 8;
constexpr int32_t kLargestTransform = 8192;

bool isPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

bool transformsAtLength(int32_t length)
{
    return isPowerOfTwo(length) && length >= kSmallestTransform && length <= kLargestTransform;
}

void cosineTransformDirectly(float* values, int32_t n)
{
    // Only on lengths the transform does not take; values[n..2n] of the work space hold the
    // input (values[n] is written last, after its one use in `half`).
    std::copy_backward(values, values + n + 1, values + 2 * n + 1);
    const float* input = values + n;
    const double half = 0.5 * input[0];
    for (int32_t k = 0; k <= n; k++) {
        double sum = half + 0.5 * ((k % 2) ? -input[n] : input[n]);
        for (int32_t j = 1; j < n; j++)
            sum += input[j] * std::cos(std::numbers::pi * static_cast<double>((static_cast<int64_t>(j) * k) % (2 * n)) / n);
        values[k] = static_cast<float>(sum);
    }
}

// Drives a resampling from a source read one value at a time.
template <class Source>
void resampleFrom(Source&& sample, int64_t sourceCount, std::span<float> destination, double factor)
{
    if (destination.empty() || !(factor > 0.0) || !std::isfinite(factor))
        return;
    const double rounded = std::round(factor < 1.0 ? 1.0 / factor : factor);
    if (rounded > 1e6)
        return;
    const int64_t b = std::max<int64_t>(1, static_cast<int64_t>(rounded));
    const auto count = static_cast<int64_t>(destination.size());
    if (factor < 1.0 && b > 1) {
        if (sourceCount < 1)
            return;
        for (int64_t j = 0; j < count; j++) {
            const int64_t i = j / b;
            if (i >= sourceCount) {
                destination[j] = 0.0f;
                continue;
            }
            const float current = sample(i);
            const float next = i + 1 < sourceCount ? sample(i + 1) : current;
            destination[j] = static_cast<float>(current + static_cast<double>(j % b) * factor * (next - current));
        }
        return;
    }
    if (sourceCount < b)
        return;
    for (int64_t j = 0; j < count; j++) {
        double sum = 0.0;
        for (int64_t i = j * b; i < std::min(sourceCount, j * b + b); i++)
            sum += sample(i);
        destination[j] = static_cast<float>(sum);
    }
}

} // namespace

void TRDetection_cosineTransform(float* values, int32_t n)
{
    if (n < 1)
        return;
    const int32_t length = 2 * n;
    if (!transformsAtLength(length)) {
        cosineTransformDirectly(values, n);
        return;
    }
    // The even extension s[0..2n-1] of the values (s[2n - j] = v[j]) transforms to twice the
    // cosine transform. It sits in values[1..2n] for the 1-based transform; its Nyquist bin,
    // which the transform leaves out, is the alternating sum.
    double nyquist = values[0] + ((n % 2) ? -values[n] : values[n]);
    for (int32_t j = 1; j < n; j++)
        nyquist += 2.0 * ((j % 2) ? -values[j] : values[j]);
    for (int32_t j = n; j >= 0; j--)
        values[j + 1] = values[j];
    for (int32_t j = 1; j < n; j++)
        values[1 + length - j] = values[1 + j];
    QFRealFFT(values, length, 1);
    for (int32_t k = 0; k < n; k++)
        values[k] = 0.5f * values[2 * k + 1];
    values[n] = static_cast<float>(0.5 * nyquist);
}

void TRDetection_autocorrelate(float* result, const float* input, int32_t n)
{
    if (n < 1)
        return;
    const int32_t length = 2 * n;
    if (!transformsAtLength(length)) {
        for (int32_t lag = 0; lag <= n; lag++) {
            double sum = 0.0;
            for (int32_t j = 0; j + lag < n; j++)
                sum += static_cast<double>(input[j]) * input[j + lag];
            result[lag] = static_cast<float>(sum);
        }
        return;
    }
    // Zero-padded to 2n points, so the circular correlation of the transform is the linear one.
    double nyquist = 0.0;
    for (int32_t j = 0; j < n; j++) {
        result[j + 1] = input[j];
        nyquist += (j % 2) ? -input[j] : input[j];
    }
    std::fill(result + n + 1, result + length + 1, 0.0f);
    QFRealFFT(result, length, 1);
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t k = 0; k < n; k++) {
        const float re = result[2 * k + 1];
        const float im = result[2 * k + 2];
        result[k] = (re * re + im * im) * scale;
    }
    result[n] = static_cast<float>(nyquist * nyquist) * scale;
    TRDetection_cosineTransform(result, n);
}

void TRDetection_correlate(const float* first, float* result, int32_t n, const float* second)
{
    QFAssertOr(transformsAtLength(n), return);
    // The transforms of both arrays, 1-based: the first's in result[1..n], the second's in
    // result[n+1..2n]. The Nyquist bins the transform leaves out are the alternating sums.
    double firstNyquist = 0.0;
    double secondNyquist = 0.0;
    for (int32_t j = 0; j < n; j++) {
        firstNyquist += (j % 2) ? -first[j] : first[j];
        secondNyquist += (j % 2) ? -second[j] : second[j];
    }
    std::copy(first, first + n, result + 1);
    std::copy(second, second + n, result + n + 1);
    QFRealFFT(result, n, 1);
    QFRealFFT(result + n, n, 1);
    const float scale = 2.0f / static_cast<float>(n);
    for (int32_t k = 0; k < n / 2; k++) {
        const float re1 = result[2 * k + 1];
        const float im1 = result[2 * k + 2];
        const float re2 = result[n + 2 * k + 1];
        const float im2 = result[n + 2 * k + 2];
        result[2 * k + 1] = (re1 * re2 + im1 * im2) * scale;
        result[2 * k + 2] = (im1 * re2 - re1 * im2) * scale;
    }
    QFRealFFT(result, n, -1);
    // Back to 0-based, with the Nyquist term the transforms left out.
    const double nyquistTerm = firstNyquist * secondNyquist / n;
    for (int32_t j = 0; j < n; j++)
        result[j] = static_cast<float>(result[j + 1] + ((j % 2) ? -nyquistTerm : nyquistTerm));
}

float TRDetection_sumAbsoluteDifferences(int32_t count, const float* a, const float* b)
{
    double sum = 0.0;
    for (int32_t j = 0; j < count; j++)
        sum += std::fabs(a[j] - b[j]);
    return static_cast<float>(sum);
}

void TRDetection_resample(std::span<const float> source, std::span<float> destination, double factor)
{
    resampleFrom([source](int64_t i) { return source[static_cast<size_t>(i)]; }, static_cast<int64_t>(source.size()), destination,
                 factor);
}

void TRDetection_resampleFromSoundFile(TRSourceWave* wave, int32_t startSample, std::span<float> destination, double factor)
{
    QFSoundFile* soundFile = wave ? wave->getSoundFile() : nullptr;
    QFAudioIndexFifo* window = soundFile ? wave->getLeftSampleBuffer() : nullptr;
    if (!window)
        return;
    const int64_t sampleCount = soundFile->getSampleCount();
    // Samples before the file read as 0; the source runs to the file's end.
    const int64_t sourceCount = std::max<int64_t>(0, sampleCount - startSample);
    int64_t loadedStart = 0;
    int64_t loadedEnd = 0;
    auto sample = [&](int64_t i) -> float {
        const int64_t index = startSample + i;
        if (index < 0 || index >= sampleCount)
            return 0.0f;
        if (index < loadedStart || index >= loadedEnd) {
            const int64_t length = std::min<int64_t>(TRSourceWave::kReadWindowSize, sampleCount - index);
            if (!soundFile->readSamplesIntoWindow(window, 0, static_cast<int32_t>(index), static_cast<int32_t>(length))) {
                loadedStart = loadedEnd = 0;
                return 0.0f;
            }
            loadedStart = index;
            loadedEnd = index + length;
        }
        return window->buffer[index & window->mask];
    };
    resampleFrom(sample, sourceCount, destination, factor);
}
