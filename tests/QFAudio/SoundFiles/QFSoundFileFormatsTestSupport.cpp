/*
 * Helpers for the format tests: a QFFilePath from a std::string, a reader's frames as one
 * interleaved float list, and the worst mismatch of two such lists. readInterleaved fills one
 * buffer per channel through readSamples, then weaves them together, so frame f of channel c lands
 * at index f × channels + c.
 */
#include "QFSoundFileFormatsTestSupport.h"

#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cmath>

QFFilePath* soundPathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

std::vector<float> readInterleaved(QFSoundFileReader* reader, int32_t start, int32_t count)
{
    // The low byte of the channel format is the channel count, so 0x102 gives 2.
    const int32_t channels = reader->getChannelFormat() & 0xFF;
    if (count < 0)
        count = reader->getSampleCount() - start;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(count)));
    std::vector<float*> pointers;
    for (auto& buffer : buffers)
        pointers.push_back(buffer.data());
    reader->readSamples(pointers.data(), start, count);
    std::vector<float> interleaved;
    for (int32_t f = 0; f < count; f++)
        for (int32_t c = 0; c < channels; c++)
            interleaved.push_back(buffers[static_cast<size_t>(c)][static_cast<size_t>(f)]);
    return interleaved;
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 1e9;
    double largest = 0;
    for (size_t i = 0; i < a.size(); i++)
        largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
    return largest;
}
