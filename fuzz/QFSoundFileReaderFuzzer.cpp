// WAVE, AIFF and AIFC, and NeXT/Sun files arrive from many programs, damaged ones included:
// whatever their headers, chunk sizes, counts and ADPCM layouts claim, a reader refuses them
// by name or reads only what the file holds, and never divides by a value it did not check.
#include "QFFuzzSupport.h"

#include "QFAudio/SoundFiles/QFSoundFileAIFFHeader.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/SoundFiles/QFSoundFileSNDHeader.h"
#include "QFAudio/SoundFiles/QFSoundFileWAVEHeader.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t kFramesRead = 256;

QFFile* memoryFile(const uint8_t* data, size_t size)
{
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForReading(QFData::createWithBytes(data, static_cast<int32_t>(size)));
    return file;
}

// Each parser on its own, so a reader tried earlier by the factory hides none of them.
void parseHeaders(const uint8_t* data, size_t size)
{
    QFGuard([&] { QFSoundFileWAVEHeader().read(memoryFile(data, size), "fuzz.wav"); }, [](QFException*) {});
    QFGuard([&] { QFSoundFileAIFFHeader().read(memoryFile(data, size), "fuzz.aif"); }, [](QFException*) {});
    QFGuard([&] { QFSoundFileSNDHeader().read(memoryFile(data, size), "fuzz.au"); }, [](QFException*) {});
}

const std::string& scratchPath()
{
    static const std::string path = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/qf_sound_fuzz_" + std::to_string(getpid());
    }();
    return path;
}

// Through the factory and the reader classes, as a sound file reads a file from disk.
void readThroughFactory(const uint8_t* data, size_t size)
{
    const std::string& path = scratchPath();
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    QFFilePath* filePath = QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(filePath);
    if (!reader)
        return;
    const int32_t channels = reader->getChannelFormat() & 0xFF;
    const int32_t frames = reader->getSampleCount();
    if (channels < 1 || frames <= 0)
        return;
    reader->storeChunksInDictionary(QFAutorelease(QFNew<QFDictionary>()));
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(kFramesRead));
    std::vector<float*> pointers;
    for (auto& buffer : buffers)
        pointers.push_back(buffer.data());
    // The beginning, and the last frames, where damaged files end early.
    for (int32_t start : { 0, std::max(0, frames - kFramesRead) })
        QFGuard([&] { reader->readSamples(pointers.data(), start, std::min(kFramesRead, frames - start)); }, [](QFException*) {});
    reader->close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    return QFFuzzRun([&] {
        parseHeaders(data, size);
        readThroughFactory(data, size);
    });
}
