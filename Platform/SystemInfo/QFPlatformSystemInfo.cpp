/*
 * Gathers machine descriptions from os-release, uname, gethostname, sysinfo and the x86 processor
 * identification instruction. The operating system name is built in three steps: the os-release
 * text is read, QFPlatformReadOsReleaseName takes the distribution name out of it, and the uname
 * parts are appended. Nothing is kept between calls.
 */
#include "Platform/SystemInfo/QFPlatformSystemInfo.h"

#include <fstream>
#include <iterator>
#include <limits.h>
#include <map>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// One value of os-release: plain, or in double or single quotes, where a backslash escapes the
// next character.
std::string unquoted(const std::string& value)
{
    // Text shorter than two characters, or not opening with a quote, is taken as it stands.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\''))
        return value;
    const char quote = value.front();
    std::string text;
    for (size_t i = 1; i < value.size(); i++) {
        const char c = value[i];
        // Text after the closing quote is dropped. An unclosed quote keeps everything to the end:
        // "a\"b" x becomes a"b.
        if (c == quote)
            break;
        // Backslashes escape only inside double quotes; single-quoted text is literal.
        if (c == '\\' && quote == '"' && i + 1 < value.size())
            text += value[++i];
        else
            text += c;
    }
    return text;
}

std::string readFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    // A missing or unreadable file gives the same empty text as an empty file.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

std::string QFPlatformReadOsReleaseName(const std::string& contents)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        // Comment lines and lines without '=' are skipped. Keys are not trimmed.
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        // A later line with the same key replaces the earlier value.
        values[line.substr(0, equals)] = unquoted(line.substr(equals + 1));
    }
    // operator[] inserts an empty value for an absent key, so every lookup here works on any text,
    // even an empty one.
    if (!values["PRETTY_NAME"].empty())
        return values["PRETTY_NAME"];
    std::string name = values["NAME"];
    const std::string& version = values["VERSION"];
    // NAME "Debian GNU/Linux" with VERSION "12 (bookworm)" gives "Debian GNU/Linux 12 (bookworm)".
    // A NAME alone is returned as is; a VERSION alone gives an empty name.
    if (!name.empty() && !version.empty())
        name += " " + version;
    return name;
}

std::string QFPlatformGetOperatingSystemName()
{
    std::string contents = readFile("/etc/os-release");
    // An empty /etc/os-release counts as absent, so the copy under /usr/lib is tried.
    if (contents.empty())
        contents = readFile("/usr/lib/os-release");
    std::string name = QFPlatformReadOsReleaseName(contents);
    utsname system {};
    if (uname(&system) == 0) {
        for (const char* part : { system.sysname, system.release, system.machine }) {
            // Empty uname parts are skipped so that no double blanks appear.
            if (!*part)
                continue;
            if (!name.empty())
                name += ' ';
            name += part;
        }
    }
    return name;
}

std::string QFPlatformGetComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the zero-filled buffer keeps its last byte 0, so the name is
    // terminated even when gethostname truncates it.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

bool QFPlatformGetTotalMemory(uint64_t* bytes)
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return false;
    // A null bytes pointer is allowed: only success is reported.
    if (bytes)
        *bytes = uint64_t(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
    return true;
}

bool QFPlatformCpuid(uint32_t leaf, uint32_t registers[4])
{
#if defined(__x86_64__) || defined(__i386__)
    // A processor without the instruction reports no highest leaf.
    if (__get_cpuid_max(0, nullptr) == 0)
        return false;
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // The sub-leaf is 0 for every leaf, and it only matters for leaves that take one.
    __cpuid_count(leaf, 0, a, b, c, d);
    registers[0] = a;
    registers[1] = b;
    registers[2] = c;
    registers[3] = d;
    return true;
#else
    (void)leaf;
    (void)registers;
    return false;
#endif
}
