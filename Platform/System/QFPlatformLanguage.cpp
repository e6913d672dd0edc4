/*
 * Turns the message locale named in the environment into a language identifier: it takes the
 * language part of the name and looks it up in a short table of codes.
 */
#include "Platform/System/QFPlatformLanguage.h"

#include <cstdlib>
#include <string_view>

namespace {

struct LanguageNumber {
    std::string_view code; // ISO 639-1
    int32_t primary;
};

constexpr LanguageNumber kLanguageNumbers[] = {
    { "de", 0x07 }, { "en", 0x09 }, { "es", 0x0A }, { "fr", 0x0C },
    { "it", 0x10 }, { "ja", 0x11 }, { "sv", 0x1D },
};

constexpr int32_t kDefaultSublanguage = 1 << 10;

// POSIX order for the language of messages: LC_ALL overrides LC_MESSAGES, which overrides LANG;
// an empty variable counts as unset.
const char* messagesLocaleName()
{
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return nullptr;
}

} // namespace

int32_t QFPlatformGetUserDefaultLanguageID()
{
    const char* name = messagesLocaleName();
    if (!name)
        return 0;
    // "language[_territory][.codeset][@modifier]"
    std::string_view locale(name);
    // find_first_of answers npos when no separator occurs, and substr then takes the whole name,
    // so "fr" and "fr_FR.UTF-8" both give "fr".
    std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    for (const LanguageNumber& entry : kLanguageNumbers) {
        if (language == entry.code)
            return entry.primary | kDefaultSublanguage;
    }
    return 0;
}
