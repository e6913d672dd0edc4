/*
 * Checks the detection kernels against hand-built cases and against numpy results, which
 * pythonNumbers computes from a short script over the given inputs. Autocorrelation must equal
 * numpy's linear correlation for powers of two and for other lengths. Correlation must be
 * circular, with negative lags wrapped, and must refuse unsupported lengths with a
 * QFAssertionException before writing anything. The cosine transform must match its explicit sum
 * and undo itself up to a scale. Resampling by integer factors, sums of absolute differences and
 * resampling without a sound file are checked case by case.
 */
#include "Common/Model/Detection/TRDetectionKernels.h"

#include "QFAudio/QFPythonCheck.h"
#include "QFFoundation/Objects/QFException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Uniform values in [-1, 1) from a given seed, so each length gets its own reproducible input.
std::vector<float> noise(int32_t n, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(static_cast<size_t>(n));
    for (float& value : values)
        value = uniform(generator);
    return values;
}

// Largest absolute value, or 0 for an empty vector.
double largestMagnitude(const std::vector<double>& values)
{
    double largest = 0.0;
    for (double value : values)
        largest = std::max(largest, std::fabs(value));
    return largest;
}

} // namespace

TEST(TRDetectionKernels, AutocorrelationIsTheExactLinearOneOfNumpy)
{
    // Powers of two go through the transform, the others are summed directly.
    for (int32_t n : { 1, 3, 4, 8, 16, 32, 64, 100, 128, 256, 512 }) {
        const std::vector<float> input = noise(n, 7u + static_cast<uint32_t>(n));
        // Room for 2n + 1 values, prefilled with -99 so that any lag the kernel leaves unwritten
        // shows up as a failure.
        std::vector<float> result(static_cast<size_t>(2 * n + 1), -99.0f);
        TRDetection_autocorrelate(result.data(), input.data(), n);
        // numpy's full correlation, taken from its middle, gives lags 0..n-1 of the sum over j of
        // x[j + lag] × x[j], computed in double.
        const std::vector<double> expected = pythonNumbers("x = inputs[0].astype(np.float64)\n"
                                                           "out = np.correlate(x, x, 'full')[len(x) - 1:]",
                                                           { input });
        ASSERT_EQ(expected.size(), static_cast<size_t>(n)) << "python3 with numpy is needed";
        // Lag 0 is the sum of squares and the largest value, so the tolerance scales with it: for
        // n = 100, expected[0] is near 33 and the tolerance near 6.7e-4.
        const double tolerance = 2e-5 * expected[0] + 1e-6;
        for (int32_t lag = 0; lag < n; lag++)
            ASSERT_NEAR(result[lag], expected[lag], tolerance) << "n " << n << " lag " << lag;
        // Index n, one past the last lag, must be written as zero rather than keep -99.
        EXPECT_NEAR(result[n], 0.0, tolerance) << "n " << n;
    }
}

