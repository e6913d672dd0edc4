/*
 * Tests how mounts are sorted into QFVolumeKind bits by file system type and device, and how mount
 * points are listed under a mask of those bits. The listing is checked both on the live system and
 * on mount tables written to a scratch file. Mask 0 selects every volume, while a mask with no
 * kind bit, such as QFVolumeMaskSkipLeadingRemovable alone, selects none.
 */
#include "Platform/Files/QFPlatformVolumes.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

struct KindCase {
    const char* type;
    const char* device;
    uint32_t kind;
};

TEST(QFPlatformVolumes, FileSystemTypesAndDevicesGiveTheDriveKind)
{
    // Kind 0 marks kernel interfaces, which are no volumes. An ext4 device that cannot be
    // inspected still counts as fixed, a loop device carrying udf is optical because of its type,
    // and a fuse type stays unknown.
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

// The set removes duplicates and orders the paths, as std::includes needs.
std::set<std::string> volumes(uint32_t mask)
{
    std::vector<std::string> paths = QFPlatformGetVolumePaths(mask);
    return std::set<std::string>(paths.begin(), paths.end());
}

TEST(QFPlatformVolumes, EachKindBitSelectsAPartOfAllVolumes)
{
    std::set<std::string> all = volumes(0);
    EXPECT_TRUE(all.count("/")) << "the root is always a volume";
    // The set and the raw list have the same size only if no mount point is listed twice.
    EXPECT_EQ(all.size(), QFPlatformGetVolumePaths(0).size()) << "each mount point once";
    std::set<std::string> united;
    // Each kind bit must select a subset of all volumes. No path may appear under two bits, and
    // together the subsets must cover every volume.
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

struct MountTableCase {
    const char* name;
    const char* table; // null: no mount table can be read
    uint32_t mask;
    std::vector<std::string> paths;
};

TEST(QFPlatformVolumes, TheRootFolderIsAVolumeAlsoWhereTheMountTableDoesNotListIt)
{
    // Containers and chroots list only what was mounted inside them, or have no table at all.
    const char* chroot = "/dev/sdb1 /home ext4 rw 0 0\nproc /proc proc rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n";
    const char* initramfs = "none / tmpfs rw 0 0\n/dev/sdb1 /home ext4 rw 0 0\n";
    // An unlisted root is added and counts as fixed, so it does not appear under RAM disks. A
    // listed root takes its listed kind: the tmpfs root drops out of the fixed mask, and a proc
    // root is still reported, under the unknown bit.
    const MountTableCase cases[] = {
        { "root unlisted, every kind", chroot, 0, { "/", "/home", "/tmp" } },
        { "root unlisted, fixed", chroot, QFVolumeKindFixed, { "/", "/home" } },
        { "root unlisted, RAM disks", chroot, QFVolumeKindRAMDisk, { "/tmp" } },
        { "empty table", "", 0, { "/" } },
        { "no table", nullptr, QFVolumeKindFixed, { "/" } },
        { "root listed with its kind", initramfs, QFVolumeKindFixed, { "/home" } },
        { "root listed, every kind", initramfs, 0, { "/", "/home" } },
        { "root listed as a kernel interface", "proc / proc rw 0 0\n", QFVolumeKindUnknown, { "/" } },
    };
    QFScratchFolder folder;
    for (const MountTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A path that does not exist stands for a table that cannot be read. It gives the same
        // result as an empty table: only "/".
        std::string table = folder / "missing";
        if (c.table) {
            table = folder / "mounts";
            writeWholeFile(table, c.table);
        }
        EXPECT_EQ(QFPlatformGetVolumePathsInMountTable(table.c_str(), c.mask), c.paths);
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
