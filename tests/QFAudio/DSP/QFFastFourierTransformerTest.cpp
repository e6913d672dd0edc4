/*
 * Tests QFFastFourierTransformer's accepted sizes and their exception, and the scaling and sign of
 * its forward output. It also checks agreement with numpy through pythonNumbers, exact round
 * trips, bit-identical results for in-place and offset arrays, no allocation during transforms,
 * and concurrent use on several threads. A spectrum is N floats read as N/2 (real, imaginary)
 * pairs, bins 0 to N/2 - 1, with no Nyquist bin. Each test makes its transformers through make,
 * and the test's autorelease pool owns them.
 */
#include "QFAudio/DSP/QFFastFourierTransformer.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "QFAllocationCounter.h"
#include "QFPythonCheck.h"

namespace FENNIC_TEST_UNIT {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A fixed seed gives the same uniform samples in [-1, 1) on every run.
std::vector<float> randomSamples(int32_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<size_t>(count));
    for (float& sample : samples)
        sample = distribution(generator);
    return samples;
}

/** The samples less their Nyquist component, which the spectra leave out. */
std::vector<float> withoutNyquist(std::vector<float> samples)
{
    // Projects the samples onto the alternating sequence and subtracts it. For {1, 0, 1, 0}: the
    // sum 2 over 4 gives 0.5, and the result is {0.5, 0.5, 0.5, 0.5}.
    double nyquist = 0.0;
    for (size_t n = 0; n < samples.size(); n++)
        nyquist += (n % 2 ? -1.0 : 1.0) * samples[n];
    nyquist /= static_cast<double>(samples.size());
    for (size_t n = 0; n < samples.size(); n++)
        samples[n] = static_cast<float>(samples[n] - (n % 2 ? -nyquist : nyquist));
    return samples;
}

// `expected` must be at least as long as `values`.
double largestDifference(const std::vector<float>& values, const std::vector<double>& expected)
{
    double largest = 0.0;
    for (size_t i = 0; i < values.size(); i++)
        largest = std::max(largest, std::fabs(values[i] - expected[i]));
    return largest;
}

class QFFastFourierTransformerTest : public testing::Test {
protected:
    QFFastFourierTransformer* make(int32_t size)
    {
        // Autoreleased first, so a size that raises leaves nothing behind.
        auto* fft = QFAutorelease(new QFFastFourierTransformer);
        // initWithSize may raise, and the pool then frees the object. The pointer returned is not
        // the caller's to release.
        fft->initWithSize(size);
        return fft;
    }
};

TEST_F(QFFastFourierTransformerTest, OnlyPowersOfTwoFrom8To8192AreSizes)
{
    // Covers sizes below 8, above 8192, not a power of two, zero and negative. make runs twice per
    // size, once for the name and once for the reason.
    for (int32_t size : { 4, 16384, 1000, 0, -8, 12, 8193 }) {
        SCOPED_TRACE(size);
        EXPECT_EQ(raisedExceptionName([&] { make(size); }), "QFMathException");
        EXPECT_EQ(raisedExceptionReason([&] { make(size); }), "QFFastFourierTransformer initialized with inappropriate table size");
    }
    for (int32_t p = 3; p <= 13; p++) {
        QFFastFourierTransformer* fft = make(1 << p);
        EXPECT_EQ(fft->getSize(), 1 << p);
        EXPECT_EQ(fft->getHalfSize(), 1 << (p - 1));
        EXPECT_EQ(fft->getLog2Size(), p);
    }
}

