/*
 * Converts clipboard contents to and from the bytes exchanged as selection targets, with UTF-8 as
 * the pivot for all text. QFPlatformSelectionTargets lists what another program may ask for, and
 * QFPlatformSelectionExport answers one target from the snapshot, skipping private entries.
 * QFPlatformSelectionImport goes the other way: it checks that the target reads as the requested
 * format and bounds the size, then converts. The UTF-8, UTF-16 and Latin-1 helpers decode
 * strictly. File lists pass between zero-separated paths and CR LF lines of file: URIs.
 */
#include "Platform/Clipboard/QFPlatformSelectionData.h"

#include "Platform/Clipboard/QFPlatformClipboardFormats.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace {

// The replacement character that every invalid or unpaired input becomes.
constexpr char32_t kReplacement = 0xFFFD;

// Callers pass at most 0x10FFFF and no check is made here. Example: U+00E9 gives 0xC3 0xA9.
void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Low byte first. Example: U+1F600 less 0x10000 is 0xF600, giving units 0xD83D and 0xDE00, written
// as 3D D8 00 DE.
void appendUTF16(std::string& out, char32_t c)
{
    auto unit = [&out](uint32_t u) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    };
    if (c < 0x10000) {
        unit(c);
    } else {
        c -= 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
    }
}

// Decodes one UTF-8 character at `i`, advancing past it; an invalid sequence gives U+FFFD and
// advances by one byte.
char32_t nextUTF8(std::string_view s, size_t& i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        i++;
        return lead;
    }
    size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only start overlong pairs and 0xF5 up lie beyond U+10FFFF, so they fall
    // to the else, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        i++;
        return kReplacement;
    }
    // A sequence cut off by the end of the input.
    if (s.size() - i < length) {
        i++;
        return kReplacement;
    }
    for (size_t k = 1; k < length; k++) {
        const unsigned char next = byte(i + k);
        // Only one byte is consumed, so the bad byte is decoded again as a lead. Example: 0xE2 'A'
        // gives U+FFFD then 'A'.
        if ((next & 0xC0) != 0x80) {
            i++;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Refuses overlong forms (0xE0 0x80 0x80 decodes to 0, under 0x800), values beyond U+10FFFF
    // and surrogates (0xED 0xA0 0x80 decodes to 0xD800).
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        i++;
        return kReplacement;
    }
    i += length;
    return c;
}

std::string_view untilZero(std::string_view text)
{
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

bool isTextTarget(const std::string& target)
{
    // Text targets are the ones whose first format is Unicode text, which holds only for the three
    // text targets.
    const std::vector<uint32_t> formats = QFPlatformClipboardFormatsForTarget(target);
    return !formats.empty() && formats.front() == kQFPlatformFormatUnicodeText;
}

const QFPlatformClipboardEntry* findPublic(const QFPlatformClipboardContents& contents, uint32_t format)
{
    for (const QFPlatformClipboardEntry& entry : contents) {
        // Skipping private entries is what keeps them from every target.
        if (entry.format == format && !entry.isPrivate)
            return &entry;
    }
    return nullptr;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only `text` is folded to lower case, so `prefix` must already be lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

// The path a file: URI names, or nothing when it is not one we take.
std::optional<std::string> pathOfURI(std::string_view uri, const std::string& hostName)
{
    // The scheme matches case-insensitively.
    if (!startsWithIgnoringCase(uri, "file:"))
        return std::nullopt;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost") && !(!hostName.empty() && equalsIgnoringCase(host, hostName)))
            return std::nullopt;
        rest = rest.substr(slash);
    }
    // Refuses relative forms such as "file:tmp/x".
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    // A query or fragment is not part of a file's name.
    const size_t end = rest.find_first_of("?#");
    if (end != std::string_view::npos)
        rest = rest.substr(0, end);
    std::string path;
    for (size_t i = 0; i < rest.size(); i++) {
        char c = rest[i];
        if (c == '%') {
            // A cut-off or non-hex escape refuses the whole URI.
            if (rest.size() - i < 3)
                return std::nullopt;
            const int high = hexValue(rest[i + 1]);
            const int low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            c = char(high * 16 + low);
            i += 2;
        }
        // A zero byte, literal or as %00, refuses the URI, since the file-list form ends paths at
        // zero.
        if (c == '\0')
            return std::nullopt;
        path += c;
        // Tested as each byte is added, so an overlong URI stops decoding early.
        if (path.size() > kQFPlatformPathMaximumBytes)
            return std::nullopt;
    }
    // QFPlatformValidUTF8 replaces each invalid sequence, so any difference from the input means
    // the path is not valid UTF-8.
    if (QFPlatformValidUTF8(path) != path)
        return std::nullopt;
    return path;
}

} // namespace

