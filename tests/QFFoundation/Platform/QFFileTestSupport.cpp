/*
 * Implements the file helpers the platform tests share. There is a scratch folder made with
 * mkdtemp and removed with its contents, plus scoped overrides of an environment variable and of
 * the file-size limit that put the previous setting back when destroyed. Small whole-file read,
 * write, listing and seeded-byte helpers complete it. The folder code uses error_code overloads,
 * so failed removals are ignored, not thrown.
 */
#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

QFScratchFolder::QFScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "fennic-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the writable string; on failure _path stays empty and the
    // destructor does nothing.
    if (char* made = ::mkdtemp(pattern.data()))
        _path = made;
    EXPECT_FALSE(_path.empty()) << "no scratch folder";
}

QFScratchFolder::~QFScratchFolder()
{
    if (_path.empty())
        return;
    std::error_code error;
    // Folders a test made unwritable must be opened up again before they can be emptied.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(_path, error)) {
        // Symlinked folders are skipped, so permissions outside the scratch folder are not
        // changed.
        if (entry.is_directory(error) && !entry.is_symlink(error))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(_path, error);
}

QFEnvironmentOverride::QFEnvironmentOverride(const char* name, std::optional<std::string> value) : _name(name)
{
    // The old value is taken before the change so the destructor can restore it, or unset the
    // variable if it had none.
    if (const char* previous = std::getenv(name))
        _previous = previous;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

QFEnvironmentOverride::~QFEnvironmentOverride()
{
    if (_previous)
        ::setenv(_name.c_str(), _previous->c_str(), 1);
    else
        ::unsetenv(_name.c_str());
}

QFFileSizeLimit::QFFileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &_previous);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = _previous;
    // Only the soft limit changes; the hard limit is kept.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

QFFileSizeLimit::~QFFileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &_previous);
    std::signal(SIGXFSZ, _previousHandler);
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // A missing file gives an empty string.
    content << file.rdbuf();
    return content.str();
}

void writeWholeFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    EXPECT_TRUE(file.good()) << path;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // An unreadable folder gives an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string randomBytes(size_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}
