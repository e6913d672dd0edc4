#pragma once

#include <cstdint>

/** SMPTE frame-rate types of a time code. */
enum QFAudioTimeCodeType : int32_t {
    QFAudioTimeCode24 = 0,
    QFAudioTimeCode25 = 1,
    QFAudioTimeCode2997Drop = 2,
    QFAudioTimeCode30 = 3,
    QFAudioTimeCode2997 = 4,      // 29.97 frames per second, numbered 30 to the second
    QFAudioTimeCode2997DropAlt = 5, // numbered as type 2
};

/**
 * An SMPTE position: frame-rate type, hours, minutes, seconds and frames. A plain record used
 * by value; the three further words travel with it and mean nothing to the conversions.
 * Drop-frame numbering (types 2 and 5) skips the frame numbers 0 and 1 at the start of every
 * minute except every tenth, so 60 seconds read 00:00:59;28.
 */
struct QFAudioTimeCode {
    int32_t type;
    int16_t hours;
    int16_t minutes;
    int16_t seconds;
    int16_t frames;
    int32_t reserved[3];
};

/** The start of the time code's frame in seconds; 0 for an unknown type. */
double QFAudioSecondsFromTimeCode(const QFAudioTimeCode& timeCode);

/** The frame that holds the time. Hours wrap at 24; negative and non-finite times count as 0,
 *  so the fields are never negative. An unknown type keeps 00:00:00 and the frame 0. */
QFAudioTimeCode QFAudioTimeCodeFromSeconds(double seconds, int32_t type);

/** The start of the frame of the type that holds the time; negative times count as 0. */
double QFAudioQuantizeToTimeCode(double seconds, int32_t type);
