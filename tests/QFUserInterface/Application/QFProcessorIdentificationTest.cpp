/*
 * Tests processor identification through an injected query function, so any vendor, family, model
 * and highest extended leaf can be played without real hardware. fakeCpuid answers from the global
 * gProcessor and records every leaf asked of it. Tests reset gProcessor before each use so one
 * case's answers and recorded leaves do not leak into the next. The cases pin down which vendors
 * map to which codes and when the brand leaves are read.
 */
#include "QFUserInterface/Application/QFProcessorIdentification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The registers a test's processor answers: its vendor text, family and model, and its highest
// extended leaf; the brand leaves answer "Brand text of a test processor".
struct FakeProcessor {
    bool hasInstruction = true;
    const char* vendor = "GenuineIntel";
    int32_t family = 6;
    int32_t model = 0;
    uint32_t highestExtendedLeaf = 0x80000004u;
    // Filled by fakeCpuid so a test can check which leaves were queried and in what order.
    std::vector<uint32_t> leavesAsked;
};

FakeProcessor gProcessor;
// 48 characters plus the terminating zero, filling the three 16-byte brand leaves.
constexpr char kBrand[49] = "Brand text of a test processor, 48 bytes long..";

bool fakeCpuid(uint32_t leaf, uint32_t registers[4])
{
    if (!gProcessor.hasInstruction)
        return false;
    gProcessor.leavesAsked.push_back(leaf);
    // Clears all four registers so leaves not handled below answer zeros.
    std::memset(registers, 0, 16);
    if (leaf == 0) {
        // Leaf 0 claims leaf 1 as the highest basic leaf. The vendor text is split across EBX,
        // EDX, ECX in that order, the standard CPUID layout, hence indexes 1, 3, 2.
        registers[0] = 1;
        std::memcpy(&registers[1], gProcessor.vendor, 4);
        std::memcpy(&registers[3], gProcessor.vendor + 4, 4);
        std::memcpy(&registers[2], gProcessor.vendor + 8, 4);
    } else if (leaf == 1) {
        // Family goes in bits 8–11 and model in bits 4–7; family 6, model 15 gives 0x6F0.
        registers[0] = static_cast<uint32_t>(gProcessor.family) << 8 | static_cast<uint32_t>(gProcessor.model) << 4;
    } else if (leaf == 0x80000000u) {
        registers[0] = gProcessor.highestExtendedLeaf;
    } else if (leaf >= 0x80000002u && leaf <= 0x80000004u) {
        // Leaf 0x80000002 answers bytes 0–15, 0x80000003 bytes 16–31, 0x80000004 bytes 32–47.
        std::memcpy(registers, kBrand + 16 * (leaf - 0x80000002u), 16);
    }
    return true;
}

TEST(QFProcessorIdentification, VendorTextsMapToTheirCodes)
{
    const struct {
        const char* text;
        int32_t vendor;
    } cases[] {
        { "AuthenticAMD", QFProcessorVendorAMD },
        { "AMD ISBETTER", QFProcessorVendorAMD },
        { "GenuineIntel", QFProcessorVendorIntel },
        { "Geode By NSC", QFProcessorVendorNSC },
        { "UMC UMC UMC ", QFProcessorVendorUMC },
        { "CyrixInstead", QFProcessorVendorCyrix },
        { "NexGenDriven", QFProcessorVendorNexGen },
        { "CentaurHauls", QFProcessorVendorCentaur },
        { "RiseRiseRise", QFProcessorVendorRise },
        { "GenuineTMx86", QFProcessorVendorTransmeta },
        { "TransmetaCPU", QFProcessorVendorTransmeta },
        { "HygonGenuine", QFProcessorVendorOther },
        { "genuineintel", QFProcessorVendorOther },
    };
    // Matching is exact and case-sensitive ("genuineintel" is Other), and unknown texts map to
    // Other.
    for (const auto& c : cases)
        EXPECT_EQ(QFProcessorVendorForText(c.text), c.vendor) << c.text;
}

