/*
 * Tests the soft-limit curve on its own and the limiter processor built around it. Samples at or
 * below the knee pass unchanged, and louder ones bend toward full scale as knee + (1 - 1/(r+1)) x
 * (1 - knee), where r = (|x| - knee) / (1 - knee). The first three tests pin that curve's values,
 * its exact rounding against a long-double model, its continuity, its monotonic rise and its
 * bound. The fixture tests then run a started stereo limiter over four-frame blocks. They check
 * that the gain scales samples before the curve, how the two parameters are stored, reported and
 * observed, which channel formats are taken, and how the class description exposes the parameters
 * as attributes.
 */
#include "QFAudio/Effects/QFSimpleLimiter.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFAudioSoftLimit, SamplesUpToTheKneePassAndLouderOnesBendBelowFullScale)
{
    struct Case {
        float value, knee, expected;
    };
    // A knee of 0 bends every nonzero sample: 1.0 gives r = 1, so 0 + (1 - 1/2) x 1 = 0.5. The
    // cases at exactly 0.95 and -0.95 show that the knee itself still passes unchanged.
    const Case cases[] {
        { 0.5f, 0.95f, 0.5f },
        { 0.95f, 0.95f, 0.95f },
        { -0.95f, 0.95f, -0.95f },
        { 0.0f, 0.95f, 0.0f },
        // r = 21: 0.95 + (1 - 1/22) x 0.05
        { 2.0f, 0.95f, 0.99772727f },
        { -2.0f, 0.95f, -0.99772727f },
        // r = 401
        { 5.0f, 0.99f, 0.99997512f },
        { 1.0f, 0.0f, 0.5f },
    };
    // EXPECT_FLOAT_EQ allows a few units in the last place, so these cases fix the shape of the
    // curve; the next test checks its rounding exactly.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(QFAudioSoftLimit(c.value, c.knee), c.expected) << c.value << " at knee " << c.knee;
}

TEST(QFAudioSoftLimit, TheCurveIsEvaluatedInDoubleAndRoundedOnce)
{
    // A model of the curve written out in long double, rounded to float at the end, agrees to
    // the last bit over a sweep that crosses the knee.
    for (const float knee : { 0.0f, 0.5f, 0.95f, 0.99f }) {
        // The step is 1/512, a power of two, so every x from -4 to 4 is reached without
        // accumulated rounding, and 4 itself is included.
        for (float x = -4.0f; x <= 4.0f; x += 0.001953125f) {
            const double m = std::fabs(static_cast<double>(x));
            float expected = static_cast<float>(m);
            if (m > knee) {
                // The model multiplies by the reciprocal of the headroom rather than dividing by
                // it, because the two can differ in the last bit and the check below is exact.
                const double r = (m - knee) * (1.0 / (1.0 - knee));
                expected = static_cast<float>(knee + (1.0 - 1.0 / (r + 1.0)) * (1.0 - knee));
            }
            // The sign is restored after rounding the magnitude, so the expected curve is odd by
            // construction.
            expected = x < 0.0f ? -expected : expected;
            // ASSERT_EQ demands the identical float, so any change to the order of operations, or
            // any rounding to float partway through, fails here.
            ASSERT_EQ(QFAudioSoftLimit(x, knee), expected) << x << " at knee " << knee;
        }
    }
}

TEST(QFAudioSoftLimit, IsContinuousAtTheKneeRisesMonotonicallyAndNeverPassesFullScale)
{
    const float knee = 0.95f;
    // The first float above the knee gives r close to 0, so the output must equal the knee to
    // within 1e-6: there is no step at the knee.
    EXPECT_NEAR(QFAudioSoftLimit(std::nextafter(knee, 2.0f), knee), knee, 1e-6f);
    // Just above the knee the slope is 1.
    EXPECT_NEAR((QFAudioSoftLimit(knee + 0.001f, knee) - knee) / 0.001f, 1.0f, 0.05f);
    float previous = 0.0f;
    // Steps of 1% plus 0.001 start at 0 and reach 1000, dense near zero and the knee and sparse
    // where the curve is flat.
    for (float x = 0.0f; x < 1000.0f; x = x * 1.01f + 0.001f) {
        const float y = QFAudioSoftLimit(x, knee);
        ASSERT_GE(y, previous) << x;
        ASSERT_LE(y, 1.0f) << x;
        // Exact equality of the negated output checks that the curve is odd, bit for bit.
        ASSERT_EQ(QFAudioSoftLimit(-x, knee), -y) << x;
        previous = y;
    }
    // At 100, r = 1981, so the output is 0.95 + 0.05 x (1 - 1/1982), about 0.999975: still a float
    // below 1.
    EXPECT_LT(QFAudioSoftLimit(100.0f, knee), 1.0f);
    // An infinite input makes r infinite and 1/(r+1) zero, so the output reaches exactly full
    // scale and keeps its sign.
    EXPECT_EQ(QFAudioSoftLimit(std::numeric_limits<float>::infinity(), knee), 1.0f);
    EXPECT_EQ(QFAudioSoftLimit(-std::numeric_limits<float>::infinity(), knee), -1.0f);
    // NaN is not limited away; it comes out as NaN.
    EXPECT_TRUE(std::isnan(QFAudioSoftLimit(std::numeric_limits<float>::quiet_NaN(), knee)));
}

