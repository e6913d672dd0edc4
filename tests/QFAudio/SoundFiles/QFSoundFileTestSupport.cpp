/*
 * Shared helpers for the sound file tests. They provide paths in a per-process fixture folder,
 * fixtures and reference readings from sox, Python soundfile and sndfile-info, whole-file byte
 * reading and writing, and QFByteBuilder for hand-made headers. External tools run as shell
 * commands with paths in single quotes. A failure yields an empty path, vector or string rather
 * than an exception, so each test's own checks report it.
 */
#include "QFSoundFileTestSupport.h"

#include "QFAudio/QFPythonCheck.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

const std::string& fixtureFolder()
{
    // Made on first use as a folder under the gtest temp directory named with the process id, and
    // removed with its contents at process exit.
    static const std::string folder = [] {
        std::string path = testing::TempDir() + "/qf_sound_" + std::to_string(getpid());
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(testing::TempDir() + "/qf_sound_" + std::to_string(getpid())); });
        return path;
    }();
    return folder;
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    // If popen fails, the output is empty. Otherwise everything the command writes is read in
    // 4096-byte pieces until end of file.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer {};
        size_t count = 0;
        while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), count);
        pclose(pipe);
    }
    return output;
}

} // namespace

std::string soundFixturePath(const std::string& name)
{
    return fixtureFolder() + "/" + name;
}

std::string soxFixture(const std::string& formatArguments, const std::string& name, double seconds)
{
    const std::string path = soundFixturePath(name);
    // A chord with a sweep and a little noise: every bit of the samples takes part.
    const std::string command = "sox -q -R -n " + formatArguments + " '" + path + "' synth " + std::to_string(seconds)
        + " sine 220 sine 330-990 pinknoise vol 0.5 2>/dev/null";
    // Returns an empty path when sox exits non-zero.
    return std::system(command.c_str()) == 0 ? path : std::string();
}

std::string soundfileFixture(const std::string& name, int32_t rate, int32_t channels, const std::string& subtype, const std::string& format)
{
    const std::string path = soundFixturePath(name);
    // The script writes a quarter second (rate / 4 frames) of a seeded chord with noise, scaling
    // each channel by 0.9 - 0.1 × its index. out = [0] makes success show as exactly one returned
    // number.
    const std::string lines = "import soundfile\n"
                              "rng = np.random.default_rng(7)\n"
                              "t = np.arange("
        + std::to_string(rate / 4) + ") / " + std::to_string(rate)
        + "\n"
          "chord = 0.4 * np.sin(2 * np.pi * 220 * t) + 0.3 * np.sin(2 * np.pi * 331 * t) + 0.2 * rng.uniform(-1, 1, t.size)\n"
          "data = np.stack([chord * (0.9 - 0.1 * c) for c in range("
        + std::to_string(channels) + ")], axis=1)\n"
          "soundfile.write('"
        + path + "', data, " + std::to_string(rate) + ", subtype='" + subtype + "', format='" + format
        + "')\n"
          "out = [0]";
    return pythonNumbers(lines, {}).size() == 1 ? path : std::string();
}

std::vector<int16_t> soxDecode16(const std::string& path)
{
    const std::string raw = path + ".raw";
    std::vector<int16_t> values;
    // The file is converted to raw signed 16-bit little-endian samples and copied byte for byte.
    // An odd trailing byte is dropped by the division.
    if (std::system(("sox -q '" + path + "' -t raw -e signed -b 16 -L '" + raw + "' 2>/dev/null").c_str()) == 0) {
        std::vector<uint8_t> bytes = fileBytes(raw);
        values.resize(bytes.size() / 2);
        std::memcpy(values.data(), bytes.data(), values.size() * 2);
    }
    // The raw file is removed whether or not sox succeeded.
    std::remove(raw.c_str());
    return values;
}

std::vector<float> soundfileFloats(const std::string& path)
{
    // soundfile returns a frames-by-channels float32 array.
    std::vector<double> numbers = pythonNumbers("import soundfile\nout = soundfile.read('" + path + "', dtype='float32', always_2d=True)[0]", {});
    return std::vector<float>(numbers.begin(), numbers.end());
}

std::string sndfileInfo(const std::string& path)
{
    // stderr is merged into the output so that error messages appear in the text.
    return commandOutput("sndfile-info '" + path + "' 2>&1");
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Returns an empty vector when the file cannot be opened.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

QFFile* openFileAtPath(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()))->createFileForReading();
}

QFFile* openBytes(const std::vector<uint8_t>& bytes)
{
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForReading(QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
    return file;
}

QFByteBuilder& QFByteBuilder::text(const char* characters)
{
    bytes.insert(bytes.end(), characters, characters + std::strlen(characters));
    return *this;
}

QFByteBuilder& QFByteBuilder::u8(uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    return *this;
}

QFByteBuilder& QFByteBuilder::u16(uint32_t value)
{
    // Byte order follows bigEndian: u16(0x1234) gives 12 34 when big-endian and 34 12 otherwise.
    // u32 and u64 are built from halves the same way.
    return bigEndian ? u8(value >> 8).u8(value) : u8(value).u8(value >> 8);
}

QFByteBuilder& QFByteBuilder::u32(uint32_t value)
{
    return bigEndian ? u16(value >> 16).u16(value) : u16(value).u16(value >> 16);
}

QFByteBuilder& QFByteBuilder::u64(uint64_t value)
{
    return bigEndian ? u32(static_cast<uint32_t>(value >> 32)).u32(static_cast<uint32_t>(value))
                     : u32(static_cast<uint32_t>(value)).u32(static_cast<uint32_t>(value >> 32));
}

QFByteBuilder& QFByteBuilder::zeros(size_t count)
{
    bytes.insert(bytes.end(), count, 0);
    return *this;
}

QFByteBuilder& QFByteBuilder::append(const std::vector<uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

QFByteBuilder& QFByteBuilder::chunk(const char* id, const std::vector<uint8_t>& content, bool pad)
{
    // The size field counts only the content. With pad set, odd-sized content gets one zero byte
    // after it.
    text(id).u32(static_cast<uint32_t>(content.size())).append(content);
    if (pad && content.size() % 2 != 0)
        u8(0);
    return *this;
}

QFByteBuilder& QFByteBuilder::patch32(size_t offset, uint32_t value)
{
    // Overwrites four bytes already present at offset, in the current byte order. offset + 4 must
    // not exceed the size.
    for (int32_t i = 0; i < 4; i++)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(bigEndian ? value >> (8 * (3 - i)) : value >> (8 * i));
    return *this;
}
