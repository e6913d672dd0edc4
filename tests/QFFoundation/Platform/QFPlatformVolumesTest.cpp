#include "Platform/Files/QFPlatformVolumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

struct KindCase {
    const char* type;
    const char* device;
    uint32_t kind;
};

TEST(QFPlatformVolumes, FileSystemTypesAndDevicesGiveTheDriveKind)
{
    const KindCase cases[] = {
        { "proc", "proc", 0 },
        { "cgroup2", "cgroup2", 0 },
        { "nfs4", "server:/export", QFVolumeKindRemote },
        { "cifs", "//server/share", QFVolumeKindRemote },
        { "tmpfs", "tmpfs", QFVolumeKindRAMDisk },
        { "iso9660", "/dev/sr0", QFVolumeKindOptical },
        { "udf", "/dev/loop3", QFVolumeKindOptical },
        { "ext4", "/dev/fennic-no-such-disk1", QFVolumeKindFixed },
        { "overlay", "overlay", QFVolumeKindFixed },
        { "fuse.something", "something", QFVolumeKindUnknown },
    };
    for (const KindCase& c : cases)
        EXPECT_EQ(QFPlatformGetVolumeKind(c.type, c.device), c.kind) << c.type << " " << c.device;
}

std::set<std::string> volumes(uint32_t mask)
{
    std::vector<std::string> paths = QFPlatformGetVolumePaths(mask);
    return std::set<std::string>(paths.begin(), paths.end());
}

TEST(QFPlatformVolumes, EachKindBitSelectsAPartOfAllVolumes)
{
    std::set<std::string> all = volumes(0);
    EXPECT_FALSE(all.empty()) << "at least the root is mounted";
    EXPECT_EQ(all.size(), QFPlatformGetVolumePaths(0).size()) << "each mount point once";
    std::set<std::string> united;
    for (uint32_t kind : { QFVolumeKindFixed, QFVolumeKindOptical, QFVolumeKindRemovable, QFVolumeKindRemote,
                           QFVolumeKindRAMDisk, QFVolumeKindUnknown }) {
        std::set<std::string> part = volumes(kind);
        EXPECT_TRUE(std::includes(all.begin(), all.end(), part.begin(), part.end())) << kind;
        for (const std::string& path : part)
            EXPECT_TRUE(united.insert(path).second) << path << " has one kind only";
    }
    EXPECT_EQ(united, all);
    EXPECT_TRUE(volumes(QFVolumeMaskSkipLeadingRemovable).empty()) << "no kind bit, no volume";
}

TEST(QFPlatformVolumes, KernelInterfacesAndSystemFoldersAreNoVolumes)
{
    for (const std::string& path : QFPlatformGetVolumePaths(0)) {
        for (const char* system : { "/proc", "/sys", "/dev", "/run" })
            EXPECT_FALSE(path == system || path.rfind(std::string(system) + "/", 0) == 0) << path;
    }
}

} // namespace