// Each test gets a limiter started for stereo in and out with a four-frame buffer, and it is
// stopped again after the test.
class QFSimpleLimiterTest : public testing::Test {
protected:
    void SetUp() override
    {
        limiter->setBufferSize(kFrames);
        limiter->setInputChannelFormat(QFAudioStereo);
        limiter->setOutputChannelFormat(QFAudioStereo);
        limiter->run();
    }
    void TearDown() override { limiter->stop(); }

    static constexpr int32_t kFrames = 4;
    QFSimpleLimiter* limiter = QFAutorelease(QFNew<QFSimpleLimiter>());
};

TEST_F(QFSimpleLimiterTest, ABlockIsGainedAndLimitedInPlace)
{
    // With the default gain 1 and knee 0.95, samples at or below the knee come back unchanged, and
    // 2.0 and -2.0 take the curve.
    float left[kFrames] { 0.5f, 0.95f, 2.0f, -2.0f };
    float right[kFrames] { 0.1f, -0.1f, 0.0f, 1.0f };
    // The same pointers serve as inputs and outputs, so the block is processed in place.
    float* channels[2] { left, right };
    limiter->processSamples(channels, channels, kFrames);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(left[1], 0.95f);
    EXPECT_EQ(left[2], QFAudioSoftLimit(2.0f, 0.95f));
    EXPECT_EQ(left[3], -QFAudioSoftLimit(2.0f, 0.95f));
    EXPECT_EQ(right[3], QFAudioSoftLimit(1.0f, 0.95f));

    // Parameter 0 is the gain and 1 the knee. Gain 10 turns 0.5 into 5, which at knee 0.99 gives r
    // = 401 and about 0.999975, showing that the gain is applied before the curve.
    limiter->setParameterValue(10.0f, 0);
    limiter->setParameterValue(0.99f, 1);
    float loud[kFrames] { 0.5f, 0.5f, 0.5f, 0.5f };
    float out[2][kFrames] {};
    float* inputs[2] { loud, loud };
    // Both inputs point at one array while the outputs are separate, so both output channels must
    // match.
    float* outputs[2] { out[0], out[1] };
    limiter->processSamples(inputs, outputs, kFrames);
    EXPECT_NEAR(out[0][0], 0.999975f, 1e-6f);
    EXPECT_EQ(out[1][3], out[0][0]);
    EXPECT_EQ(loud[0], 0.5f) << "separate inputs stay as they were";

    limiter->setParameterValue(0.0f, 0);
    limiter->processSamples(inputs, outputs, kFrames);
    EXPECT_EQ(out[0][2], 0.0f) << "a gain of 0 silences";

    out[0][0] = 3.0f;
    limiter->processSamples(inputs, outputs, 0);
    EXPECT_EQ(out[0][0], 3.0f) << "zero frames leave the outputs untouched";
}

