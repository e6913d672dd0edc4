#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QFFile;

/** A path for a file of the test in a folder of this process; the folder is removed at exit. */
std::string soundFixturePath(const std::string& name);

/** Runs sox with the arguments (the output path last) and answers the output path, or an
 *  empty text when sox fails. A half-second chord makes audible, varied fixtures:
 *  soxFixture("-r 44100 -c 2 -b 16", "pcm16.wav"). */
std::string soxFixture(const std::string& formatArguments, const std::string& name, double seconds = 0.25);

/** A file written by python3-soundfile (libsndfile): a quarter second of a chord and noise in
 *  the subtype ("PCM_24", "FLOAT", ...) and format ("WAV", "AIFF", "AU"); the path, or an empty
 *  text when it cannot be made. sox writes the extensible WAVE header for more than 16 bits or
 *  2 channels, which the system does not read; libsndfile writes the plain one. */
std::string soundfileFixture(const std::string& name, int32_t rate, int32_t channels, const std::string& subtype,
                             const std::string& format = "WAV");

/** sox's own decoding of a file as interleaved 16-bit values. */
std::vector<int16_t> soxDecode16(const std::string& path);

/** python3-soundfile's reading of a file as interleaved floats; empty when it cannot read it. */
std::vector<float> soundfileFloats(const std::string& path);

/** What sndfile-info says about a file; empty when it is not installed. */
std::string sndfileInfo(const std::string& path);

std::vector<uint8_t> fileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

/** An autoreleased file open for reading at the path, or over the bytes in memory. */
QFFile* openFileAtPath(const std::string& path);
QFFile* openBytes(const std::vector<uint8_t>& bytes);

/** Little-endian and big-endian byte builders for hand-made headers. */
struct QFByteBuilder {
    std::vector<uint8_t> bytes;
    bool bigEndian = false;

    QFByteBuilder& text(const char* characters);
    QFByteBuilder& u8(uint32_t value);
    QFByteBuilder& u16(uint32_t value);
    QFByteBuilder& u32(uint32_t value);
    QFByteBuilder& u64(uint64_t value);
    QFByteBuilder& zeros(size_t count);
    QFByteBuilder& append(const std::vector<uint8_t>& more);
    /** A chunk: id, size, content and, unless told not to, its pad byte. */
    QFByteBuilder& chunk(const char* id, const std::vector<uint8_t>& content, bool pad = true);
    /** Puts a 32-bit value at the offset. */
    QFByteBuilder& patch32(size_t offset, uint32_t value);
};
