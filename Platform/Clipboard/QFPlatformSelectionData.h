#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The conversions between the clipboard's formats (QFPlatformClipboardFormats.h) and the bytes
// other programs exchange with us as selection targets. What comes from another program is
// untrusted: every length and count is bounded, text is made valid UTF-8, and file lists take
// only absolute paths of file: URIs of this host.

/** One format of the clipboard's contents. A private entry is read inside the process only:
 *  it is never offered to other programs. */
struct QFPlatformClipboardEntry {
    uint32_t format = 0;
    std::string bytes;
    bool isPrivate = false;
};
using QFPlatformClipboardContents = std::vector<QFPlatformClipboardEntry>;

/** The most bytes taken from another program for one target. */
inline constexpr size_t kQFPlatformSelectionMaximumBytes = 64u * 1024 * 1024;
/** The most paths taken from one file list, and the longest path. */
inline constexpr size_t kQFPlatformFileListMaximumCount = 10000;
inline constexpr size_t kQFPlatformPathMaximumBytes = 4096;

/** UTF-16 little-endian bytes, up to the first zero character, as UTF-8; unpaired surrogates
 *  and an odd last byte become U+FFFD. */
std::string QFPlatformUTF8FromUTF16(std::string_view utf16);
/** UTF-8 as UTF-16 little-endian bytes ending with a zero character. */
std::string QFPlatformUTF16FromUTF8(std::string_view utf8);
/** The text up to its first zero byte, with every invalid sequence as U+FFFD. */
std::string QFPlatformValidUTF8(std::string_view text);
std::string QFPlatformUTF8FromLatin1(std::string_view latin1);
/** Characters beyond Latin-1 become "?". */
std::string QFPlatformLatin1FromUTF8(std::string_view utf8);

/** The paths of a file list's bytes (see QFPlatformClipboardFormats.h); empty paths end it. */
std::vector<std::string> QFPlatformPathsFromFileList(std::string_view bytes);
std::string QFPlatformFileListFromPaths(const std::vector<std::string>& paths);
/** "file://" URIs, percent-encoded, each line ending with CR LF. */
std::string QFPlatformURIListFromPaths(const std::vector<std::string>& paths);
/**
 * The absolute paths named by a text/uri-list: comments and blank lines are skipped; a URI is
 * taken only when it is a file: URI with no host, "localhost" or `hostName`, and decodes to an
 * absolute path without zero bytes of at most kQFPlatformPathMaximumBytes. At most
 * kQFPlatformFileListMaximumCount paths.
 */
std::vector<std::string> QFPlatformPathsFromURIList(std::string_view text, const std::string& hostName);
/** This machine's host name, as file: URIs of other programs on it may carry it. */
std::string QFPlatformLocalHostName();

/** The targets offered for the contents: TARGETS and TIMESTAMP, then each public format's own,
 *  each once. */
std::vector<std::string> QFPlatformSelectionTargets(const QFPlatformClipboardContents& contents);
/** The bytes of a target for another program; nothing for a target the contents do not have
 *  (private entries included). */
std::optional<std::string> QFPlatformSelectionExport(const QFPlatformClipboardContents& contents, const std::string& target);
/** Another program's bytes of a target as the format's bytes; nothing when they do not convert
 *  (a file list without one usable path, a target that is not the format's). */
std::optional<std::string> QFPlatformSelectionImport(const std::string& target, std::string_view bytes, uint32_t format);