TEST(QFProcessorIdentification, TheBrandTextIsReadOnlyWhereVendorFamilyAndHighestLeafAllowIt)
{
    const struct {
        const char* vendor;
        int32_t family;
        int32_t model;
        uint32_t highest;
        bool brand;
    } cases[] {
        { "GenuineIntel", 6, 15, 0x80000008u, false },
        { "GenuineIntel", 15, 2, 0x80000004u, true },
        { "AuthenticAMD", 5, 5, 0x80000004u, false },
        { "AuthenticAMD", 5, 6, 0x80000004u, true },
        { "AuthenticAMD", 6, 0, 0x80000004u, true },
        { "AuthenticAMD", 4, 9, 0x80000004u, false },
        { "CyrixInstead", 5, 3, 0x80000004u, false },
        { "CyrixInstead", 5, 4, 0x80000004u, true },
        { "CyrixInstead", 6, 4, 0x80000004u, false },
        { "CyrixInstead", 6, 5, 0x80000004u, true },
        { "CyrixInstead", 7, 0, 0x80000004u, true },
        { "CentaurHauls", 5, 7, 0x80000004u, false },
        { "CentaurHauls", 5, 8, 0x80000004u, true },
        { "CentaurHauls", 6, 0, 0x80000004u, true },
        { "TransmetaCPU", 4, 9, 0x80000004u, false },
        { "GenuineTMx86", 5, 0, 0x80000004u, true },
        { "RiseRiseRise", 4, 0, 0x80000004u, true },
        { "NexGenDriven", 5, 0, 0x80000004u, true },
        // The highest extended leaf decides each brand leaf; its bit 31 is not compared.
        { "AuthenticAMD", 6, 0, 0x80000003u, false },
        { "AuthenticAMD", 6, 0, 0x80000001u, false },
        { "AuthenticAMD", 6, 0, 0x00000004u, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " " << c.family << "." << c.model << " up to " << std::hex << c.highest);
        // Resetting the whole struct also empties leavesAsked between cases.
        gProcessor = {};
        gProcessor.vendor = c.vendor;
        gProcessor.family = c.family;
        gProcessor.model = c.model;
        gProcessor.highestExtendedLeaf = c.highest;
        const QFProcessorIdentification identified = QFIdentifyProcessor(&fakeCpuid);
        EXPECT_TRUE(identified.identifies);
        EXPECT_EQ(identified.vendor, QFProcessorVendorForText(c.vendor));
        EXPECT_EQ(identified.family, c.family);
        EXPECT_EQ(identified.model, c.model);
        EXPECT_EQ(identified.hasBrand, c.brand);
        // Without a brand, the brand text must be empty rather than left over.
        EXPECT_EQ(std::string(identified.brand), c.brand ? kBrand : "");
    }
}

TEST(QFProcessorIdentification, AProcessorWithoutTheInstructionIdentifiesNothing)
{
    gProcessor = {};
    gProcessor.hasInstruction = false;
    const QFProcessorIdentification identified = QFIdentifyProcessor(&fakeCpuid);
    EXPECT_FALSE(identified.identifies);
    EXPECT_FALSE(identified.hasBrand);
    // A failed query leaves the vendor at Other; a null query function identifies nothing either.
    EXPECT_EQ(identified.vendor, QFProcessorVendorOther);
    EXPECT_FALSE(QFIdentifyProcessor(nullptr).identifies);
}

TEST(QFProcessorIdentification, AVendorWithoutBrandIsNotAskedForTheExtendedLeaves)
{
    gProcessor = {};
    gProcessor.family = 6;
    QFIdentifyProcessor(&fakeCpuid);
    // Intel family 6 reads no brand, so not even leaf 0x80000000 is asked; only the basic leaves 0
    // and 1 are.
    EXPECT_EQ(gProcessor.leavesAsked, (std::vector<uint32_t> { 0, 1 }));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
