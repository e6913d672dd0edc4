/*
 * Implements the channel-buffer helpers: clearing, copying with fewer input channels repeated over
 * more outputs, mixing by addition, and allocating one block that holds the pointer array and the
 * zeroed sample buffers together. Each helper takes its channel count from the format code through
 * QFAudioGetChannelCount. Null arrays, null entries and frame counts below 1 are skipped quietly;
 * the one exception is copying to outputs with no inputs, which asserts. Because the pointer array
 * sits at the start of the allocated block, freeing that one pointer releases everything.
 */
#include "QFAudio/Formats/QFAudioChannelBuffers.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <cstddef>
#include <cstring>

namespace {

// Samples start on a 16-byte boundary and each channel takes a multiple of 16 bytes, so every
// buffer is aligned for vector loads.
constexpr size_t kAlignment = 16;
// Keeps every size and offset of the block well inside what int32 frame counts and the
// allocator can take.
constexpr size_t kLargestBlock = size_t(1) << 40;

size_t roundUp(size_t value, size_t step)
{
    // Rounds up to the next multiple of step, e.g. value 404, step 16: (404 + 15) / 16 x 16 = 416;
    // a value of 400 stays 400.
    return (value + step - 1) / step * step;
}

} // namespace

void QFAudioClearChannels(float* const* buffers, int32_t frames, QFAudioChannelFormat format)
{
    if (!buffers || frames <= 0)
        return;
    for (int32_t channel = QFAudioGetChannelCount(format) - 1; channel >= 0; channel--) {
        // A null entry is skipped; a buffer repeated in the array is simply cleared twice.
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
    // Also keeps the modulo below from dividing by zero when inputs is null or its format has no
    // channels.
    QFAssertOr(inCount > 0, return);
    for (int32_t channel = 0; channel < outCount; channel++) {
        // A mono input to stereo outputs reads inputs[0] for both channel 0 and channel 1.
        const float* input = inputs[channel % inCount];
        float* output = outputs[channel];
        // An output that is its own input already holds the samples; memmove still handles buffers
        // that overlap only in part.
        if (input && output && input != output)
            std::memmove(output, input, static_cast<size_t>(frames) * sizeof(float));
    }
}

void QFAudioClearChannels(void* const* buffers, QFAudioSampleFormat sampleFormat, int32_t frames, QFAudioChannelFormat format)
{
    if (!buffers)
        return;
    // There is no frame check here; QFAudioClearSamples itself skips null buffers and counts below
    // 1.
    for (int32_t channel = QFAudioGetChannelCount(format) - 1; channel >= 0; channel--)
        QFAudioClearSamples(buffers[channel], sampleFormat, frames);
}

void QFAudioMixChannels(float* const* destinations, float* const* sources, int32_t frames, QFAudioChannelFormat format)
{
    if (!destinations || !sources || frames <= 0)
        return;
    const int32_t count = QFAudioGetChannelCount(format);
    for (int32_t channel = 0; channel < count; channel++) {
        float* destination = destinations[channel];
        const float* source = sources[channel];
        // A channel missing on either side is left untouched, while the other channels are still
        // mixed.
        if (!destination || !source)
            continue;
        for (int32_t i = 0; i < frames; i++)
            destination[i] += source[i];
    }
}

void** QFAudioAllocateChannelBuffers(QFAudioSampleFormat sampleFormat, int32_t frames, QFAudioChannelFormat format)
{
    const int32_t count = QFAudioGetChannelCount(format);
    const int32_t bytesPerSample = QFAudioGetBytesPerSample(sampleFormat);
    if (count <= 0 || frames <= 0 || bytesPerSample <= 0)
        return nullptr;
    // With 8-byte pointers, stereo float32 at 101 frames gives header 16, stride roundUp(404, 16)
    // = 416, and a block of 16 + 832 = 848 bytes.
    const size_t header = roundUp(static_cast<size_t>(count) * sizeof(void*), kAlignment);
    // frames is below 2^31 and a sample at most 8 bytes, so a channel stays below 2^35 bytes.
    const size_t stride = roundUp(static_cast<size_t>(frames) * static_cast<size_t>(bytesPerSample), kAlignment);
    // count is at most 0x7FFFFFFF, so the product fits in 64 bits.
    const size_t bytes = static_cast<size_t>(count) * stride;
    // Written as a subtraction so that header + bytes cannot overflow before the test.
    if (bytes > kLargestBlock - header)
        return nullptr;
    const size_t size = header + bytes;
    auto* block = static_cast<char*>(QFAllocateMemory(size));
    if (!block)
        return nullptr;
    // Zeroes the whole block, so every channel starts silent; the pointer slots are filled in
    // afterwards.
    std::memset(block, 0, size);
    auto** buffers = reinterpret_cast<void**>(block);
    for (int32_t channel = 0; channel < count; channel++)
        buffers[channel] = block + header + static_cast<size_t>(channel) * stride;
    return buffers;
}

float** QFAudioAllocateChannelBuffers(int32_t frames, QFAudioChannelFormat format)
{
    return reinterpret_cast<float**>(QFAudioAllocateChannelBuffers(QFAudioSampleFloat32, frames, format));
}

void QFAudioFreeChannelBuffers(void* buffers)
{
    if (buffers)
        QFFreeMemory(buffers);
}