TEST_F(QFSimpleLimiterTest, ParametersAreGainAndKneeStoredUnclampedAndObserved)
{
    EXPECT_EQ(limiter->getParameterCount(), 2);
    EXPECT_EQ(limiter->getParameterValue(0), 1.0f);
    EXPECT_EQ(limiter->getParameterValue(1), 0.95f);
    EXPECT_STREQ(limiter->getParameterName(0)->getCString(), "Gain");
    EXPECT_STREQ(limiter->getParameterName(1)->getCString(), "Knee");
    EXPECT_EQ(limiter->getParameterMaximum(0), 10.0f);
    EXPECT_EQ(limiter->getParameterMaximum(1), 0.99f);
    // An index past the last parameter reports a maximum of 0.
    EXPECT_EQ(limiter->getParameterMaximum(2), 0.0f);
    EXPECT_EQ(limiter->getParameterMinimum(1), 0.0f);
    EXPECT_STREQ(limiter->getParameterText(1)->getCString(), "0.95");

    QFStorage* observer = QFAutorelease(QFNew<QFStorage>());
    limiter->addParameterObserver(observer);
    limiter->setParameterValue(0.5f, 1);
    EXPECT_EQ(limiter->getParameterValue(1), 0.5f);
    // The observer storage is read here as chars; after the knee changes, its element at the
    // knee's index reads 1.
    EXPECT_EQ(*static_cast<char*>(observer->getElementAtIndex(1)), 1);
    limiter->setParameterValue(12.0f, 0);
    EXPECT_EQ(limiter->getParameterValue(0), 12.0f) << "unclamped";
    limiter->setParameterValue(0.3f, 2);
    // A set at index 2 is dropped: it reads 0 and leaves both real parameters as they were.
    EXPECT_EQ(limiter->getParameterValue(2), 0.0f);
    EXPECT_EQ(limiter->getParameterValue(0), 12.0f);
    EXPECT_EQ(limiter->getParameterValue(1), 0.5f);
    limiter->removeParameterObserver(observer);
}

TEST(QFSimpleLimiter, AcceptsEqualChannelCountsOnly)
{
    QFSimpleLimiter* limiter = QFAutorelease(QFNew<QFSimpleLimiter>());
    struct Case {
        QFAudioChannelFormat input, output;
        bool accepted;
    };
    // Layouts may differ when the channel counts agree, as QFAudioFrontRearStereo against
    // QFAudioChannelFormatBus | 4 shows; mono to stereo and QFAudioSurround51 to stereo are
    // refused.
    const Case cases[] {
        { QFAudioMono, QFAudioStereo, false },
        { QFAudioStereo, QFAudioStereo, true },
        { QFAudioChannelFormatBus | 4, QFAudioChannelFormatBus | 4, true },
        { QFAudioFrontRearStereo, QFAudioChannelFormatBus | 4, true },
        { QFAudioSurround51, QFAudioStereo, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(limiter->supportsChannelFormats(c.input, c.output), c.accepted) << c.input << " to " << c.output;
    EXPECT_TRUE(limiter->canProcessInPlace());
    EXPECT_STREQ(limiter->getName()->getCString(), "Limiter");
}

TEST(QFSimpleLimiter, DeclaresItsKneeAndGainAsFloatAttributes)
{
    QFSimpleLimiter* limiter = QFAutorelease(QFNew<QFSimpleLimiter>());
    QFClassDescription* description = limiter->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFSimpleLimiter");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFAudioProcessor");
    // createNewObject's result is not autoreleased here, so the test inits it and releases it
    // itself; its defaults must match those of an object made with QFNew.
    QFObject* fresh = description->createNewObject();
    ASSERT_NE(fresh, nullptr);
    fresh->init();
    EXPECT_EQ(static_cast<QFSimpleLimiter*>(fresh)->getParameterValue(1), 0.95f);
    EXPECT_EQ(static_cast<QFSimpleLimiter*>(fresh)->getParameterValue(0), 1.0f);
    fresh->release();

    QFList* attributes = description->getAttributes();
    // The attributes come in the order knee then gain, the reverse of the parameter indices.
    ASSERT_EQ(attributes->getCount(), 2);
    EXPECT_STREQ(static_cast<QFAttribute*>(attributes->getObjectAtIndex(0))->getKey()->getCString(), "knee");
    EXPECT_STREQ(static_cast<QFAttribute*>(attributes->getObjectAtIndex(1))->getKey()->getCString(), "gain");
    limiter->setParameterValue(0.8f, 1);
    limiter->setParameterValue(2.5f, 0);
    // getValueForKey reports the current parameter values, so the attributes follow
    // setParameterValue.
    auto* knee = dynamic_cast<QFNumber*>(limiter->getValueForKey(QFSTR("knee")));
    auto* gain = dynamic_cast<QFNumber*>(limiter->getValueForKey(QFSTR("gain")));
    ASSERT_TRUE(knee && gain);
    EXPECT_EQ(knee->getFloatValue(), 0.8f);
    EXPECT_EQ(gain->getFloatValue(), 2.5f);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
