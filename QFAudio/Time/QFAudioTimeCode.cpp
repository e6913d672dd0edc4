#include "QFAudio/Time/QFAudioTimeCode.h"

namespace {

// Ten minutes of 29.97 drop-frame time code: 10 x 60 x 30 numbers less 9 x 2 dropped ones.
constexpr int64_t kDropFramesPerTenMinutes = 17982;
// One minute whose first two numbers are dropped: 60 x 30 - 2.
constexpr int64_t kDropFramesPerMinute = 1798;
constexpr double kNtscRate = 29.97;

// Frame counts beyond this lie some 9,700 years out; the clamp keeps the conversion to an
// integer defined for any double while hours wrap at 24 anyway.
constexpr double kLargestFrameCount = 9.0e15;

int32_t plainRate(int32_t type)
{
    switch (type) {
    case QFAudioTimeCode24:
        return 24;
    case QFAudioTimeCode25:
        return 25;
    case QFAudioTimeCode30:
        return 30;
    default:
        return 0;
    }
}

bool isDropFrame(int32_t type)
{
    return type == QFAudioTimeCode2997Drop || type == QFAudioTimeCode2997DropAlt;
}

// The time in frames of the rate, with a small allowance so that exact frame times do not fall
// into the frame before through rounding.
int64_t framesAtRate(double seconds, double rate)
{
    const double frames = seconds * rate + 0.001;
    if (!(frames > 0.0))
        return 0;
    if (frames > kLargestFrameCount)
        return static_cast<int64_t>(kLargestFrameCount);
    return static_cast<int64_t>(frames);
}

} // namespace

double QFAudioSecondsFromTimeCode(const QFAudioTimeCode& timeCode)
{
    const int32_t m = timeCode.hours * 60 + timeCode.minutes;
    const int32_t s = m * 60 + timeCode.seconds;
    if (const int32_t rate = plainRate(timeCode.type))
        return s + static_cast<double>(timeCode.frames) / rate;
    if (timeCode.type == QFAudioTimeCode2997)
        return (static_cast<double>(s) * 30 + timeCode.frames) / kNtscRate;
    if (isDropFrame(timeCode.type))
        return (timeCode.frames + 2.0 * (15 * s + m / 10 - m)) / kNtscRate;
    return 0.0;
}

QFAudioTimeCode QFAudioTimeCodeFromSeconds(double seconds, int32_t type)
{
    QFAudioTimeCode timeCode {};
    timeCode.type = type;
    int64_t frames = 0;
    int64_t framesPerSecond = 0;
    if (const int32_t rate = plainRate(type)) {
        frames = framesAtRate(seconds, rate);
        framesPerSecond = rate;
    } else if (type == QFAudioTimeCode2997) {
        frames = framesAtRate(seconds, kNtscRate);
        framesPerSecond = 30;
    } else if (isDropFrame(type)) {
        const int64_t n = framesAtRate(seconds, kNtscRate);
        const int64_t tenMinutes = n / kDropFramesPerTenMinutes;
        const int64_t rest = n % kDropFramesPerTenMinutes;
        const int64_t minutesWithDrops = rest >= 2 ? (rest - 2) / kDropFramesPerMinute : 0;
        // Back to the numbering: the numbers skipped so far count as frames.
        frames = n + 2 * (9 * tenMinutes + minutesWithDrops);
        framesPerSecond = 30;
    } else {
        return timeCode;
    }
    const int64_t wholeSeconds = frames / framesPerSecond;
    timeCode.frames = static_cast<int16_t>(frames % framesPerSecond);
    timeCode.seconds = static_cast<int16_t>(wholeSeconds % 60);
    timeCode.minutes = static_cast<int16_t>((wholeSeconds / 60) % 60);
    timeCode.hours = static_cast<int16_t>((wholeSeconds / 3600) % 24);
    return timeCode;
}

double QFAudioQuantizeToTimeCode(double seconds, int32_t type)
{
    if (seconds < 0.0)
        seconds = 0.0;
    return QFAudioSecondsFromTimeCode(QFAudioTimeCodeFromSeconds(seconds, type));
}
