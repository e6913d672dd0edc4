/*
 * Writes and reads the formatters' decimal texts with std::to_chars and std::from_chars, which
 * ignore the host's locale. It also narrows doubles to ints with saturation.
 */
#include "QFFoundation/Formatters/QFNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string_view>
#include <system_error>

std::string QFFixedNumberText(double value, int32_t decimals)
{
    // The largest double written in full takes 309 digits before the point.
    char buffer[400];
    // The digits are rounded to exactly `decimals` places, with "." as the point.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return std::string();
    return std::string(buffer, end);
}

bool QFReadNumberText(const char* text, double* value)
{
    std::string_view rest(text);
    const size_t start = rest.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos)
        return false;
    rest.remove_prefix(start);
    const bool negative = rest.starts_with('-');
    if (negative || rest.starts_with('+'))
        rest.remove_prefix(1);
    // from_chars accepts a leading "-" itself, so without this check "--5" would read as 5.
    if (rest.starts_with('-') || rest.starts_with('+'))
        return false; // one sign only
    double magnitude = 0.0;
    auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, std::chars_format::general);
    if (stop == rest.data() || std::isnan(magnitude))
        return false;
    // On an out-of-range error from_chars leaves the magnitude untouched; strtod_l in the "C"
    // locale supplies the infinity or the 0 instead.
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: the C library's reading gives infinity or 0.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t());
        magnitude = std::fabs(strtod_l(rest.data(), nullptr, c));
    }
    *value = negative ? -magnitude : magnitude;
    return true;
}

int32_t QFTruncatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    // 2147483648.0 is 2^31, the first value above the int range; from -2147483649 (exclusive)
    // upward, truncation still fits.
    if (value >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
