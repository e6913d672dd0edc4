/*
 * Checks, in a child process, that reading numbers from strings changes once the default number
 * formatter exists. Before it exists, "1,5" reads as 1 and "1e5" as 1. Afterwards they read as 1.5
 * and 100000, and a maximum set on the formatter clamps every later read, e.g. 42 becomes 10.
 */
#include "QFFoundation/Strings/QFString.h"

#include "QFFoundation/Formatters/QFNumberFormatter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace FENNIC_TEST_UNIT {

namespace {

// Once made, the default formatter reads every number of every string of the process, so the
// test runs in a fresh one.
TEST(QFStringNumberFormatter, TheDefaultFormatterReadsNumbersOnceItExists)
{
    // EXPECT_EXIT runs the block in a fresh process, so the formatter and its maximum of 10 never
    // reach other tests.
    EXPECT_EXIT(
        {
            QFString* spaced = QFSTR("  42");
            QFString* comma = QFSTR("1,5");
            QFString* exponent = QFSTR("1e5");
            const bool scanned = spaced->getIntValue() == 42 && comma->getFloatValue() == 1.0f && exponent->getIntValue() == 1;

            QFNumberFormatter* formatter = QFString::getDefaultNumberFormatter();
            const bool once = formatter && QFString::getDefaultNumberFormatter() == formatter;
            const bool formatted = spaced->getIntValue() == 42 && comma->getFloatValue() == 1.5f &&
                                   exponent->getIntValue() == 100000 && QFSTR("words")->getIntValue() == 0;
            formatter->setMaxValue(10.0f);
            const bool clamped = spaced->getIntValue() == 10 && QFSTR("12.5")->getFloatValue() == 10.0f;
            if (!scanned || !once || !formatted || !clamped) {
                std::fprintf(stderr, "scanned %d, once %d, formatted %d, clamped %d\n", scanned, once, formatted, clamped);
                // _Exit skips exit handlers; only the exit code tells EXPECT_EXIT the outcome, and
                // stderr names the failing group.
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
