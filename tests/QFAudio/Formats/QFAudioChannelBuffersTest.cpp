/*
 * Tests for allocating, copying, clearing and mixing per-channel sample buffers. The channel count
 * comes from an `QFAudioChannelFormat`, either a named layout or `QFAudioChannelFormatBus`
 * combined with a count. Allocation returns one pointer per channel, and
 * `QFAudioFreeChannelBuffers` releases the whole set. The copy, clear and mix calls take pointer
 * arrays whose length that format gives. A second overload takes a sample format first and sizes
 * each channel in that layout's bytes.
 */
#include "QFAudio/Formats/QFAudioChannelBuffers.h"

#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFAudioChannelBuffers, AllocatedBuffersAreSilentAlignedAndSeparate)
{
    // Asks for three channels by count rather than by a named layout. 37 floats take 148 bytes,
    // which is not a multiple of 16, so channels packed back to back would leave the second one
    // misaligned.
    float** buffers = QFAudioAllocateChannelBuffers(37, QFAudioChannelFormatBus | 3);
    ASSERT_NE(buffers, nullptr);
    for (int32_t channel = 0; channel < 3; channel++) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers[channel]) % 16, 0u);
        for (int32_t i = 0; i < 37; i++)
            ASSERT_EQ(buffers[channel][i], 0.0f);
        // Each channel is filled with its own value, so a write that spilled into a neighbour
        // would show up in the checks below.
        for (int32_t i = 0; i < 37; i++)
            buffers[channel][i] = static_cast<float>(channel + 1);
    }
    // `buffers[0][36]` is the last frame of the first channel, the one most likely to be
    // overwritten if the second channel overlapped it.
    EXPECT_EQ(buffers[0][36], 1.0f) << "writing a channel leaves the others";
    EXPECT_EQ(buffers[1][0], 2.0f);
    QFAudioFreeChannelBuffers(buffers);
    // Freeing a null set is accepted and does nothing visible.
    QFAudioFreeChannelBuffers(nullptr);
}

TEST(QFAudioChannelBuffers, NothingIsAllocatedForNoChannelsNoFramesOrImpossibleSizes)
{
    // No channels, no frames, a negative frame count, or a frame count and format too large to
    // size all give nullptr instead of a buffer set.
    EXPECT_EQ(QFAudioAllocateChannelBuffers(64, QFAudioNoChannels), nullptr);
    EXPECT_EQ(QFAudioAllocateChannelBuffers(0, QFAudioStereo), nullptr);
    EXPECT_EQ(QFAudioAllocateChannelBuffers(-5, QFAudioStereo), nullptr);
    EXPECT_EQ(QFAudioAllocateChannelBuffers(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()), nullptr);
}

TEST(QFAudioChannelBuffers, CopyingRepeatsInputsOverMoreOutputs)
{
    float a[4] = { 1, 2, 3, 4 };
    float b[4] = { 5, 6, 7, 8 };
    float o1[4] = {}, o2[4] = {}, o3[4] = {};
    float* inputs[2] = { a, b };
    float* outputs[3] = { o1, o2, o3 };
    // There are more outputs than inputs, so inputs repeat in turn: output k takes input k modulo
    // 2. That gives o1 from a, o2 from b, and o3 from a again.
    QFAudioCopyChannels(inputs, QFAudioStereo, outputs, QFAudioChannelFormatBus | 3, 4);
    EXPECT_EQ(o1[3], 4.0f);
    EXPECT_EQ(o2[0], 5.0f);
    EXPECT_EQ(o3[2], 3.0f) << "the third output takes the first input again";

    float mono[4] = { 9, 9, 9, 9 };
    float* one[1] = { mono };
    // A single mono input is copied to both stereo outputs.
    QFAudioCopyChannels(one, QFAudioMono, outputs, QFAudioStereo, 4);
    EXPECT_EQ(o1[0], 9.0f);
    EXPECT_EQ(o2[3], 9.0f);
}

