/*
 * Converts a run of audio samples from one sample format to another. Integer samples are scaled to
 * and from floats around -1 to +1, and Float32 is passed through as a float.
 * QFAudioConvertSampleFormat maps each format to a Kind and a byte order, and turns sample offsets
 * and strides into byte positions in a Run. When the two formats are equal it copies the bytes.
 * Otherwise convert, convertFrom and convertRun pick one Sample<Kind, BigEndian> reader and one
 * writer at compile time. Big-endian 16- and 32-bit input is rewritten in machine order as it is
 * read, so the input buffer changes too.
 */
#include "QFAudio/Formats/QFAudioSampleFormat.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Each pair of layouts gets its own loop, so the per-sample work is a load, one scaling and a
// store; the byte order is decided once per call, not per sample.

namespace {

// Int8 and UInt8 have the same size, and Unsupported covers every size that kindOf's switch does
// not name.
enum class Kind { Int8, UInt8, Int16, Int24, Int32, Float32, Unsupported };

Kind kindOf(QFAudioSampleFormat format)
{
    // Sorts by byte size first. A 1-byte format is Int8 only when it is QFAudioSampleInt8 itself,
    // a 4-byte format is Float32 when its canonical form is QFAudioSampleFloat32, and any other
    // size is Unsupported.
    switch (QFAudioGetBytesPerSample(format)) {
    case 1:
        return format == QFAudioSampleInt8 ? Kind::Int8 : Kind::UInt8;
    case 2:
        return Kind::Int16;
    case 3:
        return Kind::Int24;
    case 4:
        return QFAudioCanonicalSampleFormat(format) == QFAudioSampleFloat32 ? Kind::Float32 : Kind::Int32;
    default:
        return Kind::Unsupported;
    }
}

constexpr float k2To7 = 128.0f;
constexpr float k2To15 = 32768.0f;
constexpr float k2To31 = 2147483648.0f;

// Truncates toward zero like a plain conversion, but into low..high (whole numbers that a
// float holds exactly) and NaN gives 0: beyond the range a plain conversion is undefined.
// Written as selects, so the contiguous loops vectorise.
inline int32_t saturatingTruncate(float value, float low, float high)
{
    // NaN is the only value not equal to itself, so this line alone maps it to 0 before the clamps
    // run.
    value = value == value ? value : 0.0f;
    value = value < low ? low : value;
    value = value > high ? high : value;
    return static_cast<int32_t>(value);
}

// The largest float below 2^31; values from 2^31 on give INT32_MAX itself.
constexpr float kBelow2To31 = 2147483520.0f;

inline int32_t truncateToInt32(float value)
{
    const int32_t truncated = saturatingTruncate(value, -k2To31, kBelow2To31);
    // Example: 1.0 * 2^31 is 2147483648.0f. The clamp alone would give 2147483520, but this line
    // gives 2147483647, and -1.0 gives INT32_MIN.
    return value >= k2To31 ? INT32_MAX : truncated;
}

// These memcpy loads and stores avoid unaligned or type-punned access, because strided runs can
// put a sample at any byte.
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline void store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// A big-endian input sample is read in machine order and left so in the buffer: readers
// decode file bytes in place and then use them as machine-order samples.
template <bool BigEndian>
inline uint16_t take16(uint8_t* p)
{
    uint16_t v = load16(p);
    if constexpr (BigEndian) {
        v = __builtin_bswap16(v);
        store16(p, v);
    }
    return v;
}

template <bool BigEndian>
inline uint32_t take32(uint8_t* p)
{
    uint32_t v = load32(p);
    if constexpr (BigEndian) {
        v = __builtin_bswap32(v);
        store32(p, v);
    }
    return v;
}

template <bool BigEndian>
inline void put16(uint8_t* p, uint16_t v)
{
    store16(p, BigEndian ? __builtin_bswap16(v) : v);
}

template <bool BigEndian>
inline void put32(uint8_t* p, uint32_t v)
{
    store32(p, BigEndian ? __builtin_bswap32(v) : v);
}

// Each specialisation gives one layout its size in bytes, a read into float and a write from
// float; the 1-byte kinds ignore BigEndian.
template <Kind K, bool BigEndian>
struct Sample;

template <bool BigEndian>
struct Sample<Kind::Int8, BigEndian> {
    static constexpr ptrdiff_t kBytes = 1;
    // Reads divide by 128 but writes scale by 127, so -128 reads as -1.0, while -1.0 writes back
    // as -127 and +1.0 as 127.
    static float read(uint8_t* p) { return static_cast<float>(static_cast<int8_t>(*p)) / k2To7; }
    static void write(uint8_t* p, float v) { *p = static_cast<uint8_t>(saturatingTruncate(v * 127.0f, INT8_MIN, INT8_MAX)); }
};

template <bool BigEndian>
struct Sample<Kind::UInt8, BigEndian> {
    static constexpr ptrdiff_t kBytes = 1;
    // Unsigned 8-bit maps 0 to -1.0 and 255 to +1.0, so 128 reads as about +0.0039.
    static float read(uint8_t* p) { return 2.0f * static_cast<float>(*p) / 255.0f - 1.0f; }
    // (v + 1) * 127.5 undoes the read and then truncates: 0.0 gives 127.5 and so 127, +1.0 gives
    // 255, and -1.0 gives 0.
    static void write(uint8_t* p, float v) { *p = static_cast<uint8_t>(saturatingTruncate((v + 1.0f) * 255.0f * 0.5f, 0, UINT8_MAX)); }
};

template <bool BigEndian>
struct Sample<Kind::Int16, BigEndian> {
    static constexpr ptrdiff_t kBytes = 2;
    static float read(uint8_t* p) { return static_cast<float>(static_cast<int16_t>(take16<BigEndian>(p))) / k2To15; }
    static void write(uint8_t* p, float v)
    {
        // 1.0 * 32768 is one past INT16_MAX, so full scale clamps to 32767.
        put16<BigEndian>(p, static_cast<uint16_t>(saturatingTruncate(v * k2To15, INT16_MIN, INT16_MAX)));
    }
};

// 24-bit samples are the upper three bytes of a 32-bit integer whose lowest byte is 0.
template <bool BigEndian>
struct Sample<Kind::Int24, BigEndian> {
    static constexpr ptrdiff_t kBytes = 3;
    static float read(uint8_t* p)
    {
        // The three bytes go to the top of a 32-bit word so that the int32 cast carries the sign.
        // The bytes are only read, never rewritten in machine order.
        const uint32_t bits = BigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8)
                                        : (uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8);
        return static_cast<float>(static_cast<int32_t>(bits)) / k2To31;
    }
    static void write(uint8_t* p, float v)
    {
        // Example: 0.5 gives 0x40000000, and its upper three bytes 0x40, 0x00, 0x00 are stored
        // while the lowest byte is dropped. Little-endian output therefore holds 0x00, 0x00, 0x40.
        const uint32_t w = static_cast<uint32_t>(truncateToInt32(v * k2To31));
        const uint8_t high = static_cast<uint8_t>(w >> 24), middle = static_cast<uint8_t>(w >> 16), low = static_cast<uint8_t>(w >> 8);
        p[0] = BigEndian ? high : low;
        p[1] = middle;
        p[2] = BigEndian ? low : high;
    }
};

