#pragma once

#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

/** A fresh folder for one test, removed with everything in it afterwards. */
class KSScratchFolder {
public:
    KSScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ks-files-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        _path = pattern;
    }
    ~KSScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    KSScratchFolder(const KSScratchFolder&) = delete;
    KSScratchFolder& operator=(const KSScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return _path + "/" + name; }
    QFFilePath* pathTo(const std::string& name) const { return KSPathAt(*this / name); }
    QFFilePath* path() const { return KSPathAt(_path); }
    /** The names in the folder, sorted. */
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(_path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    static QFFilePath* KSPathAt(const std::string& posixPath)
    {
        return QFFilePath::createWithPosixPath(QFString::createWithCString(posixPath.c_str()));
    }

private:
    std::string _path;
};

inline std::string KSReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void KSWriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

/** Limits the size of the files this process writes, so a write past it fails with EFBIG as on
 *  a full disk (SIGXFSZ ignored meanwhile). Restores both afterwards. */
class KSFileSizeLimit {
public:
    explicit KSFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_previous);
        _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~KSFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _previousHandler);
    }
    KSFileSizeLimit(const KSFileSizeLimit&) = delete;
    KSFileSizeLimit& operator=(const KSFileSizeLimit&) = delete;

private:
    rlimit _previous {};
    void (*_previousHandler)(int) = nullptr;
};
