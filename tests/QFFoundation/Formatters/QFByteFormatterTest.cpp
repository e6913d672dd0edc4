/*
 * Tests the byte formatter, which shows integer byte counts in Byte, KByte or MByte with the unit
 * stepping by 1024, and which formats only numbers: it reads no texts and does no stepping.
 */
#include "QFFoundation/Formatters/QFByteFormatter.h"

#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <climits>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFByteFormatter, CountsShowInTheirUnitWithFewerDecimalsAsTheyGrow)
{
    QFByteFormatter* formatter = QFAutorelease(QFNew<QFByteFormatter>());
    const std::pair<int32_t, const char*> cases[] = {
        { 0, "0 Byte" },
        { -5, "-5 Byte" },
        { 1999, "1999 Byte" },
        { 2000, "1.95 KByte" },
        { 10239, "10.00 KByte" },
        { 10240, "10.0 KByte" },
        { 102399, "100.0 KByte" },
        { 102400, "100 KByte" },
        { 2047999, "1999 KByte" },
        { 2048000, "1.95 MByte" },    // 2000 KByte, not 2 MiB
        { 10485759, "10.00 MByte" },
        { 10485760, "10.0 MByte" },
        { 104857599, "100.0 MByte" },
        { 104857600, "100 MByte" },
        { INT_MAX, "2047 MByte" },
    };
    for (const auto& [count, shown] : cases)
        EXPECT_EQ(QFTextOf(formatter->getStringForInt(count)), shown) << count;
}

// Float numbers are formatted too. Strings and null give no text back, parsing gives 0, and
// stepping hands back the very same string object.
TEST(QFByteFormatter, NumbersShowAndTextsAreNotRead)
{
    QFByteFormatter* formatter = QFAutorelease(QFNew<QFByteFormatter>());
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(QFNumber::createWithFloat(2048.7f))), "2.00 KByte");
    EXPECT_EQ(formatter->getStringForObject(QFSTR("2048")), nullptr);
    EXPECT_EQ(formatter->getStringForObject(nullptr), nullptr);
    EXPECT_EQ(formatter->getIntForString(QFSTR("2048")), 0);
    QFString* shown = QFSTR("1.95 KByte");
    EXPECT_EQ(formatter->getStringByStepping(shown, 10), shown) << "no stepping of its own";
}

} // namespace

} // namespace FENNIC_TEST_UNIT