template <bool BigEndian>
struct Sample<Kind::Int32, BigEndian> {
    static constexpr ptrdiff_t kBytes = 4;
    static float read(uint8_t* p) { return static_cast<float>(static_cast<int32_t>(take32<BigEndian>(p))) / k2To31; }
    static void write(uint8_t* p, float v) { put32<BigEndian>(p, static_cast<uint32_t>(truncateToInt32(v * k2To31))); }
};

template <bool BigEndian>
struct Sample<Kind::Float32, BigEndian> {
    static constexpr ptrdiff_t kBytes = 4;
    // Float32 only reorders bytes; the value is neither scaled nor clamped.
    static float read(uint8_t* p) { return std::bit_cast<float>(take32<BigEndian>(p)); }
    static void write(uint8_t* p, float v) { put32<BigEndian>(p, std::bit_cast<uint32_t>(v)); }
};

// Steps are in bytes, not samples, and count is the number of samples to convert.
struct Run {
    uint8_t* input;
    ptrdiff_t inputStep;
    uint8_t* output;
    ptrdiff_t outputStep;
    int32_t count;
};

template <typename In, typename Out>
void convertRun(const Run& run)
{
    // Packed samples, the common case, get a loop whose steps the compiler knows.
    // Stores through byte pointers could change the record, so its fields are read once.
    uint8_t* in = run.input;
    uint8_t* out = run.output;
    const int32_t count = run.count;
    if (run.inputStep == In::kBytes && run.outputStep == Out::kBytes) {
        for (int32_t i = 0; i < count; i++)
            Out::write(out + i * Out::kBytes, In::read(in + i * In::kBytes));
        return;
    }
    // Otherwise the pointers advance by the byte steps, which can differ from the sample sizes, as
    // with interleaved channels.
    const ptrdiff_t inputStep = run.inputStep, outputStep = run.outputStep;
    for (int32_t i = 0; i < count; i++) {
        Out::write(out, In::read(in));
        in += inputStep;
        out += outputStep;
    }
}

