// Reading a minute of 24-bit stereo to float, a block of 8192 frames at a time, through our
// readers and through libsndfile's sf_readf_float on the same files; and opening files whose
// headers hold many chunks, where the chunk walk is the work.
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A minute at 44100 Hz is 2646000 frames, read in blocks of 8192 frames.
constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 60 * kRate;
constexpr int32_t kBlock = 8192;

// The two files, made once in the temporary folder and removed at exit: the AIFF file by sox,
// the WAVE file by python3-soundfile, since sox writes 24-bit WAVE with the extensible header.
const std::string& fixture(const char* extension)
{
    // paths[0] is the WAVE file and paths[1] the AIFF file. An empty entry means that file hasn't
    // been made yet.
    static std::string paths[2];
    std::string& path = paths[std::string(extension) == "wav" ? 0 : 1];
    if (path.empty()) {
        // The process id in the name keeps concurrent runs from sharing a file.
        path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qf_bench_" + std::to_string(getpid()) + "." + extension;
        const std::string command = std::string(extension) == "wav"
            ? "/usr/bin/python3 -c \"import numpy as np, soundfile; t = np.arange(60 * 44100) / 44100.0; "
              "d = np.stack([0.5 * np.sin(2 * np.pi * 220 * t), 0.4 * np.sin(2 * np.pi * 331 * t)], axis=1); "
              "soundfile.write('" + path + "', d, 44100, subtype='PCM_24')\""
            : "sox -q -R -n -r 44100 -c 2 -b 24 '" + path + "' synth 60 sine 220 pinknoise vol 0.5";
        // When the tool fails the path becomes "missing", so later opens fail and the benchmarks
        // skip with an error.
        if (std::system(command.c_str()) != 0)
            path = "missing";
        // Registered when each fixture is first made. Removing a file that is already gone just
        // fails without effect.
        std::atexit([] {
            std::remove(paths[0].c_str());
            std::remove(paths[1].c_str());
        });
    }
    return path;
}

constexpr int32_t kChunks = 1000;

// Little- or big-endian bytes of a hand-made header.
struct Bytes {
    std::vector<uint8_t> bytes;
    bool bigEndian;

    Bytes& text(const char* characters)
    {
        for (; *characters; characters++)
            bytes.push_back(static_cast<uint8_t>(*characters));
        return *this;
    }
    Bytes& u16(uint32_t value)
    {
        // Low byte first for little-endian, high byte first for big-endian.
        const uint8_t pair[2] { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8) };
        bytes.push_back(bigEndian ? pair[1] : pair[0]);
        bytes.push_back(bigEndian ? pair[0] : pair[1]);
        return *this;
    }
    Bytes& u32(uint32_t value)
    {
        // Writes two halves in the file's byte order: 0x00010002 becomes 00 01 00 02 big-endian
        // and 02 00 01 00 little-endian.
        return bigEndian ? u16(value >> 16).u16(value) : u16(value).u16(value >> 16);
    }
    Bytes& zeros(size_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    // Id, size, as many zero bytes and the pad byte after odd content.
    Bytes& chunk(const char* id, size_t size)
    {
        // The size field holds the content size; the pad byte is written but not counted. A 7-byte
        // chunk takes 8 + 7 + 1 = 16 bytes.
        return text(id).u32(static_cast<uint32_t>(size)).zeros(size + size % 2);
    }
};

// Between the format and the sample data: a thousand chunks of metadata, the odd-sized ones with
// their pad bytes, as programs that tag files leave them. Every fourth chunk is one the readers
// keep raw; a second of stereo 16-bit data ends the file.
std::string chunkedFixture(bool aiff)
{
    Bytes body { {}, aiff };
    if (aiff) {
        // The COMM fields in order are 2 channels, 44100 frames and 16 bits, followed by the
        // ten-byte sample rate.
        body.text("COMM").u32(18).u16(2).u32(44100).u16(16);
        body.bytes.insert(body.bytes.end(), { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 });
    } else {
        // The fmt fields in order are format tag 1, 2 channels, 44100 Hz, 176400 bytes a second
        // (44100 × 4 for two 2-byte channels), block align 4 and 16 bits.
        body.text("fmt ").u32(16).u16(1).u16(2).u32(44100).u32(44100 * 4).u16(4).u16(16);
    }
    // The fourth entry is null, so each i with i % 4 == 3 gets a made-up id instead.
    const char* known[] { aiff ? "NAME" : "inst", aiff ? "ANNO" : "regn", aiff ? "AUTH" : "PAD ", nullptr };
    for (int32_t i = 0; i < kChunks; i++) {
        char unknown[5];
        // "u" and three digits fill the five bytes with the terminator, for example "u003".
        std::snprintf(unknown, sizeof unknown, "u%03d", i % 1000);
        // Sizes depend on i % 4: 0 and 1 take 7 + i % 3 (7, 8 or 9), 2 takes 8 and 3 takes 10. So
        // i = 0 to 3 give 7, 8, 8 and 10, and just the 7- and 9-byte chunks get a pad byte.
        const char* id = known[i % 4] ? known[i % 4] : unknown;
        // The chunk before each raw one is even-sized, as in the first figures taken, so that
        // figures stay comparable.
        body.chunk(id, i % 4 == 2 ? 8 : known[i % 4] ? 7 + static_cast<size_t>(i % 3) : 10);
    }
    // One second of stereo 16-bit silence is 44100 × 4 = 176400 bytes. The SSND size also counts
    // its two 4-byte offset and block-size fields.
    if (aiff)
        body.text("SSND").u32(8 + 44100 * 4).u32(0).u32(0).zeros(44100 * 4);
    else
        body.text("data").u32(44100 * 4).zeros(44100 * 4);
    Bytes file { {}, aiff };
    // The container size counts the 4-byte form type plus the body, but not the id and size fields
    // before it.
    file.text(aiff ? "FORM" : "RIFF").u32(static_cast<uint32_t>(4 + body.bytes.size())).text(aiff ? "AIFF" : "WAVE");
    file.bytes.insert(file.bytes.end(), body.bytes.begin(), body.bytes.end());
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qf_bench_chunks_" + std::to_string(getpid())
        + (aiff ? ".aif" : ".wav");
    // If the file can't be written, the path is still returned; opening it later fails, which
    // skips the benchmarks that use it.
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
        std::fclose(out);
    }
    return path;
}

