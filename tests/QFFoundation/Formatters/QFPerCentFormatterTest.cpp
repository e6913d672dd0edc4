/*
 * Tests QFPerCentFormatter, which holds fractions from 0 to 1 and shows them as per cent with "
 * %". Each test gets a fresh autoreleased formatter under a QFCurrentLocaleScope. Values are
 * clamped to the fraction range before they show, and texts read as per cent are divided back into
 * fractions. Steps and fixed default strings also work on fractions.
 */
#include "QFFoundation/Formatters/QFPerCentFormatter.h"

#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

class QFPerCentFormatterTest : public testing::Test {
protected:
    QFCurrentLocaleScope scope;
    QFPerCentFormatter* formatter = QFAutorelease(QFNew<QFPerCentFormatter>());
};

TEST_F(QFPerCentFormatterTest, FractionsShowAsPerCentWithinZeroToOne)
{
    // 0.256 is 25.6 per cent and rounds to "26 %". Fractions above 1 or below 0 are clamped first,
    // so 1.2 shows "100 %" and -0.5 shows "0 %".
    const std::pair<float, const char*> cases[] = {
        { 0.256f, "26 %" }, { 0.5f, "50 %" }, { 0.0f, "0 %" }, { 1.0f, "100 %" }, { 1.2f, "100 %" }, { -0.5f, "0 %" },
    };
    for (const auto& [value, shown] : cases)
        EXPECT_EQ(QFTextOf(formatter->getStringForFloat(value)), shown) << value;
    EXPECT_EQ(formatter->getMinValue(), 0.0f) << "the range stays one of fractions";
    EXPECT_EQ(formatter->getMaxValue(), 1.0f);
}

TEST_F(QFPerCentFormatterTest, TextsReadAsFractions)
{
    // A trailing " %" and a comma point both read, so "12,5" gives 0.125. Values past 100 per
    // cent, or "inf", clamp to 1, and "-20" clamps to 0.
    const std::pair<const char*, float> cases[] = {
        { "50", 0.5f }, { "50 %", 0.5f }, { "12,5", 0.125f }, { "150", 1.0f }, { "-20", 0.0f }, { "inf", 1.0f },
    };
    for (const auto& [typed, value] : cases)
        EXPECT_FLOAT_EQ(formatter->getFloatForString(QFString::createWithCString(typed)), value) << typed;
    // Starting at -1 shows that a failed read still writes 0.
    double value = -1;
    EXPECT_FALSE(formatter->scanValueFromString(QFSTR("half"), &value));
    EXPECT_EQ(value, 0.0);
}

TEST_F(QFPerCentFormatterTest, AStepIsOnePerCent)
{
    // One step moves one per cent, and stepping stops at 0 % and 100 %.
    EXPECT_EQ(QFTextOf(formatter->getStringByStepping(QFSTR("50 %"), 1)), "51 %");
    EXPECT_EQ(QFTextOf(formatter->getStringByStepping(QFSTR("50 %"), -10)), "40 %");
    EXPECT_EQ(QFTextOf(formatter->getStringByStepping(QFSTR("100 %"), 1)), "100 %");
    EXPECT_EQ(QFTextOf(formatter->getStringByStepping(QFSTR("0 %"), -1)), "0 %");
}

TEST_F(QFPerCentFormatterTest, FixedTextsAreForTheFractions)
{
    // The default string is keyed by the fraction 1.0, not by 100.
    formatter->setDefaultStringForValue(QFSTR("all"), QFNumber::createWithFloat(1.0f));
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(1.0f)), "all");
    EXPECT_EQ(formatter->getFloatForString(QFSTR("all")), 1.0f);
    // Precision counts decimals of the per-cent figure, so 0.1234 shows as 12.3.
    formatter->setPrecision(1);
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(0.1234f)), "12.3 %");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
