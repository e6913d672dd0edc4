/*
 * Tests how a channel format yields its channel count, its group descriptions and its name. A
 * format with `QFAudioChannelFormatBus` set, or a bare count, is read as that many separate mono
 * channels. Named layouts map to fixed groups. Descriptions come back as a list of dictionaries,
 * each holding a "name" string and a "channelFormat" number. The `groupsOf` helper flattens such a
 * list into text so a whole description can be compared in one check.
 */
#include "QFAudio/Formats/QFAudioChannelFormat.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// "name:format" for each group, "," between groups.
std::string groupsOf(QFList* list)
{
    // Assumes every entry is a dictionary holding both keys with these types, since the casts are
    // not checked. For example, front/rear stereo becomes "Stereo Front:2,Stereo Rear:2".
    std::string text;
    for (int32_t i = 0; i < list->getCount(); i++) {
        auto* group = dynamic_cast<QFDictionary*>(list->getObjectAtIndex(i));
        auto* name = dynamic_cast<QFString*>(group->getObjectForKey(QFSTR("name")));
        auto* format = dynamic_cast<QFNumber*>(group->getObjectForKey(QFSTR("channelFormat")));
        if (!text.empty())
            text += ",";
        text += std::string(name->getCString()) + ":" + std::to_string(format->getIntValue());
    }
    return text;
}

TEST(QFAudioChannelFormat, ChannelCountsReadTheBusFlag)
{
    struct Case {
        QFAudioChannelFormat format;
        int32_t channels;
    };
    // The bus flag with 3 and a plain 3 both count three channels. The bus flag alone counts none.
    const Case cases[] {
        { QFAudioNoChannels, 0 }, { QFAudioMono, 1 }, { QFAudioStereo, 2 }, { QFAudioFrontRearStereo, 4 },
        { QFAudioSurround51, 6 }, { QFAudioChannelFormatBus | 3, 3 }, { QFAudioChannelFormatBus, 0 }, { 3, 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFAudioGetChannelCount(c.format), c.channels) << c.format;
}

TEST(QFAudioChannelFormat, DescriptionsNameTheGroupsOfEachFormat)
{
    struct Case {
        QFAudioChannelFormat format;
        const char* groups;
    };
    // Each bus channel, and each channel of a plain count, becomes its own group numbered from 1
    // with format 1. The bare bus gives an empty list rather than none.
    const Case cases[] {
        { QFAudioMono, "Mono:1" },
        { QFAudioStereo, "Stereo:2" },
        { QFAudioFrontRearStereo, "Stereo Front:2,Stereo Rear:2" },
        { QFAudioSurround51, "Dolby51:6" },
        { QFAudioChannelFormatBus | 3, "Mono 1:1,Mono 2:1,Mono 3:1" },
        { 3, "Mono 1:1,Mono 2:1,Mono 3:1" },
        { QFAudioChannelFormatBus, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(groupsOf(QFAudioChannelFormatDescriptions(c.format)), c.groups) << c.format;
    // Only a format of no channels gets no list at all.
    EXPECT_EQ(QFAudioChannelFormatDescriptions(QFAudioNoChannels), nullptr);
}

TEST(QFAudioChannelFormat, TheCommonFormatsShareOneListEach)
{
    // The named layouts hand back the same list object on every call. A bus format builds a new
    // list each time, so the pointers differ.
    EXPECT_EQ(QFAudioChannelFormatDescriptions(QFAudioStereo), QFAudioChannelFormatDescriptions(QFAudioStereo));
    EXPECT_EQ(QFAudioChannelFormatDescriptions(QFAudioSurround51), QFAudioChannelFormatDescriptions(QFAudioSurround51));
    EXPECT_NE(QFAudioChannelFormatDescriptions(QFAudioChannelFormatBus | 2), QFAudioChannelFormatDescriptions(QFAudioChannelFormatBus | 2));
}

TEST(QFAudioChannelFormat, NamesCoverTheCommonFormatsAndTheBareBus)
{
    struct Case {
        QFAudioChannelFormat format;
        const char* name;
    };
    // Only a few formats have names. The bare bus is named with its count of 0, while a bus with
    // channels, front/rear stereo, plain counts and -1 all fall back to the unknown text.
    const Case cases[] {
        { QFAudioMono, "Mono" },
        { QFAudioStereo, "Stereo" },
        { QFAudioSurround51, "Dolby 5.1" },
        { QFAudioChannelFormatBus, "Bus (0 channels)" },
        { QFAudioChannelFormatBus | 2, "Unknown channel format" },
        { QFAudioFrontRearStereo, "Unknown channel format" },
        { 3, "Unknown channel format" },
        { -1, "Unknown channel format" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(QFAudioGetChannelFormatName(c.format)->getCString(), c.name) << c.format;
    // A format of no channels gets no name, not the fallback text.
    EXPECT_EQ(QFAudioGetChannelFormatName(QFAudioNoChannels), nullptr);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
