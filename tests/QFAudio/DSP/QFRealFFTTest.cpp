/*
 * Checks the in-place real FFT, which works on a 1-based float array whose samples sit in elements
 * 1 to n. Called with 1, it must give numpy's rfft with the imaginary parts negated, packed as n/2
 * complex bins. Called with 0 and then -1, it must return the samples scaled by n/2. Lengths
 * outside 8 to 8192 or not powers of two must raise an assertion, and a length may change from one
 * call to the next.
 */
#include "QFAudio/DSP/QFRealFFT.h"

#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "QFPythonCheck.h"

namespace FENNIC_TEST_UNIT {

namespace {

/** n random samples in elements 1 to n of a 1-based array. */
std::vector<float> oneBased(int32_t n, uint32_t seed)
{
    // A fixed seed gives the same samples on every run; the first test seeds with n itself.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    // Element 0 only fills the slot before the 1-based samples and starts at zero.
    std::vector<float> data(static_cast<size_t>(n) + 1, 0.0f);
    for (int32_t i = 1; i <= n; i++)
        data[static_cast<size_t>(i)] = distribution(generator);
    return data;
}

// The unscaled transform with negated imaginary parts, bin 0 in elements 1 and 2.
TEST(QFRealFFT, ForwardIsTheConjugatedTransformLikeNumpy)
{
    for (int32_t n : { 8, 1024, 8192 }) {
        SCOPED_TRACE(n);
        std::vector<float> data = oneBased(n, static_cast<uint32_t>(n));
        // The samples are copied before the in-place transform overwrites them, and the copy drops
        // element 0 so numpy gets a 0-based array.
        const std::vector<float> samples(data.begin() + 1, data.end());
        QFRealFFT(data.data(), n, 1);
        // For n = 8, rfft gives 5 bins, the slice keeps 4 and drops the Nyquist bin, and viewing
        // them as float64 interleaves the real and imaginary parts into 8 numbers that line up
        // with data[1..8].
        const std::vector<double> expected = pythonNumbers(
            "x = inputs[0].astype(np.float64)\n"
            "out = np.conj(np.fft.rfft(x))[:len(x) // 2].view(np.float64)",
            { samples });
        // An empty result means Python could not run numpy, so the failure says so.
        ASSERT_EQ(expected.size(), static_cast<size_t>(n)) << "python3-numpy is needed for this check";
        for (int32_t i = 1; i <= n; i++)
            ASSERT_NEAR(data[static_cast<size_t>(i)], expected[static_cast<size_t>(i - 1)], 2e-6 * n) << "element " << i;
        EXPECT_EQ(data[2], 0.0f) << "bin 0 is real";
    }
}

TEST(QFRealFFT, ForwardThenInverseGivesHalfNTimesTheSamples)
{
    constexpr int32_t kN = 1024;
    std::vector<float> data = oneBased(kN, 1u);
    // Without a Nyquist component, which the layout leaves out.
    double nyquist = 0.0;
    for (int32_t i = 1; i <= kN; i++)
        nyquist += (i % 2 ? 1.0 : -1.0) * data[static_cast<size_t>(i)];
    for (int32_t i = 1; i <= kN; i++)
        data[static_cast<size_t>(i)] -= static_cast<float>((i % 2 ? 1.0 : -1.0) * nyquist / kN);
    const std::vector<float> samples = data;

    QFRealFFT(data.data(), kN, 0);
    QFRealFFT(data.data(), kN, -1);
    EXPECT_EQ(data[0], 0.0f) << "the element before the samples stays";
    for (int32_t i = 1; i <= kN; i++)
        ASSERT_NEAR(data[static_cast<size_t>(i)], 512.0f * samples[static_cast<size_t>(i)], 5e-4f) << "element " << i;
}

TEST(QFRealFFT, LengthsOutsideThePowersOfTwoAreRefused)
{
    // 4 and 16384 are powers of two but lie outside the lengths the other tests accept (8 to
    // 8192).
    for (int32_t n : { 0, 4, 12, 1000, 16384 }) {
        SCOPED_TRACE(n);
        // The buffer always holds 16 samples, so the refusal must come before the data is touched;
        // the comparison below checks that nothing changed.
        std::vector<float> data = oneBased(16, 2u);
        const std::vector<float> before = data;
        EXPECT_EQ(raisedExceptionName([&] { QFRealFFT(data.data(), n, 1); }), "QFAssertionException");
        EXPECT_EQ(data, before);
    }
}

// A scratch grown for a long transform serves a shorter one after it.
TEST(QFRealFFT, LengthsMayChangeFromCallToCall)
{
    // 4096 comes again after 16, so a scratch grown and then used for a short length must still
    // serve the long one.
    for (int32_t n : { 64, 4096, 16, 4096, 8 }) {
        SCOPED_TRACE(n);
        std::vector<float> data(static_cast<size_t>(n) + 1, 0.0f);
        data[1] = 1.0f; // an impulse: every bin is (1, 0)
        QFRealFFT(data.data(), n, 1);
        for (int32_t bin = 0; bin < n / 2; bin++) {
            ASSERT_EQ(data[static_cast<size_t>(2 * bin + 1)], 1.0f);
            ASSERT_EQ(data[static_cast<size_t>(2 * bin + 2)], 0.0f);
        }
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
