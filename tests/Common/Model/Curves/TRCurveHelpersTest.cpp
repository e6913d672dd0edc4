/*
 * Checks the curve helpers against reference results: the cosine-window and one-pole smoothers in
 * each edge mode, the cosine bump curve, the median, simple fractions and the shelving filter.
 * Most references come from a single numpy or scipy run per test through pythonNumbers, and an
 * empty result makes the test skip. The short-curve and edge-value tests use onePoleModel instead.
 * Other tests pin down which inputs leave a curve untouched and which are refused with
 * QFAssertionException before any sample changes. The last test checks that smoothing with
 * reserved work space allocates nothing while another thread smooths at the same time.
 */
#include "Common/Model/Curves/TRCurveHelpers.h"

#include "Common/Model/Curves/WBPosValue.h"
#include "QFAudio/QFAllocationCounter.h"
#include "QFAudio/QFPythonCheck.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Fixed seeds make each test's curve the same on every run, with values drawn from -1 up to 1.
std::vector<float> randomCurve(size_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    std::vector<float> curve(count);
    for (float& value : curve)
        value = values(generator);
    return curve;
}

// The ASSERT macros return from this helper only, so a mismatch stops the comparison of this part
// while the calling test goes on to its next part.
void expectNear(const std::vector<float>& actual, const std::vector<double>& expected, double tolerance, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); i++)
        ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " at " << i;
}

// numpy's padding modes that continue a curve as each edge mode does.
const char* const kNumpyPadding[] = {
    "mode='constant'",
    "mode='edge'",
    "mode='reflect'",
    "mode='reflect', reflect_type='odd'",
};

// A one-pole pass written from the definition: the whole padded array, forward, then back.
std::vector<float> onePoleModel(const std::vector<float>& curve, float a, std::vector<float> before, std::vector<float> after, bool backward)
{
    // `before` runs outward from the curve; the model lays it out from the far end.
    std::vector<float> padded(before.rbegin(), before.rend());
    // `after` is already in outward order, so it follows the curve as it stands.
    padded.insert(padded.end(), curve.begin(), curve.end());
    padded.insert(padded.end(), after.begin(), after.end());
    // Starting the state at the first padded sample makes the first output equal that sample,
    // since v + a * (v - v) = v.
    float state = padded.front();
    // Each output is (1 - a) times the input plus a times the previous output; with a = 0.5, input
    // 4 and state 2 this gives 3.
    for (float& v : padded)
        v = state = v + a * (state - v);
    if (backward) {
        // The backward pass starts from the last forward output and runs over the whole padded
        // array, so the padding shapes both passes.
        state = padded.back();
        for (size_t i = padded.size(); i-- > 0;)
            padded[i] = state = padded[i] + a * (state - padded[i]);
    }
    // Only the samples lined up with the curve are returned, which skips before.size() samples at
    // the front.
    return std::vector<float>(padded.begin() + static_cast<std::ptrdiff_t>(before.size()),
                              padded.begin() + static_cast<std::ptrdiff_t>(before.size() + curve.size()));
}

} // namespace

