#pragma once

#include <cstdint>
#include <string>

// Numbers in the formatters' texts, written and read the same whatever locale the host set.

/** The value with exactly `decimals` decimals, rounded as "%0.Nf" rounds; "inf" and "nan" as
 *  printf writes them. */
std::string QFFixedNumberText(double value, int32_t decimals);

/** The number at the start of the 8-bit text as strtod reads it in the "C" locale (blanks
 *  skipped, sign, digits with a ".", exponent; "inf" and "infinity"); text after it is ignored.
 *  False for a text without a number, and for "nan", which no formatter can clamp. */
bool QFReadNumberText(const char* text, double* value);

/** Truncation toward zero saturated at the int bounds; NaN gives 0. */
int32_t QFTruncatedInt(double value);
