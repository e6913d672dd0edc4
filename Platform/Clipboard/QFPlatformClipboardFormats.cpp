/*
 * Gives clipboard format names 16-bit numbers and maps formats to and from window-system targets.
 * Array position fixes the sixteen standard names at 1 to 16. Any other usable name is added on
 * first use to a process-wide registry that only grows, numbered from 0xC000. Each target lookup
 * resolves a number back to its name, and a private target's name is registered when it is first
 * seen.
 */
#include "Platform/Clipboard/QFPlatformClipboardFormats.h"

#include <array>
#include <unordered_map>

namespace {

// Entry i has number i + 1, so the order must stay: CF_TEXT at 0 gives 1, CF_UNICODETEXT at 12
// gives 13 and CF_HDROP at 14 gives 15, matching the header's constants.
constexpr std::array<const char*, 16> kStandardNames { "CF_TEXT", "CF_BITMAP", "CF_METAFILEPICT", "CF_SYLK", "CF_DIF", "CF_TIFF",
    "CF_OEMTEXT", "CF_DIB", "CF_PALETTE", "CF_PENDATA", "CF_RIFF", "CF_WAVE", "CF_UNICODETEXT", "CF_ENHMETAFILE", "CF_HDROP", "CF_LOCALE" };

// In preference order; each of these reads back as both text formats.
constexpr const char* kTextTargets[] = { "UTF8_STRING", "text/plain;charset=utf-8", "STRING" };
constexpr const char* kFileListTarget = "text/uri-list";

// The registered names, in the order registered; the number of entry i is 0xC000 + i.
struct Registry {
    // The two stay in step: names[n - 0xC000] is the name of number n, and numbers maps it back to
    // n.
    std::unordered_map<std::string, uint32_t> numbers;
    std::vector<std::string> names;
};

Registry& registry()
{
    static Registry* instance = new Registry; // lives as long as the process, like the system's table
    return *instance;
}

bool isUsableName(const std::string& name)
{
    if (name.empty() || name.size() > kQFPlatformFormatNameMaximum)
        return false;
    // Control characters, space and DEL are refused; bytes from 0x80 up pass. Example: "a b" gives
    // 0, while a name with accented letters is registered.
    for (unsigned char c : name) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

uint32_t QFPlatformClipboardFormatForName(const std::string& name)
{
    // Standard names match exactly and case-sensitively, before the usability test.
    for (size_t i = 0; i < kStandardNames.size(); i++) {
        if (name == kStandardNames[i])
            return uint32_t(i + 1);
    }
    if (!isUsableName(name))
        return 0;
    Registry& r = registry();
    auto found = r.numbers.find(name);
    if (found != r.numbers.end())
        return found->second;
    // The last number is 0xFFFF, so at most 0x4000 (16384) names register: with 0x3FFF taken the
    // next gets 0xFFFF, and after that every new name gets 0.
    if (kQFPlatformFirstRegisteredFormat + r.names.size() > 0xFFFF)
        return 0;
    const uint32_t number = kQFPlatformFirstRegisteredFormat + uint32_t(r.names.size());
    r.names.push_back(name);
    r.numbers.emplace(name, number);
    return number;
}

std::string QFPlatformClipboardFormatName(uint32_t format)
{
    // Format 0 and the numbers 17 to 0xBFFF fall through and give an empty name.
    if (format >= 1 && format <= kStandardNames.size())
        return kStandardNames[format - 1];
    const Registry& r = registry();
    // The subtraction runs only after the lower bound holds, so it cannot wrap.
    if (format >= kQFPlatformFirstRegisteredFormat && format - kQFPlatformFirstRegisteredFormat < r.names.size())
        return r.names[format - kQFPlatformFirstRegisteredFormat];
    return "";
}

std::vector<std::string> QFPlatformClipboardTargetsForFormat(uint32_t format)
{
    if (format == kQFPlatformFormatText || format == kQFPlatformFormatUnicodeText)
        return { std::begin(kTextTargets), std::end(kTextTargets) };
    if (format == kQFPlatformFormatFileList)
        return { kFileListTarget };
    const std::string name = QFPlatformClipboardFormatName(format);
    if (name.empty())
        return {};
    // Example: a registered name "MyData" is offered as "application/x-qf-MyData"; a standard name
    // such as CF_DIB (8) travels the same way.
    return { kQFPlatformPrivateTargetPrefix + name };
}

std::vector<uint32_t> QFPlatformClipboardFormatsForTarget(const std::string& target)
{
    for (const char* text : kTextTargets) {
        if (target == text)
            return { kQFPlatformFormatUnicodeText, kQFPlatformFormatText };
    }
    if (target == kFileListTarget)
        return { kQFPlatformFormatFileList };
    const std::string prefix = kQFPlatformPrivateTargetPrefix;
    // The `<=` refuses the bare prefix, so the name below is never empty.
    if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0)
        return {};
    const std::string name = target.substr(prefix.size());
    // The text and file formats travel only in their own forms.
    const uint32_t format = QFPlatformClipboardFormatForName(name);
    // Example: application/x-qf-CF_TEXT gives 1 and is refused; a name that is unusable or cannot
    // be registered gives 0.
    if (!format || format == kQFPlatformFormatText || format == kQFPlatformFormatUnicodeText || format == kQFPlatformFormatFileList)
        return {};
    return { format };
}