// The Python window keeps h = int(w - 0.001), which is 4 for width 4.5 and 7 for width 7.25. Its
// weights are cos(|k| * step) for k from -h to h, with step pi / 2 / w, normalised to sum to 1.
// Padding by h and a 'valid' convolution give one result per sample, so each block of 40 results
// answers one run.
TEST(TRCurveHelpersTest, TheCosineSmootherMatchesAConvolutionOfTheCurvePaddedByEachEdgeMode)
{
    const std::vector<float> curve = randomCurve(40, 7);
    // One Python run answers the four edge modes at width 4.5 (half-width 4), then the doubles
    // at width 7.25, whose weights use the window's step rounded to a float as the smoother does.
    std::string lines = "def window(w, step):\n"
                        "    h = int(w - 0.001)\n"
                        "    weights = np.sin(np.pi / 2 + np.abs(np.arange(-h, h + 1)) * step)\n"
                        "    return h, weights / weights.sum()\n"
                        "x = inputs[0].astype(np.float64)\n"
                        "h, weights = window(4.5, np.pi / 2 / 4.5)\n"
                        "out = []\n";
    // The four paddings are appended in edge-mode order 0 to 3, which is the order the loop below
    // reads them.
    for (const char* padding : kNumpyPadding)
        lines += "out.append(np.convolve(np.pad(x, h, " + std::string(padding) + "), weights, 'valid'))\n";
    lines += "h, weights = window(7.25, np.float64(np.float32(np.pi / 2 / 7.25)))\n"
             "out.append(np.convolve(np.pad(x, h, mode='reflect', reflect_type='odd'), weights, 'valid'))\n"
             "out = np.concatenate(out)";
    const std::vector<double> expected = pythonNumbers(lines, { curve });
    if (expected.empty())
        GTEST_SKIP() << "python3 with numpy is not available";
    ASSERT_EQ(expected.size(), 5 * curve.size());
    for (int32_t mode = 0; mode < 4; mode++) {
        std::vector<float> smoothed = curve;
        // The mode picks its block of 40 in expected; the 2e-6 tolerance allows for float
        // arithmetic against numpy's doubles.
        TRSmoothCurveWithCosineWindow(static_cast<int32_t>(smoothed.size()), smoothed.data(), 4.5f, mode);
        const auto first = expected.begin() + mode * static_cast<std::ptrdiff_t>(curve.size());
        expectNear(smoothed, std::vector<double>(first, first + static_cast<std::ptrdiff_t>(curve.size())), 2e-6, "edge mode " + std::to_string(mode));
    }
    std::vector<double> doubles(curve.begin(), curve.end());
    // The double smoother takes no edge mode and is compared with the odd-reflect padding at
    // 1e-14. That tight match holds because the Python window uses the same float-rounded step.
    TRSmoothDoubleCurveWithCosineWindow(static_cast<int32_t>(doubles.size()), doubles.data(), 7.25f);
    for (size_t i = 0; i < doubles.size(); i++)
        EXPECT_NEAR(doubles[i], expected[4 * curve.size() + i], 1e-14) << i;
}

// In the Python, lfilter with [1 - a] over [1, -a] is the same recurrence as onePoleModel, and zi
// = a * x[0] makes the first output x[0]. The both-ways result smooths the reversed forward output
// of the whole padded array before 12 samples are cropped from each side.
TEST(TRCurveHelpersTest, TheOnePoleSmootherMatchesLfilterOverThePaddedCurveForwardAndBack)
{
    const std::vector<float> curve = randomCurve(64, 11);
    const float a = static_cast<float>(std::exp(-2.5 / 12.5)); // continues 12 samples at each end
    // The work length reported for this coefficient equals the 12 samples the Python side pads by.
    ASSERT_EQ(TRSmoothCurveWorkLength(a), 12u);
    // One Python run answers every mode forward, then both ways, one after the other.
    const std::vector<double> expected = pythonNumbers("from scipy.signal import lfilter\n"
                                                       "a = np.float64(np.float32(np.exp(-2.5 / 12.5)))\n"
                                                       "def smooth(x):\n"
                                                       "    return lfilter([1 - a], [1, -a], x, zi=[a * x[0]])[0]\n"
                                                       "c = inputs[0].astype(np.float64)\n"
                                                       "padded = [np.pad(c, 12, mode='constant'), np.pad(c, 12, mode='edge'),\n"
                                                       "          np.pad(c, 12, mode='reflect'), np.pad(c, 12, mode='reflect', reflect_type='odd'),\n"
                                                       "          np.pad(c, 12, mode='constant', constant_values=(0.75, -0.5))]\n"
                                                       "out = []\n"
                                                       "for x in padded:\n"
                                                       "    y = smooth(x)\n"
                                                       "    out += [y[12:-12], smooth(y[::-1])[::-1][12:-12]]\n"
                                                       "out = np.concatenate(out)",
                                                       { curve });
    if (expected.empty())
        GTEST_SKIP() << "python3 with scipy is not available";
    // The expected values are ten blocks of 64: for modes 0 to 4, forward and then both ways, in
    // the order the loop reads them. Mode 4 is padded with the constants 0.75 before and -0.5
    // after.
    ASSERT_EQ(expected.size(), 10 * curve.size());
    auto next = expected.begin();
    for (int32_t mode = 0; mode <= 4; mode++) {
        for (bool backward : { false, true }) {
            std::vector<float> smoothed = curve;
            // The edge values 0.75 and -0.5 go to every mode, yet modes 0 to 3 match paddings that
            // do not use them.
            TRSmoothCurve(static_cast<int32_t>(smoothed.size()), smoothed.data(), a, mode, 0.75f, -0.5f, backward);
            const std::vector<double> part(next, next + static_cast<std::ptrdiff_t>(curve.size()));
            next += static_cast<std::ptrdiff_t>(curve.size());
            expectNear(smoothed, part, 2e-5, "edge mode " + std::to_string(mode) + (backward ? " both ways" : " forward"));
        }
    }
}