const std::string& chunkedFixturePath(bool aiff)
{
    // Both files are made on the first call, whichever kind is asked for.
    static const std::string paths[2] = { chunkedFixture(false), chunkedFixture(true) };
    // Runs once, so the removal of both files is registered a single time.
    static const bool removed = [] {
        std::atexit([] {
            std::remove(paths[0].c_str());
            std::remove(paths[1].c_str());
        });
        return true;
    }();
    (void)removed;
    return paths[aiff ? 1 : 0];
}

void openWithOurReader(benchmark::State& state, bool aiff)
{
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString(chunkedFixturePath(aiff).c_str()));
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        QFSoundFileReader* reader = nullptr;
        // A reader that throws while opening leaves reader null, which the check below turns into
        // a skipped benchmark.
        QFGuard([&] { reader = QFSoundFileReaderCreateForPath(path); }, [](QFException*) {});
        // 44100 is the frame count written into the fixture, so any other count means the chunk
        // walk went wrong.
        if (!reader || reader->getSampleCount() != 44100) {
            state.SkipWithError("the chunked file does not open");
            break;
        }
        reader->close();
    }
    // Items are chunks, so the rate reads as chunks walked per second.
    state.SetItemsProcessed(state.iterations() * kChunks);
}

void openWithLibsndfile(benchmark::State& state, bool aiff)
{
    const std::string& path = chunkedFixturePath(aiff);
    for (auto _ : state) {
        SF_INFO info {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        // The same check as for our reader: the file must open and report its one second of
        // frames.
        if (!file || info.frames != 44100) {
            state.SkipWithError("libsndfile cannot open the chunked file");
            break;
        }
        sf_close(file);
    }
    state.SetItemsProcessed(state.iterations() * kChunks);
}

void readWithOurReader(benchmark::State& state, const char* extension)
{
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString(fixture(extension).c_str()));
    std::vector<float> left(kBlock);
    std::vector<float> right(kBlock);
    float* channels[2] = { left.data(), right.data() };
    for (auto _ : state) {
        // One pool per pass, so whatever the open and the reads autorelease is freed inside the
        // timed pass.
        QFAutoreleasePoolScope pool;
        QFSoundFileReader* reader = nullptr;
        QFGuard([&] { reader = QFSoundFileReaderCreateForPath(path); }, [](QFException*) {});
        if (!reader) {
            state.SkipWithError("no reader");
            break;
        }
        for (int32_t start = 0; start < kFrames; start += kBlock)
            reader->readSamples(channels, start, std::min(kBlock, kFrames - start));
        reader->close();
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void readWithLibsndfile(benchmark::State& state, const char* extension)
{
    const std::string& path = fixture(extension);
    // Holds one block as interleaved left and right pairs, 2 × 8192 floats.
    std::vector<float> frames(2 * kBlock);
    for (auto _ : state) {
        SF_INFO info {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) {
            state.SkipWithError("libsndfile cannot open the file");
            break;
        }
        // Deinterleaved as our readers deliver it.
        std::vector<float> left(kBlock);
        std::vector<float> right(kBlock);
        sf_count_t read = 0;
        // Stops when no frames remain; the last, short block is copied only for the frames
        // actually read.
        while ((read = sf_readf_float(file, frames.data(), kBlock)) > 0) {
            for (sf_count_t f = 0; f < read; f++) {
                left[static_cast<size_t>(f)] = frames[static_cast<size_t>(2 * f)];
                right[static_cast<size_t>(f)] = frames[static_cast<size_t>(2 * f + 1)];
            }
        }
        sf_close(file);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Each of our readers is paired with libsndfile on the same fixture; "wav" and "aif" pick the file
// in fixture.
void BM_ReadWave24(benchmark::State& state)
{
    readWithOurReader(state, "wav");
}
void BM_ReadWave24Libsndfile(benchmark::State& state)
{
    readWithLibsndfile(state, "wav");
}
void BM_ReadAiff24(benchmark::State& state)
{
    readWithOurReader(state, "aif");
}
void BM_ReadAiff24Libsndfile(benchmark::State& state)
{
    readWithLibsndfile(state, "aif");
}

void BM_OpenWaveChunks(benchmark::State& state)
{
    openWithOurReader(state, false);
}
void BM_OpenWaveChunksLibsndfile(benchmark::State& state)
{
    openWithLibsndfile(state, false);
}
void BM_OpenAiffChunks(benchmark::State& state)
{
    openWithOurReader(state, true);
}
void BM_OpenAiffChunksLibsndfile(benchmark::State& state)
{
    openWithLibsndfile(state, true);
}

} // namespace

// The whole-minute reads report milliseconds and the chunk-walk opens report microseconds.
BENCHMARK(BM_ReadWave24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWave24Libsndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAiff24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAiff24Libsndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWaveChunks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenWaveChunksLibsndfile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAiffChunks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAiffChunksLibsndfile)->Unit(benchmark::kMicrosecond);