TEST_F(QFFastFourierTransformerTest, ATransformerWithoutSizeRefusesToTransform)
{
    auto* fft = QFAutorelease(new QFFastFourierTransformer);
    // After the failed init the transformer has no size. Both transforms then raise, and data[7]
    // shows the array was left untouched.
    EXPECT_EQ(raisedExceptionName([&] { fft->initWithSize(100); }), "QFMathException");
    float data[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    EXPECT_EQ(raisedExceptionName([&] { fft->forwardTransform(data, data); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { fft->inverseTransform(data, data); }), "QFAssertionException");
    EXPECT_EQ(data[7], 8.0f);
}

// Amplitude scaling and signs: cos and sin of amplitude 1 at bin 5 are (1, 0) and (0, 1); a
// constant 1 is (2, 0) at bin 0.
TEST_F(QFFastFourierTransformerTest, ForwardGivesAmplitudesWithTheImaginaryPartsOfASine)
{
    struct Case {
        const char* name;
        double (*signal)(int32_t n, int32_t size);
        int32_t bin;
        float real;
        float imaginary;
    };
    // Shifted sine: 0.5 sin(θ + π/4) = 0.5 cos(π/4) sin θ + 0.5 sin(π/4) cos θ, which gives
    // 0.35355 for both the real and imaginary parts of bin 7.
    const Case cases[] {
        { "constant", [](int32_t, int32_t) { return 1.0; }, 0, 2.0f, 0.0f },
        { "cosine", [](int32_t n, int32_t size) { return std::cos(2.0 * kPi * 5 * n / size); }, 5, 1.0f, 0.0f },
        { "sine", [](int32_t n, int32_t size) { return std::sin(2.0 * kPi * 5 * n / size); }, 5, 0.0f, 1.0f },
        { "shifted sine", [](int32_t n, int32_t size) { return 0.5 * std::sin(2.0 * kPi * 7 * n / size + kPi / 4); }, 7, 0.35355339f, 0.35355339f },
    };
    for (int32_t size : { 16, 256, 8192 }) {
        QFFastFourierTransformer* fft = make(size);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at size " << size);
            std::vector<float> samples(static_cast<size_t>(size));
            for (int32_t n = 0; n < size; n++)
                samples[static_cast<size_t>(n)] = static_cast<float>(c.signal(n, size));
            // Prefilled with -99, so any entry the transform leaves unwritten fails the check.
            std::vector<float> spectrum(static_cast<size_t>(size), -99.0f);
            fft->forwardTransform(spectrum.data(), samples.data());
            // Every other bin must be zero within 1e-5.
            for (int32_t bin = 0; bin < size / 2; bin++) {
                const float real = bin == c.bin ? c.real : 0.0f;
                const float imaginary = bin == c.bin ? c.imaginary : 0.0f;
                ASSERT_NEAR(spectrum[static_cast<size_t>(2 * bin)], real, 1e-5f) << "bin " << bin;
                ASSERT_NEAR(spectrum[static_cast<size_t>(2 * bin + 1)], imaginary, 1e-5f) << "bin " << bin;
            }
        }
    }
}

// numpy's rfft in double precision is the reference: bin k is (2/N) conj(X_k).
TEST_F(QFFastFourierTransformerTest, ForwardAndInverseAgreeWithNumpy)
{
    for (int32_t size : { 8, 64, 1024, 8192 }) {
        SCOPED_TRACE(size);
        QFFastFourierTransformer* fft = make(size);
        // Separate seeds per size give the forward input and a random spectrum for the inverse.
        const std::vector<float> samples = randomSamples(size, 11u + static_cast<uint32_t>(size));
        const std::vector<float> spectrumIn = randomSamples(size, 29u + static_cast<uint32_t>(size));

        std::vector<float> spectrum(static_cast<size_t>(size));
        fft->forwardTransform(spectrum.data(), samples.data());
        std::vector<float> signal(static_cast<size_t>(size));
        fft->inverseTransform(spectrumIn.data(), signal.data());

        // Y treats the random spectrum as N/2 complex bins. It undoes the forward scaling by
        // conjugating and multiplying by n/2, then appends a zero Nyquist bin before irfft. The
        // output is 2N numbers: N spectrum floats followed by N signal samples.
        const std::vector<double> expected = pythonNumbers(
            "x = inputs[0].astype(np.float64)\n"
            "n = len(x)\n"
            "X = np.conj(np.fft.rfft(x))[:n // 2] * (2.0 / n)\n"
            "Y = inputs[1].astype(np.float64).view(np.complex128)\n"
            "Y = np.append(np.conj(Y) * (n / 2.0), 0)\n"
            "out = np.concatenate([X.view(np.float64), np.fft.irfft(Y, n)])",
            { samples, spectrumIn });
        // A Python without numpy yields fewer numbers, which this reports.
        ASSERT_EQ(expected.size(), static_cast<size_t>(2 * size)) << "python3-numpy is needed for this check";
        const std::vector<double> expectedSpectrum(expected.begin(), expected.begin() + size);
        const std::vector<double> expectedSignal(expected.begin() + size, expected.end());
        // Rounding grows with log2 N; amplitudes here are at most about 1 (spectrum) and sqrt(N) (signal).
        EXPECT_LT(largestDifference(spectrum, expectedSpectrum), 1e-6);
        // At N = 8192 the allowance is 2e-5 × 90.5, about 1.8e-3.
        EXPECT_LT(largestDifference(signal, expectedSignal), 2e-5 * std::sqrt(static_cast<double>(size)));
    }
}

TEST_F(QFFastFourierTransformerTest, InverseUndoesForwardForEverySize)
{
    for (int32_t p = 3; p <= 13; p++) {
        const int32_t size = 1 << p;
        SCOPED_TRACE(size);
        QFFastFourierTransformer* fft = make(size);
        // The spectrum drops the Nyquist component, so the inverse cannot restore it. It is
        // removed beforehand so the round trip can match. The tolerance grows with p; at N = 8192
        // it is 2.6e-5.
        const std::vector<float> samples = withoutNyquist(randomSamples(size, static_cast<uint32_t>(p)));
        std::vector<float> spectrum(static_cast<size_t>(size));
        std::vector<float> back(static_cast<size_t>(size));
        fft->forwardTransform(spectrum.data(), samples.data());
        fft->inverseTransform(spectrum.data(), back.data());
        for (int32_t n = 0; n < size; n++)
            ASSERT_NEAR(back[static_cast<size_t>(n)], samples[static_cast<size_t>(n)], 2e-6f * static_cast<float>(p)) << "sample " << n;
    }
}

// Whether the caller's arrays are aligned, shared or offset, the results are the same bits.
TEST_F(QFFastFourierTransformerTest, ArraysInPlaceOrUnalignedGiveTheSameBits)
{
    constexpr int32_t kSize = 512;
    QFFastFourierTransformer* fft = make(kSize);
    const std::vector<float> samples = randomSamples(kSize, 5u);
    // The reference results come from separate, non-overlapping arrays.
    std::vector<float> reference(kSize);
    std::vector<float> referenceBack(kSize);
    fft->forwardTransform(reference.data(), samples.data());
    fft->inverseTransform(reference.data(), referenceBack.data());

    for (int32_t offset : { 0, 1, 3 }) {
        SCOPED_TRACE(offset);
        // Four spare floats let the pointer be shifted by up to three from the vector's start.
        std::vector<float> storage(kSize + 4);
        float* data = storage.data() + offset;
        std::copy(samples.begin(), samples.end(), data);
        fft->forwardTransform(data, data);
        // std::equal compares with ==, exactly, with no tolerance.
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), data));
        fft->inverseTransform(data, data);
        EXPECT_TRUE(std::equal(referenceBack.begin(), referenceBack.end(), data));
    }
}