TEST(TRCurveHelpersTest, TheOnePoleSmootherContinuesAShortCurveWithinItsOwnSamples)
{
    // A continuation of 8 samples around a curve of 3: mirrored indexes stop at the other end.
    const std::vector<float> curve { 1.0f, 4.0f, 2.0f };
    // Work length 8 exceeds the curve of 3, so each continuation runs past the far end of the
    // curve.
    const float a = static_cast<float>(std::exp(-2.5 / 8.5));
    ASSERT_EQ(TRSmoothCurveWorkLength(a), 8u);
    struct Case {
        int32_t mode;
        std::vector<float> before;
        std::vector<float> after;
    };
    // Mirror reflects without repeating the edge: before 1 come 4, then 2, held at the far end;
    // after 2 come 4, then 1, held. Extrapolate reflects through the edge: 2 * 1 - 4 = -2, then 2
    // * 1 - 2 = 0, held; after, 2 * 2 - 4 = 0, then 2 * 2 - 1 = 3, held.
    const Case cases[] {
        { TRCurveEdgeMirror, { 4, 2, 2, 2, 2, 2, 2, 2 }, { 4, 1, 1, 1, 1, 1, 1, 1 } },
        { TRCurveEdgeExtrapolate, { -2, 0, 0, 0, 0, 0, 0, 0 }, { 0, 3, 3, 3, 3, 3, 3, 3 } },
    };
    for (const Case& c : cases) {
        std::vector<float> smoothed = curve; // exactly sized, so the sanitizer sees any stray read
        // Both edge values are 0 because these two modes continue the curve from its own samples.
        TRSmoothCurve(3, smoothed.data(), a, c.mode, 0.0f, 0.0f, true);
        const std::vector<float> expected = onePoleModel(curve, a, c.before, c.after, true);
        for (size_t i = 0; i < curve.size(); i++)
            EXPECT_FLOAT_EQ(smoothed[i], expected[i]) << "mode " << c.mode << " at " << i;
    }
}

TEST(TRCurveHelpersTest, TheCosineSmootherStaysInsideACurveShorterThanItsWindow)
{
    // Half-width 6 over curves of 1 to 4 samples: a constant curve stays constant in every mode
    // that continues it by its own samples, and nothing is read outside it.
    for (int32_t count = 1; count <= 4; count++) {
        // Zero mode is left out because padding with zeros would pull a constant curve toward
        // zero.
        for (int32_t mode : { TRCurveEdgeHold, TRCurveEdgeMirror, TRCurveEdgeExtrapolate }) {
            std::vector<float> floats(static_cast<size_t>(count), 2.5f);
            // By the window rule of the first test, width 6.5 gives half-width 6, which is longer
            // than every curve here.
            TRSmoothCurveWithCosineWindow(count, floats.data(), 6.5f, mode);
            for (float value : floats)
                EXPECT_NEAR(value, 2.5f, 1e-6f) << "count " << count << " mode " << mode;
        }
        std::vector<double> doubles(static_cast<size_t>(count), -1.5);
        TRSmoothDoubleCurveWithCosineWindow(count, doubles.data(), 6.5f);
        for (double value : doubles)
            EXPECT_NEAR(value, -1.5, 1e-12) << "count " << count;
    }
    std::vector<float> ramp { 0.0f, 1.0f };
    TRSmoothCurveWithCosineWindow(2, ramp.data(), 6.5f, TRCurveEdgeMirror);
    // Continued by 1s before and 0s after: the symmetric window's two results add up to 1.
    EXPECT_NEAR(ramp[0] + ramp[1], 1.0f, 1e-6f);
    // The first sample has the 1s on its side, so it ends up the larger of the two.
    EXPECT_GT(ramp[0], ramp[1]);
}

