#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The clipboard's format numbers and their forms on the window system. The framework names its
// data by format names; each has a 16-bit number as the original platform gave them: the sixteen
// standard names keep 1 to 16, any other name is registered once in the process and numbered
// from 0xC000 up. On the window system the formats travel as these targets:
// - "CF_UNICODETEXT" and "CF_TEXT": UTF8_STRING, text/plain;charset=utf-8 and STRING (Latin-1);
// - "CF_HDROP": text/uri-list (file: URIs, percent-encoded);
// - any other name: application/x-qf-<name>, the bytes as written.
// The numbers are the process's own, not the window system's atoms: atoms are wider than 16
// bits and exist only while a connection is open, while pasteboards number formats at any time.
//
// Bytes of the formats as the framework holds them:
// - CF_UNICODETEXT: UTF-16, little-endian, ending with a zero character;
// - CF_TEXT: UTF-8, ending with a zero byte;
// - CF_HDROP: absolute POSIX paths in UTF-8, each ending with a zero byte, then one more zero.
//
// User-interface thread only.

inline constexpr uint32_t kQFPlatformFormatText = 1;
inline constexpr uint32_t kQFPlatformFormatUnicodeText = 13;
inline constexpr uint32_t kQFPlatformFormatFileList = 15;
/** The first number given to a registered name. */
inline constexpr uint32_t kQFPlatformFirstRegisteredFormat = 0xC000;
/** Names longer than this are not registered (nor taken from other programs). */
inline constexpr size_t kQFPlatformFormatNameMaximum = 255;

/** The target prefix of the formats that are neither text nor files. */
inline constexpr const char* kQFPlatformPrivateTargetPrefix = "application/x-qf-";

/** The format's number: 0 for an empty or unusable name (control characters, spaces, too long)
 *  and when every registered number is taken. */
uint32_t QFPlatformClipboardFormatForName(const std::string& name);
/** The name of a number; empty when no name has it. */
std::string QFPlatformClipboardFormatName(uint32_t format);

/** The targets a format is offered as, the preferred first; none for an unknown number. */
std::vector<std::string> QFPlatformClipboardTargetsForFormat(uint32_t format);
/** The formats a target another program offers can be read as (both text formats for a text
 *  target); none for a target we do not take. A private target's name is registered. */
std::vector<uint32_t> QFPlatformClipboardFormatsForTarget(const std::string& target);