std::string QFPlatformUTF8FromUTF16(std::string_view utf16)
{
    std::string out;
    // Whole units only; an odd last byte is handled after the loop.
    const size_t units = utf16.size() / 2;
    auto unitAt = [&](size_t k) { return uint32_t(static_cast<unsigned char>(utf16[2 * k])) | uint32_t(static_cast<unsigned char>(utf16[2 * k + 1])) << 8; };
    size_t k = 0;
    for (; k < units; k++) {
        const uint32_t u = unitAt(k);
        // The first zero unit ends the text, and the rest, an odd byte included, is ignored.
        if (u == 0)
            return out;
        // A high surrogate followed by a low one combines. Example: 0xD83D, 0xDE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const uint32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                k++;
                continue;
            }
        }
        // Unpaired surrogates of either half become U+FFFD.
        appendUTF8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t(u));
    }
    if (utf16.size() % 2)
        appendUTF8(out, kReplacement);
    return out;
}

std::string QFPlatformUTF16FromUTF8(std::string_view utf8)
{
    std::string out;
    // Each UTF-8 byte gives at most two UTF-16 bytes, plus two for the terminator.
    out.reserve(utf8.size() * 2 + 2);
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = nextUTF8(utf8, i);
        // nextUTF8 gives 0 only for a zero byte, which ends the text.
        if (c == 0)
            break;
        appendUTF16(out, c);
    }
    out.append(2, '\0');
    return out;
}

std::string QFPlatformValidUTF8(std::string_view text)
{
    text = untilZero(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        appendUTF8(out, nextUTF8(text, i));
    return out;
}

std::string QFPlatformUTF8FromLatin1(std::string_view latin1)
{
    std::string out;
    // Latin-1 bytes equal code points 0 to 255, so each becomes one or two UTF-8 bytes.
    for (unsigned char c : untilZero(latin1))
        appendUTF8(out, c);
    return out;
}

std::string QFPlatformLatin1FromUTF8(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = nextUTF8(utf8, i);
        if (c == 0)
            break;
        // Code points up to 0xFF are the Latin-1 byte itself.
        out += c <= 0xFF ? char(c) : '?';
    }
    return out;
}

std::vector<std::string> QFPlatformPathsFromFileList(std::string_view bytes)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < bytes.size() && paths.size() < kQFPlatformFileListMaximumCount) {
        const size_t zero = bytes.find('\0', start);
        const size_t end = zero == std::string_view::npos ? bytes.size() : zero;
        // An empty path ends the list, so the final extra zero stops it, and input starting with
        // zero gives no paths; a last path without its zero is still taken.
        if (end == start)
            break;
        paths.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

std::string QFPlatformFileListFromPaths(const std::vector<std::string>& paths)
{
    std::string bytes;
    for (const std::string& path : paths) {
        // Empty paths or paths holding a zero are skipped, since either would end or split the
        // list when read back.
        if (path.empty() || path.find('\0') != std::string::npos)
            continue;
        bytes += path;
        bytes += '\0';
    }
    // The closing zero; no usable path gives the single byte "\0".
    bytes += '\0';
    return bytes;
}

std::string QFPlatformURIListFromPaths(const std::vector<std::string>& paths)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const std::string& path : paths) {
        // Only absolute paths form file: URIs.
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
            continue;
        text += "file://";
        for (unsigned char c : path) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_'
                || c == '.' || c == '~';
            if (plain) {
                text += char(c);
            } else {
                text += '%';
                text += kHex[c >> 4];
                text += kHex[c & 0xF];
            }
        }
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> QFPlatformPathsFromURIList(std::string_view text, const std::string& hostName)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < text.size() && paths.size() < kQFPlatformFileListMaximumCount) {
        // Splits on LF and strips CR below, so LF and CR LF lines both work.
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Lines starting with '#' are comments.
        if (line.empty() || line.front() == '#')
            continue;
        // A URI that does not resolve is skipped alone; only taken paths count toward the bound.
        if (std::optional<std::string> path = pathOfURI(line, hostName))
            paths.push_back(std::move(*path));
    }
    return paths;
}