// Each case has to return the curve bit for bit. Coefficient 0 already gives y = x in the
// recurrence. Coefficients 1, below 0, above 1 and not a number are expected to leave the samples
// as they are. The same goes for widths of 1 or less, lengths below 1, not a number or infinite,
// and a count of 0.
TEST(TRCurveHelpersTest, SmoothingsThatLeaveTheCurveAsItIs)
{
    const std::vector<float> curve = randomCurve(16, 3);
    struct Case {
        const char* what;
        void (*smooth)(std::vector<float>& samples);
    };
    // The no-samples case passes a 16-sample buffer with count 0, so any write would show.
    const Case cases[] {
        { "cosine window of width 1", [](std::vector<float>& s) { TRSmoothCurveWithCosineWindow(16, s.data(), 1.0f, TRCurveEdgeZero); } },
        { "cosine window below width 1", [](std::vector<float>& s) { TRSmoothCurveWithCosineWindow(16, s.data(), 0.5f, TRCurveEdgeZero); } },
        { "cosine window of no width", [](std::vector<float>& s) { TRSmoothCurveWithCosineWindow(16, s.data(), kNaN, TRCurveEdgeZero); } },
        { "coefficient 0", [](std::vector<float>& s) { TRSmoothCurve(16, s.data(), 0.0f, TRCurveEdgeHold, 0.0f, 0.0f, true); } },
        { "coefficient 1", [](std::vector<float>& s) { TRSmoothCurve(16, s.data(), 1.0f, TRCurveEdgeHold, 0.0f, 0.0f, true); } },
        { "negative coefficient", [](std::vector<float>& s) { TRSmoothCurve(16, s.data(), -0.5f, TRCurveEdgeHold, 0.0f, 0.0f, true); } },
        { "coefficient above 1", [](std::vector<float>& s) { TRSmoothCurve(16, s.data(), 1.5f, TRCurveEdgeHold, 0.0f, 0.0f, true); } },
        { "coefficient not a number", [](std::vector<float>& s) { TRSmoothCurve(16, s.data(), kNaN, TRCurveEdgeHold, 0.0f, 0.0f, true); } },
        { "length below 1", [](std::vector<float>& s) { TRSmoothCurveWithEdgeMode(s.data(), 16, 0.9f, TRCurveEdgeZero); } },
        { "length not a number", [](std::vector<float>& s) { TRSmoothCurveWithEdgeValues(s.data(), 16, kNaN, 1.0f, 1.0f); } },
        { "infinite length", [](std::vector<float>& s) { TRSmoothCurveWithEdgeValues(s.data(), 16, kInfinity, 1.0f, 1.0f); } },
        { "no samples", [](std::vector<float>& s) { TRSmoothCurve(0, s.data(), 0.5f, TRCurveEdgeZero, 0.0f, 0.0f, true); } },
    };
    for (const Case& c : cases) {
        std::vector<float> samples = curve;
        c.smooth(samples);
        EXPECT_EQ(samples, curve) << c.what;
    }
    // Holding a constant curve keeps it exactly, one way or both.
    for (bool backward : { false, true }) {
        std::vector<float> constant(32, 0.3f);
        // Hold continues a constant curve with its own value, so the edge values of 5.0 do not
        // reach the result and every pass returns exactly 0.3.
        TRSmoothCurve(32, constant.data(), 0.9f, TRCurveEdgeHold, 5.0f, 5.0f, backward);
        EXPECT_EQ(constant, std::vector<float>(32, 0.3f));
    }
}