template <typename In>
void convertFrom(const Run& run, Kind output, bool outputBigEndian)
{
    // Second level of dispatch: In is fixed, and the output kind and byte order choose Out. 1-byte
    // outputs take no byte order.
    switch (output) {
    case Kind::Int8:
        return convertRun<In, Sample<Kind::Int8, false>>(run);
    case Kind::UInt8:
        return convertRun<In, Sample<Kind::UInt8, false>>(run);
    case Kind::Int16:
        return outputBigEndian ? convertRun<In, Sample<Kind::Int16, true>>(run) : convertRun<In, Sample<Kind::Int16, false>>(run);
    case Kind::Int24:
        return outputBigEndian ? convertRun<In, Sample<Kind::Int24, true>>(run) : convertRun<In, Sample<Kind::Int24, false>>(run);
    case Kind::Int32:
        return outputBigEndian ? convertRun<In, Sample<Kind::Int32, true>>(run) : convertRun<In, Sample<Kind::Int32, false>>(run);
    case Kind::Float32:
        return outputBigEndian ? convertRun<In, Sample<Kind::Float32, true>>(run) : convertRun<In, Sample<Kind::Float32, false>>(run);
    // QFAudioConvertSampleFormat returns on Unsupported kinds before calling convert, so these
    // cases only end the switch.
    case Kind::Unsupported:
        return;
    }
}

template <Kind K>
void convertFromKind(const Run& run, bool inputBigEndian, Kind output, bool outputBigEndian)
{
    // Splits only on the input's byte order, so convert need not spell out both orders for every
    // multi-byte kind.
    if (inputBigEndian)
        convertFrom<Sample<K, true>>(run, output, outputBigEndian);
    else
        convertFrom<Sample<K, false>>(run, output, outputBigEndian);
}

void convert(const Run& run, Kind input, bool inputBigEndian, Kind output, bool outputBigEndian)
{
    // First level of dispatch: each pair of the six kinds, with their byte orders, becomes its own
    // convertRun instance.
    switch (input) {
    case Kind::Int8:
        return convertFrom<Sample<Kind::Int8, false>>(run, output, outputBigEndian);
    case Kind::UInt8:
        return convertFrom<Sample<Kind::UInt8, false>>(run, output, outputBigEndian);
    case Kind::Int16:
        return convertFromKind<Kind::Int16>(run, inputBigEndian, output, outputBigEndian);
    case Kind::Int24:
        return convertFromKind<Kind::Int24>(run, inputBigEndian, output, outputBigEndian);
    case Kind::Int32:
        return convertFromKind<Kind::Int32>(run, inputBigEndian, output, outputBigEndian);
    case Kind::Float32:
        return convertFromKind<Kind::Float32>(run, inputBigEndian, output, outputBigEndian);
    case Kind::Unsupported:
        return;
    }
}