TEST_F(QFFastFourierTransformerTest, TransformsAllocateNothing)
{
    QFFastFourierTransformer* fft = make(2048);
    std::vector<float> samples = randomSamples(2049, 3u); // one more: the odd rounds write unaligned
    std::vector<float> spectrum(2048);
    // make runs before counting starts, so only the transforms are counted.
    QFAllocationCounter counter;
    for (int32_t i = 0; i < 4; i++) {
        fft->forwardTransform(spectrum.data(), samples.data());
        // Alternate rounds write the inverse one float further on, using the 2049th element.
        fft->inverseTransform(spectrum.data(), samples.data() + (i % 2));
    }
    counter.stop();
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
}

// Transformers of one size made and used on several threads at once share the plans.
TEST_F(QFFastFourierTransformerTest, ThreadsTransformSideBySide)
{
    constexpr int32_t kThreads = 4;
    const std::vector<float> samples = randomSamples(4096, 8u);
    std::vector<std::vector<float>> spectra(kThreads, std::vector<float>(4096));
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // A new thread has no pool of its own, so each one opens one. The transformer is made
            // and released by hand rather than through make.
            QFAutoreleasePoolScope pool;
            auto* fft = new QFFastFourierTransformer;
            fft->initWithSize(4096);
            for (int32_t i = 0; i < 20; i++)
                fft->forwardTransform(spectra[static_cast<size_t>(t)].data(), samples.data());
            fft->release();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each thread's spectrum must equal thread 0's exactly.
    for (int32_t t = 1; t < kThreads; t++)
        EXPECT_EQ(spectra[static_cast<size_t>(t)], spectra[0]);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
