/*
 * Answers questions about sample-format codes: byte size, significant bits, the full-scale clip
 * value, the system's own code and the display name. It also clips and clears float samples.
 * Device codes 16 to 32 are first reduced to their big-endian counterparts, so one set of cases
 * serves both byte orders. The bit count is built on the byte size, the full-scale value on the
 * bit count, and the name on the canonical code.
 */
#include "QFAudio/Formats/QFAudioSampleFormat.h"

#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFException.h"

#include <cfloat>
#include <cstddef>
#include <cstring>

namespace {

// The full-scale values are single-precision constants of their own: 0.992187 is not 127/128
// and 0.999969 is not 32767/32768, and stored files were clipped with exactly these.
constexpr float kFullScale8 = 0.992187f;
constexpr float kFullScale16 = 0.999969f;
constexpr float kFullScale24 = 0.999999f;

// The device codes from 16 on repeat the layouts of 0 to 15 little-endian.
int32_t reducedCode(QFAudioSampleFormat format)
{
    // For example, 19 reduces to 3 and 32 reduces to 16; codes from 64 on are kept as they are.
    return (format >= QFAudioSampleLittleEndianOffset && format <= 2 * QFAudioSampleLittleEndianOffset) ? format - QFAudioSampleLittleEndianOffset : format;
}

bool isFloatCode(QFAudioSampleFormat format)
{
    const int32_t reduced = reducedCode(format);
    // The native float32 code 68 is tested on the unreduced code, since reduction leaves it
    // unchanged anyway; 64-bit floats count as float too.
    return reduced == QFAudioSampleFloat32BigEndian || reduced == QFAudioSampleFloat64BigEndian || format == QFAudioSampleFloat32;
}

} // namespace

int32_t QFAudioGetBytesPerSample(QFAudioSampleFormat format)
{
    const int32_t reduced = reducedCode(format);
    // Codes 0, 1 and 2 give 2, 3 and 4 bytes, i.e. 16-, 24- and 32-bit integers.
    if (reduced >= 0 && reduced <= QFAudioSampleInt32BigEndian)
        return reduced + 2;
    if (reduced == QFAudioSampleFloat32BigEndian)
        return 4;
    if (reduced == QFAudioSampleFloat64BigEndian)
        return 8;
    // The 32-bit containers 8 to 11 land here, as does every other reduced code from 5 to 63.
    if (reduced >= 5 && reduced <= 63)
        return 4;
    // Only codes from 64 on, or negative codes, reach this switch; compressed, unknown and
    // negative codes give 0.
    switch (reduced) {
    case QFAudioSampleInt16:
        return 2;
    case QFAudioSampleInt24:
        return 3;
    case QFAudioSampleInt32:
    case QFAudioSampleFloat32:
        return 4;
    case QFAudioSampleInt8:
    case QFAudioSampleUInt8:
        return 1;
    default:
        return 0;
    }
}

int32_t QFAudioGetBitsPerSample(QFAudioSampleFormat format)
{
    switch (reducedCode(format)) {
    case QFAudioSampleInt32BigEndian16:
        return 16;
    case QFAudioSampleInt32BigEndian18:
        return 18;
    case QFAudioSampleInt32BigEndian20:
        return 20;
    case QFAudioSampleInt32BigEndian24:
        return 24;
    default:
        // For example, 65 gives 3 bytes and so 24 bits; 17 reduces to 1 and also gives 24.
        return 8 * QFAudioGetBytesPerSample(format);
    }
}

float QFAudioGetFullScaleValue(QFAudioSampleFormat format)
{
    // Float codes get the largest float, so writers clip nothing for them.
    if (isFloatCode(format))
        return FLT_MAX;
    // 32-bit integers share the 24-bit value; 18- and 20-bit containers fall to 1.0.
    switch (QFAudioGetBitsPerSample(format)) {
    case 8:
        return kFullScale8;
    case 16:
        return kFullScale16;
    case 24:
    case 32:
        return kFullScale24;
    default:
        return 1.0f;
    }
}

QFAudioSampleFormat QFAudioCanonicalSampleFormat(QFAudioSampleFormat format)
{
    // 8-bit unsigned maps to 67; containers 8 to 11 and 64-bit floats map to 9999.
    switch (reducedCode(format)) {
    case QFAudioSampleInt16BigEndian:
    case QFAudioSampleInt16:
        return QFAudioSampleInt16;
    case QFAudioSampleInt24BigEndian:
    case QFAudioSampleInt24:
        return QFAudioSampleInt24;
    case QFAudioSampleInt32BigEndian:
    case QFAudioSampleInt32:
        return QFAudioSampleInt32;
    case QFAudioSampleFloat32BigEndian:
    case QFAudioSampleFloat32:
        return QFAudioSampleFloat32;
    case QFAudioSampleInt8:
    case QFAudioSampleUInt8:
        return QFAudioSampleInt8;
    default:
        return QFAudioSampleUnknown;
    }
}

QFString* QFAudioGetSampleFormatName(QFAudioSampleFormat format)
{
    // Code 32 reduces to 16, which is no layout of its own: it stays unknown.
    const QFAudioSampleFormat named = (format >= QFAudioSampleULaw && format <= QFAudioSampleMicrosoftADPCM) ? format : QFAudioCanonicalSampleFormat(format);
    switch (named) {
    case QFAudioSampleInt16:
        return QFLocalizedString("16 bit linear PCM", "Audio");
    case QFAudioSampleInt24:
        return QFLocalizedString("24 bit linear PCM", "Audio");
    case QFAudioSampleInt32:
        return QFLocalizedString("32 bit linear PCM", "Audio");
    case QFAudioSampleInt8:
        return QFLocalizedString("8 bit linear PCM", "Audio");
    case QFAudioSampleFloat32:
        return QFLocalizedString("32 bit floating PCM", "Audio");
    case QFAudioSampleULaw:
        return QFLocalizedString("ULaw", "Audio");
    case QFAudioSampleALaw:
        return QFLocalizedString("ALaw", "Audio");
    case QFAudioSampleIMAADPCM:
        return QFLocalizedString("IMA ADPCM", "Audio");
    case QFAudioSampleMicrosoftADPCM:
        return QFLocalizedString("Microsoft ADPCM", "Audio");
    default:
        return QFLocalizedString("Unknown sample format", "Audio");
    }
}

void QFAudioClipSamples(float* samples, int32_t count, int32_t mode, float limit)
{
    if (mode == QFAudioClipSoft)
        QFNotImplemented();
    if (mode != QFAudioClipHard || !samples)
        return;
    for (int32_t i = 0; i < count; i++) {
        float sample = samples[i];
        // A NaN fails both comparisons and is stored unchanged.
        sample = sample > limit ? limit : sample;
        samples[i] = sample < -limit ? -limit : sample;
    }
}

void QFAudioClearSamples(void* samples, QFAudioSampleFormat format, int32_t count)
{
    if (samples && count > 0)
        std::memset(samples, 0, static_cast<size_t>(count) * static_cast<size_t>(QFAudioGetBytesPerSample(format)));
}