TEST(TRCurveHelpersTest, EdgeValueSmoothingIsTheOnePoleSmootherWithTheValuesBothWays)
{
    const std::vector<float> curve = randomCurve(30, 5);
    std::vector<float> smoothed = curve;
    TRSmoothCurveWithEdgeValues(smoothed.data(), 30, 10.0f, 2.0f, -3.0f);
    // Length 10 maps to the coefficient exp(-2.5 / 10) = exp(-0.25), like the exp(-2.5 / length)
    // coefficients elsewhere. The edge values 2 and -3 fill 10 model samples on each side.
    const auto a = static_cast<float>(std::exp(-0.25));
    EXPECT_EQ(TRSmoothCurveWorkLength(a), 10u);
    const std::vector<float> expected = onePoleModel(curve, a, std::vector<float>(10, 2.0f), std::vector<float>(10, -3.0f), true);
    for (size_t i = 0; i < curve.size(); i++)
        EXPECT_FLOAT_EQ(smoothed[i], expected[i]) << i;

    std::vector<float> byMode = curve;
    TRSmoothCurveWithEdgeMode(byMode.data(), 30, 10.0f, TRCurveEdgeHold);
    std::vector<float> direct = curve;
    TRSmoothCurve(30, direct.data(), a, TRCurveEdgeHold, 0.0f, 0.0f, true);
    // Smoothing by edge mode with hold uses that same coefficient, so the two results are compared
    // for exact equality.
    EXPECT_EQ(byMode, direct);
}

