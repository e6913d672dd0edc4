/*
 * Converts between seconds since the epoch and local calendar fields through the C library's time
 * zone functions. The three functions share no state.
 */
#include "Platform/System/QFPlatformTime.h"

#include <cerrno>
#include <climits>
#include <ctime>

int64_t QFPlatformGetCurrentTime()
{
    return static_cast<int64_t>(std::time(nullptr));
}

bool QFPlatformGetLocalTimeFields(int64_t time, QFPlatformCalendarFields* fields)
{
    *fields = QFPlatformCalendarFields();
    const time_t value = static_cast<time_t>(time);
    struct tm local;
    // localtime_r fills a caller-owned tm rather than the shared static one. On failure the fields
    // stay as the reset above left them, all 0.
    if (!localtime_r(&value, &local))
        return false;
    // tm counts years from 1900 and months and days of the year from 0: tm_year 124 with tm_mon 0
    // becomes year 2024, month 1.
    fields->year = local.tm_year + 1900;
    fields->month = local.tm_mon + 1;
    fields->day = local.tm_mday;
    fields->hour = local.tm_hour;
    fields->minute = local.tm_min;
    fields->second = local.tm_sec;
    fields->weekday = local.tm_wday;
    fields->dayOfYear = local.tm_yday + 1;
    return true;
}

bool QFPlatformMakeLocalTime(const QFPlatformCalendarFields& fields, int64_t* time)
{
    // tm counts years from 1900 and months from 0; a year near the int limits cannot be held.
    const int64_t year = static_cast<int64_t>(fields.year) - 1900;
    const int64_t month = static_cast<int64_t>(fields.month) - 1;
    // year - 1900 can only fall below INT_MIN, never rise above INT_MAX, and month only fails for
    // a month of INT_MIN, since month 12 - 1 always fits.
    if (year < INT_MIN || year > INT_MAX || month < INT_MIN)
        return false;
    struct tm local = {};
    local.tm_year = static_cast<int>(year);
    local.tm_mon = static_cast<int>(month);
    local.tm_mday = fields.day;
    local.tm_hour = fields.hour;
    local.tm_min = fields.minute;
    local.tm_sec = fields.second;
    // A negative tm_isdst lets mktime decide from the zone rules whether daylight saving time
    // applies.
    local.tm_isdst = -1;
    // -1 is also the time one second before 1970: only errno tells a failure apart.
    errno = 0;
    // mktime also normalises local in place, carrying out-of-range fields into the next ones
    // before converting.
    const time_t value = std::mktime(&local);
    if (value == static_cast<time_t>(-1) && errno != 0)
        return false;
    *time = static_cast<int64_t>(value);
    return true;
}
