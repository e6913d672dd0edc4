#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

/** A fresh folder for one test, removed with everything in it afterwards. */
class QFScratchFolder {
public:
    QFScratchFolder();
    ~QFScratchFolder();
    QFScratchFolder(const QFScratchFolder&) = delete;
    QFScratchFolder& operator=(const QFScratchFolder&) = delete;

    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

/** Sets an environment variable (or unsets it for nullopt) and restores it afterwards. */
class QFEnvironmentOverride {
public:
    QFEnvironmentOverride(const char* name, std::optional<std::string> value);
    ~QFEnvironmentOverride();
    QFEnvironmentOverride(const QFEnvironmentOverride&) = delete;
    QFEnvironmentOverride& operator=(const QFEnvironmentOverride&) = delete;

private:
    std::string _name;
    std::optional<std::string> _previous;
};

/** Limits the size of files this process writes, so a write past the limit fails with EFBIG
 *  instead of raising SIGXFSZ, the way a full disk makes a save fail. Restores both afterwards. */
class QFFileSizeLimit {
public:
    explicit QFFileSizeLimit(rlim_t bytes);
    ~QFFileSizeLimit();
    QFFileSizeLimit(const QFFileSizeLimit&) = delete;
    QFFileSizeLimit& operator=(const QFFileSizeLimit&) = delete;

private:
    rlimit _previous;
    void (*_previousHandler)(int);
};

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& content);
/** The names in the folder, in no particular order, sorted by bytes. */
std::vector<std::string> namesIn(const std::string& folder);
/** Bytes 0-255 from a fixed-seed generator. */
std::string randomBytes(size_t count, uint32_t seed);