TEST(TRCurveHelpersTest, WrongEdgeModesAndTooLittleWorkSpaceAreRefused)
{
    std::vector<float> samples = randomCurve(8, 1);
    const std::vector<float> before = samples;
    // Edge mode 5 is outside the known modes, the cosine window does not take TRCurveEdgeValues,
    // width 1e30 is refused, and work space one sample short of TRSmoothCurveWorkLength is
    // refused. The final check shows that each refusal left every sample unchanged.
    EXPECT_EQ(raisedExceptionName([&] { TRSmoothCurve(8, samples.data(), 0.5f, 5, 0.0f, 0.0f, true); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { TRSmoothCurveWithCosineWindow(8, samples.data(), 3.0f, TRCurveEdgeValues); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { TRSmoothCurveWithCosineWindow(8, samples.data(), 1e30f, TRCurveEdgeZero); }), "QFAssertionException");
    std::vector<float> work(TRSmoothCurveWorkLength(0.9f) - 1);
    EXPECT_EQ(raisedExceptionName([&] { TRSmoothCurve(8, samples.data(), 0.9f, TRCurveEdgeZero, 0.0f, 0.0f, true, work); }),
              "QFAssertionException");
    EXPECT_EQ(samples, before);
}

// Position 2.4 puts the peak at 2. Width 2.5 gives half-width 2 and step pi / 2 / 2.5 = pi / 5,
// hence the cos weights below. The 9s are overwritten rather than added to, and the peak of value
// 5 is scaled to 1.
TEST(TRCurveHelpersTest, CosineBumpsPeakAtTheRoundedPositionsScaledToOne)
{
    QFAutoreleasePoolScope pool;
    auto* entries = QFList::createWithObjects(WBPosValue::createWithPositionAndValue(2.4, 5.0));
    std::vector<float> curve(8, 9.0f);
    TRMakeCosineBumpCurve(curve.data(), 8, 2.5f, entries);
    // Half-width 2: weights cos(pi/5) and cos(2pi/5) beside the peak, nothing further out.
    const float side = static_cast<float>(std::cos(std::numbers::pi / 5.0));
    const float outer = static_cast<float>(std::cos(2.0 * std::numbers::pi / 5.0));
    const std::vector<float> expected { outer, side, 1.0f, side, outer, 0.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < curve.size(); i++)
        EXPECT_NEAR(curve[i], expected[i], 1e-6f) << i;

    // Overlapping bumps add; bumps beyond either end add only what falls inside; a position
    // that is not a number adds nothing.
    entries->addObject(WBPosValue::createWithPositionAndValue(3.6, 5.0));
    entries->addObject(WBPosValue::createWithPositionAndValue(-2.0, 1.0));
    entries->addObject(WBPosValue::createWithPositionAndValue(9.0, 1.0));
    // Positions that are not a number, or as large as 1e300, are expected to add nothing, even
    // with value 100.
    entries->addObject(WBPosValue::createWithPositionAndValue(std::nan(""), 100.0));
    entries->addObject(WBPosValue::createWithPositionAndValue(1e300, 100.0));
    TRMakeCosineBumpCurve(curve.data(), 8, 2.5f, entries);
    // Bumps of 5 centred on 2 and 4, the tails of bumps of 1 centred on -1 and 9.
    const std::vector<float> sums { 5 * outer + side, 5 * side + outer, 5 + 5 * outer, 10 * side, 5 * outer + 5, 5 * side, 5 * outer, outer };
    // Index 3 gets 5 * side from both the bump at 2 and the bump at 4, about 8.09, more than the 5
    // + 5 * outer at indexes 2 and 4, so every sum is divided by it.
    const float largest = 10 * side;
    for (size_t i = 0; i < curve.size(); i++)
        EXPECT_NEAR(curve[i], sums[i] / largest, 1e-6f) << i;

    // Below width 1 the output stays as it was.
    std::vector<float> untouched(4, 7.0f);
    // Width 0.5 is below 1, so the 7s stay as they were.
    TRMakeCosineBumpCurve(untouched.data(), 4, 0.5f, entries);
    EXPECT_EQ(untouched, std::vector<float>(4, 7.0f));
}

// Upper middle means 1, 2, 3, 4 gives 3 and 1, 1, 2, 2 gives 2. With one NaN among three values
// the expected median is 3, and with two NaNs it is NaN.
TEST(TRCurveHelpersTest, TheMedianIsTheUpperMiddleValue)
{
    struct Case {
        std::vector<float> samples;
        float median;
    };
    const Case cases[] {
        { { 3, 1, 2, 4 }, 3 }, { { 5 }, 5 }, { { 9, -1, 4 }, 4 }, { { 2, 2, 1, 1 }, 2 }, { { kNaN, 1, 3 }, 3 }, { { kNaN, kNaN, 0 }, kNaN },
    };
    for (const Case& c : cases) {
        const std::vector<float> samples = c.samples;
        const float median = TRMedianOfFloats(samples.data(), static_cast<int32_t>(samples.size()));
        if (std::isnan(c.median))
            EXPECT_TRUE(std::isnan(median));
        else
            EXPECT_EQ(median, c.median);
        // memcmp compares bits, so a NaN sample still counts as untouched, where == would report
        // it changed.
        EXPECT_EQ(std::memcmp(samples.data(), c.samples.data(), samples.size() * sizeof(float)), 0) << "the samples are not touched";
    }
    // A null pointer with count 0 returns 0.
    EXPECT_EQ(TRMedianOfFloats(nullptr, 0), 0.0f);
}

TEST(TRCurveHelpersTest, SimpleFractionsAreConvergentsWithTermsUpToEight)
{
    struct Case {
        double x;
        int32_t numerator;
        int32_t denominator;
    };
    // Zero, negative, NaN, infinite, 9.5 and 1e300 inputs all expect 1/1, while 0.05 and 1e-300
    // expect 0/1.
    const Case cases[] {
        { 0.75, 3, 4 },    { 1.5, 3, 2 },   { 3.14159, 3, 1 },   { 2.0, 2, 1 },   { 1.0 / 3.0, 1, 3 },  { 0.125, 1, 8 },
        { 0.05, 0, 1 },    { 8.0, 8, 1 },   { 9.5, 1, 1 },       { 1e300, 1, 1 }, { 7.0 / 5.0, 7, 5 },  { 0.70710678, 5, 7 },
        { 1e-300, 0, 1 },  { 0.0, 1, 1 },   { -2.5, 1, 1 },      { std::nan(""), 1, 1 }, { std::numeric_limits<double>::infinity(), 1, 1 },
    };
    for (const Case& c : cases) {
        // Both outputs start at -1, so a case that the function leaves unset cannot pass.
        int32_t numerator = -1;
        int32_t denominator = -1;
        TRFindSimpleFraction(&numerator, &denominator, c.x);
        EXPECT_EQ(numerator, c.numerator) << c.x;
        EXPECT_EQ(denominator, c.denominator) << c.x;
    }
}

TEST(TRCurveHelpersTest, TheShelfMatchesLfilterForwardThenBackward)
{
    const std::vector<float> input = randomCurve(256, 13);
    struct Case {
        bool low;
        float gain;
        const char* coefficients;
    };
    // A = 10 ^ (gain / 40), w0 = 2 pi * 2000 / 44100, and s = sqrt(A) * sin(w0) / 0.8, where 0.8
    // is the quality passed to the filter. kLow and kHigh turn these into the b and a coefficients
    // of a second-order low or high shelf.
    const char* const kLow = "b = [A*((A+1)-(A-1)*c+s), 2*A*((A-1)-(A+1)*c), A*((A+1)-(A-1)*c-s)]\n"
                             "a = [(A+1)+(A-1)*c+s, -2*((A-1)+(A+1)*c), (A+1)+(A-1)*c-s]\n";
    const char* const kHigh = "b = [A*((A+1)+(A-1)*c+s), -2*A*((A-1)+(A+1)*c), A*((A+1)+(A-1)*c-s)]\n"
                              "a = [(A+1)-(A-1)*c+s, 2*((A-1)-(A+1)*c), (A+1)-(A-1)*c-s]\n";
    const Case cases[] { { true, 6.0f, kLow }, { true, -12.0f, kLow }, { false, 6.0f, kHigh }, { false, -40.0f, kHigh } };
    // One Python run answers every case, one after the other.
    std::string lines = "from scipy.signal import lfilter\n"
                        "x = inputs[0].astype(np.float64)\n"
                        "w0 = 2 * np.pi * 2000 / 44100\n"
                        "c = np.cos(w0)\n"
                        "out = []\n";
    for (const Case& c : cases) {
        // std::to_string prints the gain with six decimals, which is exact for these gains. Each
        // case filters forward, reverses, filters again and reverses back.
        lines += "A = 10 ** (" + std::to_string(c.gain) + " / 40)\n"
                 "s = np.sqrt(A) * np.sin(w0) / 0.8\n"
            + c.coefficients + "out.append(lfilter(b, a, lfilter(b, a, x)[::-1])[::-1])\n";
    }
    lines += "out = np.concatenate(out)";
    const std::vector<double> expected = pythonNumbers(lines, { input });
    if (expected.empty())
        GTEST_SKIP() << "python3 with scipy is not available";
    ASSERT_EQ(expected.size(), 4 * input.size());
    auto next = expected.begin();
    for (const Case& c : cases) {
        std::vector<float> output(input.size());
        // A low case asks only for the low output and a high case only for the high output,
        // passing null for the other.
        TRShelvingFilter(256, input.data(), c.low ? output.data() : nullptr, c.low ? nullptr : output.data(), c.gain, 2000.0f, 0.8f, 44100.0f);
        const std::vector<double> part(next, next + static_cast<std::ptrdiff_t>(input.size()));
        next += static_cast<std::ptrdiff_t>(input.size());
        expectNear(output, part, 2e-4, std::string(c.low ? "low" : "high") + " shelf of " + std::to_string(c.gain) + " dB");
    }
}

TEST(TRCurveHelpersTest, BothShelfOutputsSplitTheInputAndAFlatShelfPassesIt)
{
    const std::vector<float> input = randomCurve(128, 17);
    std::vector<float> low(128);
    std::vector<float> high(128, 5.0f);
    // High starts at 5, so a sample the filter skipped would show. High is expected to equal input
    // minus low exactly.
    TRShelvingFilter(128, input.data(), low.data(), high.data(), -20.0f, 300.0f, 0.7f, 8000.0f);
    for (size_t i = 0; i < input.size(); i++)
        EXPECT_EQ(high[i], input[i] - low[i]) << i;

    struct Case {
        const char* what;
        float gain;
        float quality;
        float rate;
    };
    // No boost or cut, zero quality, a rate that is not positive, or a gain that is not a number:
    // each passes the input to low and leaves high at zero, within 1e-5.
    const Case cases[] {
        { "0 dB", 0.0f, 0.8f, 44100.0f },     { "zero quality", 12.0f, 0.0f, 44100.0f }, { "zero rate", 12.0f, 0.8f, 0.0f },
        { "negative rate", 12.0f, 0.8f, -1.0f }, { "gain not a number", kNaN, 0.8f, 44100.0f },
    };
    for (const Case& c : cases) {
        TRShelvingFilter(128, input.data(), low.data(), high.data(), c.gain, 1000.0f, c.quality, c.rate);
        for (size_t i = 0; i < input.size(); i++) {
            ASSERT_NEAR(low[i], input[i], 1e-5f) << c.what << " at " << i;
            ASSERT_NEAR(high[i], 0.0f, 1e-5f) << c.what << " at " << i;
        }
    }
    // In place on the high output, as the transient detection filters a copy.
    std::vector<float> inPlace = input;
    std::vector<float> separate(128);
    // The high output may be the input buffer itself; the result matches a separate output
    // exactly.
    TRShelvingFilter(128, inPlace.data(), nullptr, inPlace.data(), -40.0f, 500.0f, 0.8f, 441.0f);
    TRShelvingFilter(128, input.data(), nullptr, separate.data(), -40.0f, 500.0f, 0.8f, 441.0f);
    EXPECT_EQ(inPlace, separate);
}

TEST(TRCurveHelpersTest, ThreadsSmoothAtOnceAndReservedWorkSpaceAllocatesNothing)
{
    const std::vector<float> curve = randomCurve(2048, 23);
    const float a = static_cast<float>(std::exp(-2.5 / 40.0));
    // The reference is made before the threads start, using the smoother's own scratch.
    std::vector<float> reference = curve;
    TRSmoothCurve(2048, reference.data(), a, TRCurveEdgeExtrapolate, 0.0f, 0.0f, true);

    // The audio thread's way: work space reserved before, smoothing under the counter.
    std::vector<float> work(TRSmoothCurveWorkLength(a));
    int64_t audioAllocations = -1;
    bool audioMatched = true;
    std::thread audio([&] {
        std::vector<float> samples(curve.size());
        // The counter covers all 200 rounds. The work space and samples are sized before it
        // starts, so both its allocation and free counts are expected to be 0.
        QFAllocationCounter counter;
        for (int32_t round = 0; round < 200; round++) {
            std::copy(curve.begin(), curve.end(), samples.begin());
            TRSmoothCurve(2048, samples.data(), a, TRCurveEdgeExtrapolate, 0.0f, 0.0f, true, work);
            // Exact equality shows that the reserved-work path gives the same bits as the
            // reference made without it.
            audioMatched = audioMatched && samples == reference;
        }
        counter.stop();
        audioAllocations = counter.getAllocations() + counter.getFrees();
    });
    // Meanwhile another thread smooths with its own scratch, growing it as lengths change.
    bool otherMatched = true;
    std::thread other([&] {
        for (int32_t round = 0; round < 200; round++) {
            // The length changes every round, from 1024 up to 1223.
            std::vector<float> samples(curve.begin(), curve.begin() + 1024 + round);
            std::vector<float> expected = samples;
            TRSmoothCurve(static_cast<int32_t>(samples.size()), samples.data(), a, TRCurveEdgeExtrapolate, 0.0f, 0.0f, true);
            std::vector<float> ownWork(TRSmoothCurveWorkLength(a));
            TRSmoothCurve(static_cast<int32_t>(expected.size()), expected.data(), a, TRCurveEdgeExtrapolate, 0.0f, 0.0f, true, ownWork);
            // Each round compares smoothing without work space against smoothing with its own
            // work, and also calls the median on the first 9 samples, whose size is expected below
            // 1.
            otherMatched = otherMatched && samples == expected && std::abs(TRMedianOfFloats(samples.data(), 9)) < 1.0f;
        }
        // Releases the curve scratch buffers once this thread is done smoothing.
        TRFreeCurveScratchBuffers();
    });
    audio.join();
    other.join();
    // audioAllocations and the two match flags are plain variables, each written by one thread;
    // the joins above make them final before these checks.
    EXPECT_EQ(audioAllocations, 0);
    EXPECT_TRUE(audioMatched);
    EXPECT_TRUE(otherMatched);
}

} // namespace FENNIC_TEST_UNIT
