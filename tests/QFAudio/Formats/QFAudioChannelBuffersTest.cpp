#include "QFAudio/Formats/QFAudioChannelBuffers.h"

#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(QFAudioChannelBuffers, AllocatedBuffersAreSilentAlignedAndSeparate)
{
    float** buffers = QFAudioAllocateChannelBuffers(37, QFAudioChannelFormatBus | 3);
    ASSERT_NE(buffers, nullptr);
    for (int32_t channel = 0; channel < 3; channel++) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers[channel]) % 16, 0u);
        for (int32_t i = 0; i < 37; i++)
            ASSERT_EQ(buffers[channel][i], 0.0f);
        for (int32_t i = 0; i < 37; i++)
            buffers[channel][i] = static_cast<float>(channel + 1);
    }
    EXPECT_EQ(buffers[0][36], 1.0f) << "writing a channel leaves the others";
    EXPECT_EQ(buffers[1][0], 2.0f);
    QFAudioFreeChannelBuffers(buffers);
    QFAudioFreeChannelBuffers(nullptr);
}

TEST(QFAudioChannelBuffers, NothingIsAllocatedForNoChannelsNoFramesOrImpossibleSizes)
{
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
    QFAudioCopyChannels(inputs, QFAudioStereo, outputs, QFAudioChannelFormatBus | 3, 4);
    EXPECT_EQ(o1[3], 4.0f);
    EXPECT_EQ(o2[0], 5.0f);
    EXPECT_EQ(o3[2], 3.0f) << "the third output takes the first input again";

    float mono[4] = { 9, 9, 9, 9 };
    float* one[1] = { mono };
    QFAudioCopyChannels(one, QFAudioMono, outputs, QFAudioStereo, 4);
    EXPECT_EQ(o1[0], 9.0f);
    EXPECT_EQ(o2[3], 9.0f);
}

TEST(QFAudioChannelBuffers, CopyingNeedsInputsWhenThereAreOutputs)
{
    float o1[2] = { 1, 1 };
    float* outputs[1] = { o1 };
    EXPECT_NE(raisedExceptionReason([&] { QFAudioCopyChannels(nullptr, QFAudioStereo, outputs, QFAudioMono, 2); }).find("inCount > 0"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { QFAudioCopyChannels(outputs, QFAudioNoChannels, outputs, QFAudioMono, 2); }).find("inCount > 0"), std::string::npos);
    EXPECT_EQ(raisedExceptionName([&] { QFAudioCopyChannels(nullptr, QFAudioStereo, outputs, QFAudioNoChannels, 2); }), "");
}

TEST(QFAudioChannelBuffers, ClearingSkipsMissingBuffersAndSharedOnesAreFine)
{
    float shared[3] = { 1, 2, 3 };
    float own[3] = { 4, 5, 6 };
    float* buffers[3] = { shared, nullptr, shared };
    QFAudioClearChannels(buffers, 3, QFAudioChannelFormatBus | 3);
    EXPECT_EQ(shared[2], 0.0f);
    float* two[2] = { own, shared };
    QFAudioClearChannels(two, 2, QFAudioStereo);
    EXPECT_EQ(own[1], 0.0f);
    EXPECT_EQ(own[2], 6.0f) << "only the frames asked for";
}

} // namespace
