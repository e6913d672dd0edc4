/*
 * Checks the system-information functions against what Linux reports directly. os-release text is
 * parsed from given strings. The system name is matched against the kernel release in /proc. The
 * computer name is matched against the host name file, and the memory against /proc/meminfo. The
 * processor name is matched against the brand text read from cpuid. Each test reads the same
 * source on its own and compares the result with what the function answers.
 */
#include "QFUserInterface/Application/QFSystemInformation.h"

#include "Platform/SystemInfo/QFPlatformSystemInfo.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Only the first line is wanted, since these /proc files hold one value each; an unreadable file
// gives an empty string.
std::string firstLineOf(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// PRETTY_NAME is used when it is set. Otherwise NAME and VERSION are joined with a space. Quotes
// are stripped and escapes undone, and comments and lines without a key count for nothing, so text
// with no usable key gives an empty name.
TEST(QFSystemInformation, TheDistributionsNameComesFromOsRelease)
{
    const struct {
        const char* contents;
        const char* name;
    } cases[] {
        { "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)" },
        { "NAME=Fedora\nVERSION='39 (Workstation Edition)'\n", "Fedora 39 (Workstation Edition)" },
        { "# a comment\nPRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\"" },
        { "NAME=Alone\n", "Alone" },
        { "PRETTY_NAME=\nNAME=Fallback\nVERSION=1\n", "Fallback 1" },
        { "garbage without equals\n\n=\n", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QFPlatformReadOsReleaseName(c.contents), c.name) << c.contents;
}

TEST(QFSystemInformation, TheSystemTextNamesTheKernelAndFitsTheOldBuffer)
{
    QFString* name = QFGetOperatingSystemName();
    ASSERT_NE(name, nullptr);
    const std::string text = name->getCString();
    // The text must fit 255 characters, the size of the old fixed buffer.
    EXPECT_LE(text.size(), 255u);
    const std::string release = firstLineOf("/proc/sys/kernel/osrelease");
    ASSERT_FALSE(release.empty());
    EXPECT_NE(text.find("Linux " + release), std::string::npos) << text;
    // Two calls answer distinct string objects, so a caller may keep or change one without
    // affecting the next.
    EXPECT_NE(QFGetOperatingSystemName(), name) << "a new string each time";
}

TEST(QFSystemInformation, TheComputerNameIsTheHostNameCutToFifteenCharacters)
{
    const std::string host = firstLineOf("/proc/sys/kernel/hostname");
    QFString* name = QFGetComputerName();
    // With no host name the function answers null rather than an empty string.
    if (host.empty()) {
        EXPECT_EQ(name, nullptr);
        return;
    }
    ASSERT_NE(name, nullptr);
    // A 20-character host name comes back as its first 15 characters; shorter names come back
    // whole.
    EXPECT_EQ(std::string(name->getCString()), host.substr(0, 15));
}

TEST(QFSystemInformation, TheMemoryIsTheTotalInWholeMegabytes)
{
    // /proc/meminfo counts in KiB.
    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    uint64_t kilobytes = 0;
    meminfo >> label >> kilobytes;
    ASSERT_EQ(label, "MemTotal:");
    std::ostringstream expected;
    // Shifting by 10 turns KiB into whole MiB, rounding down; for example 16384000 KiB gives 16000
    // MB.
    expected << (kilobytes >> 10) << " MB";
    EXPECT_EQ(std::string(QFGetMemorySize()->getCString()), expected.str());
}

TEST(QFSystemInformation, TheOldSystemsResourcesAndKernelExportsAreAbsent)
{
    // Fixed answers: 99 for free resources, and no export for any ordinal, including zero and
    // negative ones.
    EXPECT_EQ(QFGetFreeSystemResources(), 99);
    for (int32_t ordinal : { 35, 36, 37, 0, -1 })
        EXPECT_EQ(QFGetKernelExportByOrdinal(ordinal), nullptr) << ordinal;
}

TEST(QFSystemInformation, TheProcessorNameIsTheBrandTextTheProcessorGives)
{
    uint32_t registers[4] = {};
    // Leaf 0x80000000 reports the highest extended leaf. Masking off the top bit and requiring at
    // least 4 means leaf 0x80000004 exists; for example 0x80000008 leaves 8. Without that leaf
    // there is no brand text, and the name must be null.
    if (!QFPlatformCpuid(0x80000000u, registers) || (registers[0] & 0x7fffffffu) < 4) {
        EXPECT_EQ(QFGetProcessorName(), nullptr);
        return;
    }
    // Whatever the vendor decides, an answer is the brand's text, at most 48 bytes.
    if (QFString* name = QFGetProcessorName()) {
        std::string brand;
        for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; leaf++) {
            ASSERT_TRUE(QFPlatformCpuid(leaf, registers));
            // Each leaf gives 16 bytes from its four registers, 48 in all. These are cut at the
            // first NUL, or kept whole if there is none.
            brand.append(reinterpret_cast<const char*>(registers), 16);
        }
        brand.resize(brand.find('\0') == std::string::npos ? 48 : brand.find('\0'));
        EXPECT_EQ(std::string(name->getCString()), brand);
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