TEST(QFAudioChannelBuffers, CopyingNeedsInputsWhenThereAreOutputs)
{
    float o1[2] = { 1, 1 };
    float* outputs[1] = { o1 };
    // A null input array with a stereo input format and a mono output fails with a reason
    // containing "inCount > 0". So does a valid array with no input channels on the next line.
    EXPECT_NE(raisedExceptionReason([&] { QFAudioCopyChannels(nullptr, QFAudioStereo, outputs, QFAudioMono, 2); }).find("inCount > 0"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { QFAudioCopyChannels(outputs, QFAudioNoChannels, outputs, QFAudioMono, 2); }).find("inCount > 0"), std::string::npos);
    // With an output format of no channels there is nothing to copy, and the null inputs are not
    // refused.
    EXPECT_EQ(raisedExceptionName([&] { QFAudioCopyChannels(nullptr, QFAudioStereo, outputs, QFAudioNoChannels, 2); }), "");
}

TEST(QFAudioChannelBuffers, ClearingSkipsMissingBuffersAndSharedOnesAreFine)
{
    float shared[3] = { 1, 2, 3 };
    float own[3] = { 4, 5, 6 };
    // The argument order is buffers, frames, format. A null entry is skipped, and the same buffer
    // listed twice is simply cleared twice.
    float* buffers[3] = { shared, nullptr, shared };
    QFAudioClearChannels(buffers, 3, QFAudioChannelFormatBus | 3);
    EXPECT_EQ(shared[2], 0.0f);
    float* two[2] = { own, shared };
    // Only 2 frames are cleared, so `own[2]` keeps its 6.
    QFAudioClearChannels(two, 2, QFAudioStereo);
    EXPECT_EQ(own[1], 0.0f);
    EXPECT_EQ(own[2], 6.0f) << "only the frames asked for";
}

TEST(QFAudioChannelBuffers, MixingAddsEachSourceChannelToItsDestination)
{
    float d1[3] = { 1, 1, 1 }, d2[3] = { 0, 0, 0 };
    float s1[3] = { 0.5f, -1, 2 }, s2[3] = { 3, 4, 5 };
    float* destinations[2] = { d1, d2 };
    float* sources[2] = { s1, s2 };
    // Mixing adds each source channel into the matching destination. After the stereo call over 3
    // frames and the mono call over 2 frames, `d1` is 1+0.5+0.5=2, 1-1-1=-1 and 1+2=3, since the
    // third frame was added once. `d2` gets `s2` once.
    QFAudioMixChannels(destinations, sources, 3, QFAudioStereo);
    QFAudioMixChannels(destinations, sources, 2, QFAudioMono);
    const float left[3] = { 2, -1, 3 };
    const float right[3] = { 3, 4, 5 };
    for (int32_t i = 0; i < 3; i++) {
        EXPECT_EQ(d1[i], left[i]) << i;
        EXPECT_EQ(d2[i], right[i]) << i;
    }
    EXPECT_EQ(s1[2], 2.0f) << "sources are left as they are";
}

TEST(QFAudioChannelBuffers, BuffersOfOtherSampleFormatsHoldTheirBytes)
{
    // This overload sizes each channel by the sample format's bytes per sample: 3 bytes for
    // 24-bit, times 5 frames.
    void** buffers = QFAudioAllocateChannelBuffers(QFAudioSampleInt24, 5, QFAudioStereo);
    ASSERT_NE(buffers, nullptr);
    auto* left = static_cast<uint8_t*>(buffers[0]);
    auto* right = static_cast<uint8_t*>(buffers[1]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(right) % 16, 0u);
    // Five 3-byte samples take 15 bytes, and each channel start is 16-byte aligned, so the right
    // channel begins at least 15 bytes after the left.
    EXPECT_GE(right - left, 15) << "five 3-byte samples fit before the next channel";
    std::memset(left, 0xAB, 15);
    std::memset(right, 0xCD, 15);
    // Clearing 4 frames of 3 bytes zeroes bytes 0 to 11 of each channel. Byte 12 keeps its fill.
    QFAudioClearChannels(buffers, QFAudioSampleInt24, 4, QFAudioStereo);
    EXPECT_EQ(left[11], 0);
    EXPECT_EQ(left[12], 0xAB) << "only the frames asked for";
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[14], 0xCD);
    QFAudioFreeChannelBuffers(buffers);

    // µ-law reports no bytes per sample, so no buffers can be sized. The line after shows that an
    // overflowing size is refused as well.
    EXPECT_EQ(QFAudioAllocateChannelBuffers(QFAudioSampleULaw, 5, QFAudioStereo), nullptr);
    EXPECT_EQ(QFAudioAllocateChannelBuffers(QFAudioSampleFloat64LittleEndian, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()), nullptr);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
