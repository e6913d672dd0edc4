#pragma once

#include <cstdint>

class QFList;
class QFString;

/**
 * The layout of a processor's or device's channels: 0 none, 1 mono, 2 stereo, 4 two stereo
 * pairs (front and rear), 6 one six-channel group; with the bus flag 0x100 set, the low byte
 * counts separate mono channels.
 */
using QFAudioChannelFormat = int32_t;

constexpr QFAudioChannelFormat QFAudioNoChannels = 0;
constexpr QFAudioChannelFormat QFAudioMono = 1;
constexpr QFAudioChannelFormat QFAudioStereo = 2;
constexpr QFAudioChannelFormat QFAudioFrontRearStereo = 4;
constexpr QFAudioChannelFormat QFAudioSurround51 = 6;
constexpr QFAudioChannelFormat QFAudioChannelFormatBus = 0x100;

/** code & 0xFF with the bus flag set, else the code itself. */
constexpr int32_t QFAudioGetChannelCount(QFAudioChannelFormat format)
{
    return (format & QFAudioChannelFormatBus) ? (format & 0xFF) : format;
}

/**
 * The channel groups of a format as dictionaries with "name" (a string) and "channelFormat"
 * (a number with the group's own format): 1 "Mono"; 2 "Stereo"; 4 "Stereo Front" and "Stereo
 * Rear", each stereo; 6 "Dolby51" of format 6; any other format one mono group per channel,
 * "Mono 1" to "Mono n". Null for format 0.
 *
 * The lists of 1, 2, 4 and 6 are made once and shared for the life of the process (read them,
 * never change them); other formats get a new autoreleased list on every call.
 */
QFList* QFAudioChannelFormatDescriptions(QFAudioChannelFormat format);

/**
 * The display name in the current language: "Mono", "Stereo", "Dolby 5.1" for 6, "Bus (0
 * channels)" for the bare bus flag, "Unknown channel format" for every other code; null for 0.
 */
QFString* QFAudioGetChannelFormatName(QFAudioChannelFormat format);
