#include "Common/Model/Filters/TRComputeRealSpectrum.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace {

// The full turn as the transform has always written it.
constexpr double kTwoPi = 6.28318530717959;

/** Advances the twiddle factor w by the rotation whose (cos - 1, sin) the pair holds; the
 *  recurrence keeps the rounding of long butterfly runs small. */
struct Rotation {
    double cosineLessOne;
    double sine;

    static Rotation byAngle(double theta)
    {
        const double half = std::sin(0.5 * theta);
        return Rotation { -2.0 * half * half, std::sin(theta) };
    }
    void advance(double& wr, double& wi) const
    {
        const double previous = wr;
        wr = wr * cosineLessOne - wi * sine + wr;
        wi = wi * cosineLessOne + previous * sine + wi;
    }
};

/** The complex FFT of `points` interleaved (real, imaginary) pairs in place, kernel e^(+i...). */
void transformComplex(double* data, size_t points)
{
    const size_t length = 2 * points;
    // Bit-reversal reordering of the pairs.
    for (size_t i = 0, j = 0; i < length; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        size_t bit = points;
        while (bit >= 2 && j >= bit) {
            j -= bit;
            bit >>= 1;
        }
        j += bit;
    }
    // Danielson-Lanczos butterflies, the span doubling each pass.
    for (size_t span = 2; span < length; span <<= 1) {
        const size_t step = span << 1;
        const Rotation rotation = Rotation::byAngle(kTwoPi / static_cast<double>(span));
        double wr = 1.0;
        double wi = 0.0;
        for (size_t m = 0; m < span; m += 2) {
            for (size_t i = m; i < length; i += step) {
                const size_t j = i + span;
                const double tr = wr * data[j] - wi * data[j + 1];
                const double ti = wr * data[j + 1] + wi * data[j];
                data[j] = data[i] - tr;
                data[j + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            rotation.advance(wr, wi);
        }
    }
}

/** Separates the spectrum of the real input from the half-length complex transform; the zero
 *  frequency ends in data[0] and half the sampling rate in data[1]. */
void splitRealSpectrum(double* data, size_t n)
{
    const Rotation rotation = Rotation::byAngle(std::numbers::pi / static_cast<double>(n / 2));
    double wr = 1.0 + rotation.cosineLessOne;
    double wi = rotation.sine;
    for (size_t i = 1; i < n / 4; i++) {
        const size_t i1 = 2 * i;
        const size_t i2 = i1 + 1;
        const size_t i3 = n - i1;
        const size_t i4 = i3 + 1;
        const double h1r = 0.5 * (data[i1] + data[i3]);
        const double h1i = 0.5 * (data[i2] - data[i4]);
        const double h2r = 0.5 * (data[i2] + data[i4]);
        const double h2i = -0.5 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
        rotation.advance(wr, wi);
    }
    const double first = data[0];
    data[0] = first + data[1];
    data[1] = first - data[1];
}

bool isTransformLength(int32_t n)
{
    return n >= 4 && (n & (n - 1)) == 0;
}

} // namespace

bool TRComputeRealSpectrum(std::span<double> output, int32_t n, std::span<const double> input)
{
    if (!isTransformLength(n) || input.size() < static_cast<size_t>(n) || output.size() < static_cast<size_t>(n) + 2)
        return false;
    const auto count = static_cast<size_t>(n);
    const double half = static_cast<double>(n / 2);
    for (size_t k = 0; k < count; k++)
        output[k] = input[k] / half;
    transformComplex(output.data(), count / 2);
    splitRealSpectrum(output.data(), count);
    output[count] = output[1];
    output[1] = 0.0;
    output[count + 1] = 0.0;
    return true;
}