TEST(TRDetectionKernels, CorrelationIsCircularWithNegativeLagsWrapped)
{
    for (int32_t n : { 8, 16, 64, 256, 1024 }) {
        const std::vector<float> first = noise(n, 100u + static_cast<uint32_t>(n));
        const std::vector<float> second = noise(n, 200u + static_cast<uint32_t>(n));
        std::vector<float> result(static_cast<size_t>(2 * n + 1));
        TRDetection_correlate(first.data(), result.data(), n, second.data());
        // The circular reference: out[k] is the sum over j of a[(j + k) mod n] × b[j], computed in
        // double.
        const std::vector<double> expected =
            pythonNumbers("a, b = (v.astype(np.float64) for v in inputs)\n"
                          "out = np.real(np.fft.ifft(np.fft.fft(a) * np.conj(np.fft.fft(b))))",
                          { first, second });
        ASSERT_EQ(expected.size(), static_cast<size_t>(n)) << "python3 with numpy is needed";
        // Rounding error grows with length, so the tolerance scales with sqrt(n): for n = 1024 it
        // is 32 × 2e-5 times the largest magnitude.
        const double tolerance = 2e-5 * largestMagnitude(expected) * std::sqrt(n);
        for (int32_t lag = 0; lag < n; lag++)
            ASSERT_NEAR(result[lag], expected[lag], tolerance) << "n " << n << " index " << lag;
    }
    // The lag order on unit impulses: first at j + lag meets second at j.
    struct Case {
        int32_t firstAt;
        int32_t secondAt;
        int32_t index;
    };
    // Negative lags wrap to n + lag. First at 0 and second at 2 is lag -2, found at index 14 of
    // 16; equal positions give index 0.
    for (const Case& c : { Case { 3, 0, 3 }, Case { 0, 2, 14 }, Case { 5, 5, 0 }, Case { 0, 1, 15 }, Case { 7, 0, 7 } }) {
        std::vector<float> first(16, 0.0f);
        std::vector<float> second(16, 0.0f);
        first[c.firstAt] = 1.0f;
        second[c.secondAt] = 1.0f;
        std::vector<float> result(33);
        TRDetection_correlate(first.data(), result.data(), 16, second.data());
        for (int32_t index = 0; index < 16; index++)
            EXPECT_NEAR(result[index], index == c.index ? 1.0f : 0.0f, 1e-5f) << c.firstAt << " " << c.secondAt << " " << index;
    }
}

TEST(TRDetectionKernels, CorrelationRefusesLengthsTheTransformDoesNotTake)
{
    // Lengths 4 and 16384 are powers of two yet are refused, as are 0 and 12, while the test above
    // accepts 8 through 1024.
    for (int32_t n : { 0, 4, 12, 16384 }) {
        // max(n, 1) keeps the buffers non-empty when n is 0.
        std::vector<float> values(static_cast<size_t>(std::max(n, 1)), 1.0f);
        std::vector<float> result(static_cast<size_t>(2 * std::max(n, 1) + 1), 5.0f);
        bool raised = false;
        QFGuard([&] { TRDetection_correlate(values.data(), result.data(), n, values.data()); },
                [&](QFException* exception) { raised = exception->hasName("QFAssertionException"); });
        EXPECT_TRUE(raised) << n;
        // result[0] still holding 5 shows that the refusal comes before any write.
        EXPECT_EQ(result[0], 5.0f) << n;
    }
}

TEST(TRDetectionKernels, CosineTransformMatchesItsSumAndIsItsOwnInverse)
{
    for (int32_t n : { 2, 4, 5, 16, 128 }) {
        const std::vector<float> input = noise(n + 1, 300u + static_cast<uint32_t>(n));
        // The n + 1 input values fill the front of a 2n + 1 buffer and the rest stays zero; the
        // transform works in place.
        std::vector<float> values(static_cast<size_t>(2 * n + 1), 0.0f);
        std::copy(input.begin(), input.end(), values.begin());
        TRDetection_cosineTransform(values.data(), n);
        // The reference is the type-I cosine sum with halved end points: out[q] = (v[0] + (-1)^q
        // v[n]) / 2 + the sum over j = 1..n-1 of v[j] cos(pi j q / n).
        const std::vector<double> expected =
            pythonNumbers("v = inputs[0].astype(np.float64); n = len(v) - 1; k = np.arange(n + 1)\n"
                          "out = [(v[0] + (-1.0) ** q * v[n]) / 2 + sum(v[j] * np.cos(np.pi * j * q / n) for j in range(1, n)) for q in k]",
                          { input });
        ASSERT_EQ(expected.size(), static_cast<size_t>(n + 1)) << "python3 with numpy is needed";
        for (int32_t k = 0; k <= n; k++)
            ASSERT_NEAR(values[k], expected[k], 2e-5 * n) << "n " << n << " k " << k;
        TRDetection_cosineTransform(values.data(), n);
        // Transforming twice scales by n / 2, so the second result times 2 / n must give the input
        // back; for n = 4 that factor is 0.5.
        for (int32_t k = 0; k <= n; k++)
            EXPECT_NEAR(values[k] * 2.0f / static_cast<float>(n), input[k], 2e-5f * static_cast<float>(n)) << "n " << n << " k " << k;
    }
}

