#include "QFAudio/Formats/QFAudioChannelBuffers.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <cstddef>
#include <cstring>

namespace {

// Samples start on a 16-byte boundary and each channel takes a multiple of four samples, so
// every buffer is aligned for vector loads.
constexpr size_t kAlignment = 16;
constexpr size_t kSamplesPerStep = kAlignment / sizeof(float);
// Keeps every size and offset of the block well inside what int32 frame counts and the
// allocator can take.
constexpr size_t kLargestBlock = size_t(1) << 40;

size_t roundUp(size_t value, size_t step)
{
    return (value + step - 1) / step * step;
}

} // namespace

void QFAudioClearChannels(float* const* buffers, int32_t frames, QFAudioChannelFormat format)
{
    if (!buffers || frames <= 0)
        return;
    for (int32_t channel = QFAudioGetChannelCount(format) - 1; channel >= 0; channel--) {
        if (float* buffer = buffers[channel])
            std::memset(buffer, 0, static_cast<size_t>(frames) * sizeof(float));
    }
}

void QFAudioCopyChannels(float* const* inputs, QFAudioChannelFormat inputFormat, float* const* outputs, QFAudioChannelFormat outputFormat, int32_t frames)
{
    const int32_t outCount = QFAudioGetChannelCount(outputFormat);
    if (!outputs || outCount <= 0 || frames <= 0)
        return;
    const int32_t inCount = inputs ? QFAudioGetChannelCount(inputFormat) : 0;
    QFAssertOr(inCount > 0, return);
    for (int32_t channel = 0; channel < outCount; channel++) {
        const float* input = inputs[channel % inCount];
        float* output = outputs[channel];
        if (input && output && input != output)
            std::memmove(output, input, static_cast<size_t>(frames) * sizeof(float));
    }
}

float** QFAudioAllocateChannelBuffers(int32_t frames, QFAudioChannelFormat format)
{
    const int32_t count = QFAudioGetChannelCount(format);
    if (count <= 0 || frames <= 0)
        return nullptr;
    const size_t header = roundUp(static_cast<size_t>(count) * sizeof(float*), kAlignment);
    const size_t stride = roundUp(static_cast<size_t>(frames), kSamplesPerStep);
    // count is at most 0x7FFFFFFF and stride below 2^31, so the product fits in 64 bits.
    const size_t samples = static_cast<size_t>(count) * stride;
    if (samples > (kLargestBlock - header) / sizeof(float))
        return nullptr;
    const size_t size = header + samples * sizeof(float);
    auto* block = static_cast<char*>(QFAllocateMemory(size));
    if (!block)
        return nullptr;
    std::memset(block, 0, size);
    auto** buffers = reinterpret_cast<float**>(block);
    auto* first = reinterpret_cast<float*>(block + header);
    for (int32_t channel = 0; channel < count; channel++)
        buffers[channel] = first + static_cast<size_t>(channel) * stride;
    return buffers;
}

void QFAudioFreeChannelBuffers(float** buffers)
{
    if (buffers)
        QFFreeMemory(buffers);
}