std::string QFPlatformLocalHostName()
{
    // One byte more than the size passed, zero-filled, so the name stays terminated even when
    // truncated.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

std::vector<std::string> QFPlatformSelectionTargets(const QFPlatformClipboardContents& contents)
{
    // Listed first, even for empty contents.
    std::vector<std::string> targets { "TARGETS", "TIMESTAMP" };
    for (const QFPlatformClipboardEntry& entry : contents) {
        if (entry.isPrivate)
            continue;
        // Both text formats give the same three targets, so each is listed once.
        for (const std::string& target : QFPlatformClipboardTargetsForFormat(entry.format)) {
            if (std::find(targets.begin(), targets.end(), target) == targets.end())
                targets.push_back(target);
        }
    }
    return targets;
}

std::optional<std::string> QFPlatformSelectionExport(const QFPlatformClipboardContents& contents, const std::string& target)
{
    // A Unicode text entry is preferred over CF_TEXT, and either is turned into UTF-8 first.
    if (isTextTarget(target)) {
        std::string utf8;
        if (const QFPlatformClipboardEntry* unicode = findPublic(contents, kQFPlatformFormatUnicodeText))
            utf8 = QFPlatformUTF8FromUTF16(unicode->bytes);
        else if (const QFPlatformClipboardEntry* text = findPublic(contents, kQFPlatformFormatText))
            utf8 = QFPlatformValidUTF8(text->bytes);
        else
            return std::nullopt;
        // STRING gets Latin-1. Example: "é" is C3 A9 in UTF-8 and E9 for STRING; "€" becomes "?".
        return target == "STRING" ? QFPlatformLatin1FromUTF8(utf8) : utf8;
    }
    const std::vector<uint32_t> formats = QFPlatformClipboardFormatsForTarget(target);
    // Text targets were handled above and unknown targets give none, so only a target of a single
    // format gets past here.
    if (formats.size() != 1)
        return std::nullopt;
    const QFPlatformClipboardEntry* entry = findPublic(contents, formats.front());
    if (!entry)
        return std::nullopt;
    if (entry->format == kQFPlatformFormatFileList)
        return QFPlatformURIListFromPaths(QFPlatformPathsFromFileList(entry->bytes));
    return entry->bytes;
}

std::optional<std::string> QFPlatformSelectionImport(const std::string& target, std::string_view bytes, uint32_t format)
{
    const std::vector<uint32_t> formats = QFPlatformClipboardFormatsForTarget(target);
    // The target must read as the requested format, and the size bound is checked before any
    // conversion.
    if (std::find(formats.begin(), formats.end(), format) == formats.end() || bytes.size() > kQFPlatformSelectionMaximumBytes)
        return std::nullopt;
    if (format == kQFPlatformFormatText || format == kQFPlatformFormatUnicodeText) {
        // STRING is Latin-1; other text targets are made valid UTF-8 up to their first zero.
        const std::string utf8 = target == "STRING" ? QFPlatformUTF8FromLatin1(bytes) : QFPlatformValidUTF8(bytes);
        if (format == kQFPlatformFormatUnicodeText)
            return QFPlatformUTF16FromUTF8(utf8);
        // CF_TEXT is held with a closing zero byte.
        return utf8 + '\0';
    }
    if (format == kQFPlatformFormatFileList) {
        const std::vector<std::string> paths = QFPlatformPathsFromURIList(bytes, QFPlatformLocalHostName());
        // No usable path gives nothing, so read moves on to the next offered target.
        if (paths.empty())
            return std::nullopt;
        return QFPlatformFileListFromPaths(paths);
    }
    // Private formats keep the bytes exactly as sent.
    return std::string(bytes);
}
