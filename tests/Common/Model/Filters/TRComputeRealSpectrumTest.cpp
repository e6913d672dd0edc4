// The real spectrum of the transformation filters against numpy's real FFT.
#include "Common/Model/Filters/TRComputeRealSpectrum.h"

#include "QFAudio/QFPythonCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** Samples of a fixed-seed generator, exact as floats so Python sees the very same values. */
std::vector<float> noise(int32_t count, uint32_t seed)
{
    std::vector<float> samples(static_cast<size_t>(count));
    // Each step multiplies and adds in 32-bit unsigned arithmetic, so it wraps modulo 2^32 and the
    // same seed always gives the same samples.
    uint32_t state = seed;
    for (float& sample : samples) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 30 give 0 to 32767. Subtracting 16384 and dividing by 16384 maps this to −1
        // up to 1 − 1/16384, and every value is exactly representable as a float.
        sample = static_cast<float>(static_cast<int32_t>((state >> 16) & 0x7fff) - 16384) / 16384.0f;
    }
    return samples;
}

} // namespace

TEST(TRComputeRealSpectrumTest, AConstantHasOnlyTwiceItsValueAtZeroFrequency)
{
    // Eight samples of 0.75 sum to 6, and 6 × 2/8 gives the 1.5 expected at bin 0. The output
    // holds n + 2 = 10 values, a real and an imaginary part for each of bins 0 to 4.
    const double input[8] { 0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75, 0.75 };
    double output[10];
    ASSERT_TRUE(TRComputeRealSpectrum(output, 8, input));
    EXPECT_DOUBLE_EQ(output[0], 1.5);
    for (int32_t k = 1; k < 10; k++)
        EXPECT_NEAR(output[k], 0.0, 1e-15) << k;
}

TEST(TRComputeRealSpectrumTest, ItIsNumpysRealSpectrumScaledByTwoOverNWithTheImaginaryComponentsNegated)
{
    std::vector<std::vector<float>> inputs;
    // Ten lengths, from 8 to 4096, each seeded with its own length.
    for (int32_t n = 8; n <= 4096; n *= 2)
        inputs.push_back(noise(n, static_cast<uint32_t>(n)));
    // One Python run for every length: the spectra one after the other.
    const std::vector<double> expected = pythonNumbers("spectra = []\n"
                                                       "for x in inputs:\n"
                                                       "    s = np.fft.rfft(x.astype(np.float64)) * 2.0 / len(x)\n"
                                                       "    spectra.append(np.column_stack([s.real, -s.imag]).ravel())\n"
                                                       "out = np.concatenate(spectra)",
                                                       inputs);
    // An empty result is taken to mean Python or numpy is unavailable, and the comparison is
    // skipped rather than failed.
    if (expected.empty())
        GTEST_SKIP() << "python3 with numpy is needed";
    size_t at = 0;
    for (const std::vector<float>& samples : inputs) {
        const auto n = static_cast<int32_t>(samples.size());
        ASSERT_LE(at + samples.size() + 2, expected.size());
        const std::vector<double> input(samples.begin(), samples.end());
        // Presetting the output to −1 makes any value the transform leaves unwritten differ from
        // numpy's.
        std::vector<double> output(samples.size() + 2, -1.0);
        ASSERT_TRUE(TRComputeRealSpectrum(output, n, input));
        for (int32_t k = 0; k < n + 2; k++)
            ASSERT_NEAR(output[k], expected[at + k], 1e-12) << "n " << n << " value " << k;
        // The expected values are packed one spectrum after another, so the offset advances by n +
        // 2 for each length.
        at += samples.size() + 2;
    }
    EXPECT_EQ(at, expected.size());
}

TEST(TRComputeRealSpectrumTest, LengthsThatAreNoPowerOfTwoOfAtLeastFourOrBuffersTooShortAreRefused)
{
    std::vector<double> input(64, 1.0);
    struct Case {
        int32_t n;
        size_t outputSize;
    };
    // Lengths 2, 0 and −8 are too small, and 12 and 48 are not powers of two. Length 64 gets only
    // 65 slots where 66 are needed. Length 128 has enough output but only 64 input values.
    const Case cases[] { { 2, 4 }, { 0, 2 }, { -8, 10 }, { 12, 14 }, { 48, 50 }, { 64, 65 }, { 128, 130 } };
    for (const Case& c : cases) {
        std::vector<double> output(c.outputSize, 7.0);
        EXPECT_FALSE(TRComputeRealSpectrum(output, c.n, input)) << c.n;
        // A refused call must leave every output slot untouched at 7.
        for (double value : output)
            EXPECT_EQ(value, 7.0) << c.n;
    }
    // Length 4 with 6 output slots is the smallest call that is accepted.
    std::vector<double> output(6, 7.0);
    EXPECT_TRUE(TRComputeRealSpectrum(output, 4, input));
}

} // namespace FENNIC_TEST_UNIT
