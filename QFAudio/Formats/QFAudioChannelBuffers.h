#pragma once

#include "QFAudio/Formats/QFAudioChannelFormat.h"
#include "QFAudio/Formats/QFAudioSampleFormat.h"

#include <cstdint>

// Channel buffers: one buffer of 32-bit float samples per channel, never interleaved, full
// scale 1.0. An array of them is what processors read and write; the arrays may repeat a
// buffer (hosts often hand one scratch buffer to several unused outputs). Missing buffers
// (null entries) are skipped. None of these functions allocates except the allocator itself,
// so the audio thread may call them.

/** Sets `frames` samples of each channel of the format to 0, from the last channel to the first. */
void QFAudioClearChannels(float* const* buffers, int32_t frames, QFAudioChannelFormat format);

/** Sets `frames` samples of the sample format to zero bytes in each channel, from the last to the first. */
void QFAudioClearChannels(void* const* buffers, QFAudioSampleFormat sampleFormat, int32_t frames, QFAudioChannelFormat format);

/** Adds every source sample to the destination sample of the same channel and index. */
void QFAudioMixChannels(float* const* destinations, float* const* sources, int32_t frames, QFAudioChannelFormat format);

/**
 * Copies input channel i mod (input count) to output channel i for every output channel, so
 * fewer inputs repeat over more outputs. An output that is its input buffer is left as it is.
 * With outputs but no inputs raises "QFAssertionException" with "inCount > 0" and copies nothing.
 */
void QFAudioCopyChannels(float* const* inputs, QFAudioChannelFormat inputFormat, float* const* outputs, QFAudioChannelFormat outputFormat, int32_t frames);

/**
 * One memory block holding the array of channel pointers followed by one zeroed buffer of
 * `frames` samples per channel of the format; free it with QFAudioFreeChannelBuffers. Null for
 * a format without channels, a frame count below 1 or a size the memory cannot hold.
 * Never on the audio thread.
 */
float** QFAudioAllocateChannelBuffers(int32_t frames, QFAudioChannelFormat format);

/** The same for buffers of any sample format of a size (device buffers); null for the codes of no size. */
void** QFAudioAllocateChannelBuffers(QFAudioSampleFormat sampleFormat, int32_t frames, QFAudioChannelFormat format);

/** Frees an array made by QFAudioAllocateChannelBuffers in one piece; nothing for null. */
void QFAudioFreeChannelBuffers(void* buffers);