TEST(TRDetectionKernels, ResamplingByIntegerFactors)
{
    // Each case resamples source into outputs values at factor and compares the result with
    // expected.
    struct Case {
        const char* name;
        std::vector<float> source;
        size_t outputs;
        double factor;
        std::vector<float> expected;
    };
    // Factors below 1 interpolate linearly, stepping through the source by the factor itself:
    // positions 0, 0.34 and 0.68 between 3 and 0 give 3, 1.98 and 0.96, and the last value is held
    // past the end. Factors above 1 sum groups of a rounded size, so 2.6 gives groups of 3. A
    // short final group is summed alone and later outputs become 0: {1, 2, 3} by 2 gives 3, 3, 0.
    const std::vector<Case> cases = {
        { "interpolation by 2 holds the last value", { 0, 2, 4 }, 6, 0.5, { 0, 1, 2, 3, 4, 4 } },
        { "interpolation by 4", { 0, 4 }, 4, 0.25, { 0, 1, 2, 3 } },
        { "a factor near 1/3 interpolates by 3", { 3, 0 }, 3, 0.34, { 3, 3 - 1.02f, 3 - 2.04f } },
        { "decimation sums", { 1, 2, 3, 4, 5 }, 2, 2.0, { 3, 7 } },
        { "decimation stops at the source's end", { 1, 2, 3 }, 3, 2.0, { 3, 3, 0 } },
        { "a factor near 3 decimates by 3", { 1, 1, 1, 2, 2, 2 }, 2, 2.6, { 3, 6 } },
        { "factor 1 copies", { 1, -2, 3 }, 3, 1.0, { 1, -2, 3 } },
        { "factor 0 changes nothing", { 1, 2 }, 2, 0.0, { 9, 9 } },
        { "a factor that is not a number changes nothing", { 1, 2 }, 2, std::nan(""), { 9, 9 } },
        { "a source shorter than the decimation changes nothing", { 1, 2 }, 1, 3.0, { 9 } },
        { "an empty source interpolates nothing", {}, 2, 0.5, { 9, 9 } },
    };
    for (const Case& c : cases) {
        // Outputs are prefilled with 9 so that the cases which change nothing can be seen.
        std::vector<float> output(c.outputs, 9.0f);
        TRDetection_resample(c.source, output, c.factor);
        ASSERT_EQ(output.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < output.size(); i++)
            EXPECT_NEAR(output[i], c.expected[i], 1e-5f) << c.name << " at " << i;
    }
}

TEST(TRDetectionKernels, SumOfAbsoluteDifferences)
{
    const float a[] = { 1.0f, -2.0f, 3.5f };
    const float b[] = { 0.5f, 2.0f, 3.5f };
    // |1 - 0.5| + |-2 - 2| + |3.5 - 3.5| = 0.5 + 4 + 0 = 4.5, and a count of 1 reads only the
    // first pair.
    EXPECT_FLOAT_EQ(TRDetection_sumAbsoluteDifferences(3, a, b), 4.5f);
    EXPECT_FLOAT_EQ(TRDetection_sumAbsoluteDifferences(1, a, b), 0.5f);
    EXPECT_EQ(TRDetection_sumAbsoluteDifferences(0, a, b), 0.0f);
    // Zero and negative counts both return 0.
    EXPECT_EQ(TRDetection_sumAbsoluteDifferences(-4, a, b), 0.0f);
}

TEST(TRDetectionKernels, ResamplingFromAWaveWithoutSoundFileWritesNothing)
{
    std::vector<float> output(4, 9.0f);
    // A null wave leaves the output as it was.
    TRDetection_resampleFromSoundFile(nullptr, 0, output, 1.0);
    EXPECT_EQ(output, std::vector<float>(4, 9.0f));
}

} // namespace FENNIC_TEST_UNIT
