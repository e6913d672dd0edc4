/*
 * Reads the processor's vendor, family, model and brand text through a caller-supplied cpuid
 * function, so tests can feed in register values. Leaf 0 gives the vendor text and leaf 1 the
 * family and model. The brand text comes from three extended leaves, but only when the vendor
 * check allows it and the highest extended leaf reaches them. Every step that fails returns what
 * was found so far.
 */
#include "QFUserInterface/Application/QFProcessorIdentification.h"

#include <cstring>

namespace {

struct VendorRow {
    const char* text;
    int32_t vendor;
};

// Vendor texts as the processor reports them: twelve characters with no terminator. AMD and
// Transmeta each have two.
constexpr VendorRow kVendors[] = {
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
};

constexpr uint32_t kHighestExtendedLeaf = 0x80000000u;
constexpr uint32_t kFirstBrandLeaf = 0x80000002u;
constexpr int32_t kBrandLeaves = 3;
constexpr uint32_t kLeafNumberBits = 0x7fffffffu;

// Whether the vendor's processors of this family and model have the brand leaves.
bool vendorOffersBrand(int32_t vendor, int32_t family, int32_t model)
{
    switch (vendor) {
    case QFProcessorVendorAMD:
        return (family == 5 && model >= 6) || family >= 6;
    case QFProcessorVendorIntel:
        return family == 15;
    case QFProcessorVendorCyrix:
        return (family == 5 && model >= 4) || (family == 6 && model >= 5) || family > 6;
    case QFProcessorVendorCentaur:
        return (family == 5 && model >= 8) || family > 5;
    case QFProcessorVendorTransmeta:
        return family >= 5;
    default:
        // Vendors not listed, unknown ones included, are still asked for the brand and rely on the
        // highest-leaf check.
        return true;
    }
}

} // namespace

int32_t QFProcessorVendorForText(const char text[12])
{
    for (const VendorRow& row : kVendors) {
        // Compares exactly twelve bytes, so the text needs no terminator; any text not in the
        // table maps to Other.
        if (std::memcmp(row.text, text, 12) == 0)
            return row.vendor;
    }
    return QFProcessorVendorOther;
}

QFProcessorIdentification QFIdentifyProcessor(QFCpuidFunction cpuid)
{
    QFProcessorIdentification identification;
    uint32_t registers[4] = {};
    if (!cpuid || !cpuid(0, registers))
        return identification;
    // Set as soon as leaf 0 answers, even if later leaves fail.
    identification.identifies = true;
    // The vendor text is in B, D, C.
    char vendor[12];
    std::memcpy(vendor, &registers[1], 4);
    std::memcpy(vendor + 4, &registers[3], 4);
    std::memcpy(vendor + 8, &registers[2], 4);
    identification.vendor = QFProcessorVendorForText(vendor);
    if (!cpuid(1, registers))
        return identification;
    // Family is bits 8 to 11 of A and model is bits 4 to 7. For example, A = 0x6F2 gives family 6
    // and model 15.
    identification.family = static_cast<int32_t>((registers[0] >> 8) & 0xfu);
    identification.model = static_cast<int32_t>((registers[0] >> 4) & 0xfu);

    if (!vendorOffersBrand(identification.vendor, identification.family, identification.model))
        return identification;
    uint32_t highest[4] = {};
    if (!cpuid(kHighestExtendedLeaf, highest))
        return identification;
    // Kept apart until all three leaves answered, so a failure leaves no partial text.
    char brand[48];
    for (int32_t i = 0; i < kBrandLeaves; i++) {
        const uint32_t leaf = kFirstBrandLeaf + static_cast<uint32_t>(i);
        // The top bit of both leaf numbers is masked off before comparing. With a highest answer
        // of 0x80000003, the third leaf (0x80000004) is past the end, so no brand is set.
        if ((highest[0] & kLeafNumberBits) < (leaf & kLeafNumberBits) || !cpuid(leaf, registers))
            return identification;
        // Each leaf adds 16 bytes in register order A, B, C, D, filling 48 bytes in all.
        std::memcpy(brand + 16 * i, registers, 16);
    }
    std::memcpy(identification.brand, brand, sizeof brand);
    // The processor's text need not end in a zero, so the 49th byte is always set to one.
    identification.brand[48] = 0;
    identification.hasBrand = true;
    return identification;
}
