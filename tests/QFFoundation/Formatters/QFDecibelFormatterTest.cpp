/*
 * Tests the decibel formatter, which shows a gain as 20·log10(gain) with two decimals and a " db"
 * suffix, and shows OFF for gains of zero or less. It also reads dB texts back into gains and
 * steps texts by a step size in dB. Its minimum gain sets the lowest level shown, and the current
 * locale supplies the OFF text and the decimal separator. Each test gets a fresh formatter from
 * the fixture.
 */
#include "QFFoundation/Formatters/QFDecibelFormatter.h"

#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cmath>

namespace FENNIC_TEST_UNIT {

namespace {

class QFDecibelFormatterTest : public testing::Test {
protected:
    QFCurrentLocaleScope scope;
    QFDecibelFormatter* formatter = QFAutorelease(QFNew<QFDecibelFormatter>());
};

// A gain of 0.5 gives 20·log10(0.5) = -6.02. With the default minimum, 1e-6 (really -120 dB) is
// held at the -100 dB floor. After the range is set, the floor drops to 20·log10(1e-9) = -180. A
// gain of 4.0, which would be 12.04 dB, is then clamped to the 0 dB maximum.
TEST_F(QFDecibelFormatterTest, GainsShowInDecibelsWithAnOffFloor)
{
    const std::pair<float, const char*> cases[] = {
        { 1.0f, "0.00 db" },   { 0.5f, "-6.02 db" },  { 2.0f, "6.02 db" }, { 0.1f, "-20.00 db" },
        { 0.0f, "OFF" },       { -1.0f, "OFF" },
        { 1e-6f, "-100.00 db" }, // a minimum of 0 or less stands for -100 dB
    };
    for (const auto& [gain, shown] : cases)
        EXPECT_EQ(QFTextOf(formatter->getStringForFloat(gain)), shown) << gain;

    formatter->setMinValue(1e-9f); // -180 dB
    formatter->setMaxValue(1.0f);
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(1e-6f)), "-120.00 db");
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(4.0f)), "0.00 db") << "clamped in decibels";
}

// Texts are read as dB and turned into 10^(dB/20), so "20" gives 10. A comma is accepted as the
// separator. "-1000" is held at the -100 dB floor, giving 10^(-5).
TEST_F(QFDecibelFormatterTest, DecibelTextsReadAsGains)
{
    const std::pair<const char*, double> cases[] = {
        { "-6.02 db", 0.5 }, { "0", 1.0 }, { "20", 10.0 }, { "-20,0 db", 0.1 }, { "OFF", 0.0 }, { "-1000", 0.00001 },
    };
    for (const auto& [typed, gain] : cases)
        EXPECT_NEAR(formatter->getFloatForString(QFString::createWithCString(typed)), gain, gain * 1e-3) << typed;
    double value = -1;
    EXPECT_TRUE(formatter->scanValueFromString(QFSTR("OFF"), &value));
    EXPECT_FALSE(formatter->scanValueFromString(QFSTR("loud"), &value));
    // A failed scan still writes to the out value, and what it writes is 1.0, the gain of 0 dB.
    EXPECT_EQ(value, 1.0) << "no number is 0 dB";
    // A null text trips the formatter's assertion instead of returning a value.
    EXPECT_EQ(raisedExceptionName([&] { formatter->getFloatForString(nullptr); }), "QFAssertionException");
}

// Stepping adds steps × stepSize in dB, so 0 dB with three steps of 0.5 gives 1.50. OFF steps from
// -144 dB. A result below -144 becomes OFF, and when a positive minimum is set, OFF is shown as
// that minimum's level: -143.5 - 1 = -144.5 becomes -180.00 db. With the default minimum, -100 -
// 50 = -150 is OFF, and OFF stepped down stays OFF.
TEST_F(QFDecibelFormatterTest, StepsAddTheStepSizeAndEndInOffBelowMinus144)
{
    struct Case {
        float minimum;
        const char* text;
        int32_t steps;
        float stepSize;
        const char* shown;
    };
    const Case cases[] = {
        { 1e-9f, "0.00 db", 3, 1.0f, "3.00 db" },
        { 1e-9f, "0.00 db", 3, 0.5f, "1.50 db" },
        { 1e-9f, "-6.02 db", -1, 1.0f, "-7.02 db" },
        { 1e-9f, "OFF", 1, 1.0f, "-143.00 db" },        // from -144 dB
        { 1e-9f, "-143.50 db", -1, 1.0f, "-180.00 db" }, // OFF, clamped to the range's lowest gain
        { 0.0f, "-100.00 db", -50, 1.0f, "OFF" },
        { 0.0f, "OFF", -5, 1.0f, "OFF" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.steps));
        formatter->setMinValue(c.minimum);
        formatter->setStepSize(c.stepSize);
        EXPECT_EQ(QFTextOf(formatter->getStringByStepping(QFString::createWithCString(c.text), c.steps)), c.shown);
    }
}

TEST_F(QFDecibelFormatterTest, OffIsTranslated)
{
    QFMakeLocale("English", {});
    // The OFF text is looked up under the "OFF // DecibelFormatter" key, and the locale's decimal
    // separator is used both for showing and for reading the translated text.
    QFLocale::setCurrentLocale(QFMakeLocale("German", { { "OFF // DecibelFormatter", "AUS" } }, { { "DecimalSeparator", "," } }));
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(0.0f)), "AUS");
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(0.5f)), "-6,02 db");
    EXPECT_EQ(formatter->getFloatForString(QFSTR("AUS")), 0.0f);
}

// A fixed text set for a gain replaces the computed "0.00 db" when shown, and it reads back as
// that same gain.
TEST_F(QFDecibelFormatterTest, FixedTextsAreForTheGains)
{
    formatter->setDefaultStringForValue(QFSTR("unity"), QFNumber::createWithFloat(1.0f));
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(1.0f)), "unity");
    EXPECT_EQ(formatter->getFloatForString(QFSTR("unity")), 1.0f);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
