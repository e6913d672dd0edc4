#pragma once

#include <cstdint>

class QFString;

/**
 * The code of a stored sample layout. Audio inside the system is always 32-bit float, one
 * buffer per channel, full scale -1..1; the other layouts exist only in files and device
 * buffers, and QFAudioConvertSampleFormat is the one way between any two of them.
 *
 * Codes 0 to 31 follow the sample-type numbering of the ASIO driver interface: codes below 16
 * are big-endian, 16 to 31 the same layouts little-endian. Codes from 64 on are the system's
 * own, in machine (little-endian) order. The codes reach files and preferences: keep them.
 */
using QFAudioSampleFormat = int32_t;

constexpr QFAudioSampleFormat QFAudioSampleInt16BigEndian = 0;
constexpr QFAudioSampleFormat QFAudioSampleInt24BigEndian = 1;
constexpr QFAudioSampleFormat QFAudioSampleInt32BigEndian = 2;
constexpr QFAudioSampleFormat QFAudioSampleFloat32BigEndian = 3;
constexpr QFAudioSampleFormat QFAudioSampleFloat64BigEndian = 4;
/** 16, 18, 20 and 24 significant bits in a 32-bit container. */
constexpr QFAudioSampleFormat QFAudioSampleInt32BigEndian16 = 8;
constexpr QFAudioSampleFormat QFAudioSampleInt32BigEndian18 = 9;
constexpr QFAudioSampleFormat QFAudioSampleInt32BigEndian20 = 10;
constexpr QFAudioSampleFormat QFAudioSampleInt32BigEndian24 = 11;
/** Added to a big-endian code gives the same layout little-endian. */
constexpr QFAudioSampleFormat QFAudioSampleLittleEndianOffset = 16;
constexpr QFAudioSampleFormat QFAudioSampleInt16LittleEndian = 16;
constexpr QFAudioSampleFormat QFAudioSampleInt24LittleEndian = 17;
constexpr QFAudioSampleFormat QFAudioSampleInt32LittleEndian = 18;
constexpr QFAudioSampleFormat QFAudioSampleFloat32LittleEndian = 19;
constexpr QFAudioSampleFormat QFAudioSampleFloat64LittleEndian = 20;
constexpr QFAudioSampleFormat QFAudioSampleInt32LittleEndian16 = 24;
constexpr QFAudioSampleFormat QFAudioSampleInt32LittleEndian18 = 25;
constexpr QFAudioSampleFormat QFAudioSampleInt32LittleEndian20 = 26;
constexpr QFAudioSampleFormat QFAudioSampleInt32LittleEndian24 = 27;

constexpr QFAudioSampleFormat QFAudioSampleInt16 = 64;
/** Three bytes per sample. */
constexpr QFAudioSampleFormat QFAudioSampleInt24 = 65;
constexpr QFAudioSampleFormat QFAudioSampleInt32 = 66;
constexpr QFAudioSampleFormat QFAudioSampleInt8 = 67;
constexpr QFAudioSampleFormat QFAudioSampleFloat32 = 68;
/** 128 is silence. */
constexpr QFAudioSampleFormat QFAudioSampleUInt8 = 69;
// The compressed codes only name what a file holds; no conversion handles them.
constexpr QFAudioSampleFormat QFAudioSampleULaw = 70;
constexpr QFAudioSampleFormat QFAudioSampleALaw = 71;
constexpr QFAudioSampleFormat QFAudioSampleIMAADPCM = 72;
constexpr QFAudioSampleFormat QFAudioSampleMicrosoftADPCM = 73;
constexpr QFAudioSampleFormat QFAudioSampleUnknown = 9999;

/** Codes 0 to 15. */
constexpr bool QFAudioIsBigEndianSampleFormat(QFAudioSampleFormat format)
{
    return format >= 0 && format < QFAudioSampleLittleEndianOffset;
}

/** 2, 3, 4 or 8 for the device codes, 1 to 4 for the system's own PCM codes, 0 for the
 *  compressed and unknown codes. */
int32_t QFAudioGetBytesPerSample(QFAudioSampleFormat format);
/** The significant bits: 16, 18, 20 or 24 for the 32-bit containers, else 8 x the byte size. */
int32_t QFAudioGetBitsPerSample(QFAudioSampleFormat format);
/** The largest sample a writer lets through: the largest float for the float codes, else
 *  0.992187 for 8 bits, 0.999969 for 16, 0.999999 for 24 and 32, 1.0 for any other size. */
float QFAudioGetFullScaleValue(QFAudioSampleFormat format);
/** The system's own code of the same samples (64 to 68, 8-bit unsigned is 67), else 9999. */
QFAudioSampleFormat QFAudioCanonicalSampleFormat(QFAudioSampleFormat format);
/** The display name in the current language ("16 bit linear PCM", ..., "Unknown sample format"). */
QFString* QFAudioGetSampleFormatName(QFAudioSampleFormat format);

/**
 * Converts `count` samples from one layout to another; strides and offsets count samples, not
 * bytes (sample i is read at input + (inputOffset + i x inputStride) x bytes per sample).
 * Every sample passes through a float: integers are read as s / 2^(bits-1) (unsigned 8-bit as
 * 2u / 255 - 1), and written truncated toward zero from v x 2^(bits-1) (8-bit: v x 127,
 * unsigned: (v + 1) x 255 / 2) without rounding or dither. A float at or beyond full scale
 * (and an infinity) saturates at the integer range, so 1.0 written as 16 bits is 32767 and
 * never wraps; NaN becomes 0. Writers clip to QFAudioGetFullScaleValue beforehand.
 *
 * Equal codes copy the samples unchanged. A big-endian input (code below 16) has its 16- and
 * 32-bit samples that take part byte-swapped in place, so the input buffer is left in machine
 * order; 24-bit samples are read in their byte order. Compressed, 64-bit float and unknown
 * codes log "QFAudioConvertSampleFormat(): Unsupported input format." (or "output") and
 * convert nothing. The buffers must not overlap unless they are the same samples of one code.
 * Allocates nothing; the audio thread may call it.
 */
void QFAudioConvertSampleFormat(void* input, QFAudioSampleFormat inputFormat, int32_t inputStride, int32_t inputOffset, void* output, QFAudioSampleFormat outputFormat, int32_t outputStride, int32_t outputOffset, int32_t count);

/** QFAudioClipSamples modes. */
constexpr int32_t QFAudioClipHard = 1;
constexpr int32_t QFAudioClipSoft = 2;

/**
 * Mode 1 clips every sample to -limit .. limit in place; mode 2 raises
 * "QFNotImplementedException"; any other mode does nothing.
 */
void QFAudioClipSamples(float* samples, int32_t count, int32_t mode, float limit);

/** Sets count x bytes-per-sample bytes to 0 (nothing for the codes of no size). */
void QFAudioClearSamples(void* samples, QFAudioSampleFormat format, int32_t count);