// Equal codes: the bytes go over unchanged. A big-endian input is still left in machine order,
// as every conversion leaves it.
void copyRun(const Run& run, int32_t bytes, bool swapInput)
{
    // memmove is used because input and output may be the same or overlapping memory.
    if (run.inputStep == bytes && run.outputStep == bytes && !swapInput) {
        std::memmove(run.output, run.input, static_cast<size_t>(run.count) * static_cast<size_t>(bytes));
        return;
    }
    uint8_t* in = run.input;
    uint8_t* out = run.output;
    for (int32_t i = 0; i < run.count; i++) {
        // A sample copied onto itself would be swapped in and back out again: it stays as it is.
        if (in != out) {
            // The output gets the original bytes, which match the shared format. Only afterwards
            // is the input swapped in place.
            std::memcpy(out, in, static_cast<size_t>(bytes));
            // swapInput is only true for 2- and 4-byte samples, so the else takes the 4-byte swap.
            if (swapInput && bytes == 2)
                take16<true>(in);
            else if (swapInput)
                take32<true>(in);
        }
        in += run.inputStep;
        out += run.outputStep;
    }
}

} // namespace

// Formats are checked before count, so an unsupported format is logged even for an empty run. A
// count of 0 or less then returns silently, before the buffers are checked.
void QFAudioConvertSampleFormat(void* input, QFAudioSampleFormat inputFormat, int32_t inputStride, int32_t inputOffset, void* output, QFAudioSampleFormat outputFormat, int32_t outputStride, int32_t outputOffset, int32_t count)
{
    const Kind inputKind = kindOf(inputFormat);
    if (inputKind == Kind::Unsupported) {
        QFLog("QFAudioConvertSampleFormat(): Unsupported input format.");
        return;
    }
    const Kind outputKind = kindOf(outputFormat);
    if (outputKind == Kind::Unsupported) {
        QFLog("QFAudioConvertSampleFormat(): Unsupported output format.");
        return;
    }
    if (count <= 0)
        return;
    // A null buffer ends the call through QFAssertOr.
    QFAssertOr(input && output, return);
    const ptrdiff_t inputBytes = QFAudioGetBytesPerSample(inputFormat);
    const ptrdiff_t outputBytes = QFAudioGetBytesPerSample(outputFormat);
    // Offsets and strides count samples of each side's own size. Example: Int16 with stride 2 and
    // offset 1 starts at byte 2 and steps 4 bytes.
    const Run run {
        static_cast<uint8_t*>(input) + ptrdiff_t(inputOffset) * inputBytes,
        ptrdiff_t(inputStride) * inputBytes,
        static_cast<uint8_t*>(output) + ptrdiff_t(outputOffset) * outputBytes,
        ptrdiff_t(outputStride) * outputBytes,
        count,
    };
    const bool inputBigEndian = QFAudioIsBigEndianSampleFormat(inputFormat);
    // Only exactly equal formats are copied; any other pair, even of the same size and kind, goes
    // through the float conversion.
    if (inputFormat == outputFormat) {
        // 1- and 3-byte samples are never swapped in the copy, matching the conversion readers,
        // which rewrite only 2- and 4-byte input.
        copyRun(run, static_cast<int32_t>(inputBytes), inputBigEndian && (inputBytes == 2 || inputBytes == 4));
        return;
    }
    convert(run, inputKind, inputBigEndian, outputKind, QFAudioIsBigEndianSampleFormat(outputFormat));
}
