/*
 * Tests the frequency formatter, which shows frequencies in Hz, kHz or MHz with its own fixed
 * rules. It ignores the range, unit, fixed texts and decimal separator of the number formatter it
 * is built on, and it cannot read frequencies back from text.
 */
#include "QFFoundation/Formatters/QFFrequencyFormatter.h"

#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Below 10 Hz, negatives and zero included, a value gets two decimals. From 10 up it gets none,
// cut rather than rounded, so 9999.4 shows as 9999. From 10000 it switches to kHz, so 44100 shows
// as 44, and 12000000 shows in MHz.
TEST(QFFrequencyFormatter, FrequenciesShowInHertzKilohertzAndMegahertz)
{
    QFCurrentLocaleScope scope;
    QFFrequencyFormatter* formatter = QFAutorelease(QFNew<QFFrequencyFormatter>());
    const std::pair<float, const char*> cases[] = {
        { 9.5f, "9.50 Hz" },     { 440.0f, "440 Hz" }, { 10.0f, "10 Hz" },      { 9999.4f, "9999 Hz" },
        { 10000.0f, "10 kHz" },  { 44100.0f, "44 kHz" }, { 12000000.0f, "12 MHz" }, { -1.0f, "-1.00 Hz" },
        { 0.0f, "0.00 Hz" },
    };
    for (const auto& [value, shown] : cases)
        EXPECT_EQ(QFTextOf(formatter->getStringForFloat(value)), shown) << value;
}

// None of these settings shows through. 440 is outside the maximum yet unclamped, the unit stays
// Hz, the fixed text is ignored, and 1.5 keeps a point under the comma locale.
TEST(QFFrequencyFormatter, TheNumberSettingsDoNotShow)
{
    QFLocale* german = QFMakeLocale("German", {}, { { "DecimalSeparator", "," } });
    QFCurrentLocaleScope scope(german);
    QFFrequencyFormatter* formatter = QFAutorelease(QFNew<QFFrequencyFormatter>());
    formatter->setMaxValue(100.0f);
    formatter->setUnit(QFSTR("cycles"));
    formatter->setDefaultStringForValue(QFSTR("none"), QFNumber::createWithFloat(440.0f));
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(440.0f)), "440 Hz");
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(1.5f)), "1.50 Hz");
}

// Parsing gives 0, and a failed scan sets the out value to 0.0 instead of leaving the -1.
TEST(QFFrequencyFormatter, FrequenciesAreNotRead)
{
    QFFrequencyFormatter* formatter = QFAutorelease(QFNew<QFFrequencyFormatter>());
    EXPECT_EQ(formatter->getFloatForString(QFSTR("440 Hz")), 0.0f);
    EXPECT_EQ(formatter->getIntForString(QFSTR("440")), 0);
    double value = -1;
    EXPECT_FALSE(formatter->scanValueFromString(QFSTR("440"), &value));
    EXPECT_EQ(value, 0.0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
