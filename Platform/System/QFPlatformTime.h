#pragma once

#include <cstdint>

// Stand-ins for the system's calendar clock and its 64-bit local-time conversions. Times are
// seconds since 1970-01-01 00:00:00 UTC; the local time zone is the process's (TZ).

/** The local calendar fields of a time. */
struct QFPlatformCalendarFields {
    int32_t year = 0;
    int32_t month = 0;     // 1 to 12
    int32_t day = 0;       // 1 to 31
    int32_t hour = 0;      // 0 to 23
    int32_t minute = 0;
    int32_t second = 0;    // 0 to 60 (a leap second)
    int32_t weekday = 0;   // 0 (Sunday) to 6
    int32_t dayOfYear = 0; // 1 to 366
};

int64_t QFPlatformGetCurrentTime();

/** False, with every field 0, when the system cannot convert the time. */
bool QFPlatformGetLocalTimeFields(int64_t time, QFPlatformCalendarFields* fields);

/** The time of the local fields (weekday and day of the year are ignored). The system decides
 *  whether daylight saving time applies and carries fields out of their range into the next
 *  ones (the 32nd of January is the 1st of February). False when the system cannot. */
bool QFPlatformMakeLocalTime(const QFPlatformCalendarFields& fields, int64_t* time);
