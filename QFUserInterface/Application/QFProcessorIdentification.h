#pragma once

#include <cstdint>

/** Runs the processor identification instruction for a leaf: registers A, B, C, D; false when
 *  the processor has no such instruction (the system's, or a test's). */
using QFCpuidFunction = bool (*)(uint32_t leaf, uint32_t registers[4]);

/** Vendor codes of the identification's vendor text. */
enum QFProcessorVendor : int32_t {
    QFProcessorVendorAMD = 0,
    QFProcessorVendorIntel = 1,
    QFProcessorVendorNSC = 2,
    QFProcessorVendorUMC = 3,
    QFProcessorVendorCyrix = 4,
    QFProcessorVendorNexGen = 5,
    QFProcessorVendorCentaur = 6,
    QFProcessorVendorRise = 7,
    QFProcessorVendorTransmeta = 8,
    QFProcessorVendorOther = 9,
};

/**
 * What the processor tells about itself: whether it identifies itself at all, its vendor, family
 * and model, and its 48-character brand text where its vendor and family are known to offer one
 * (AMD from family 5 model 6, Intel family 15, Cyrix from 5.4 and 6.5, Centaur from 5.8,
 * Transmeta from family 5, every other vendor) and it has the extended leaves 0x80000002 to
 * 0x80000004.
 *
 *     QFProcessorIdentification cpu = QFIdentifyProcessor(&QFPlatformCpuid);
 *     if (cpu.hasBrand) QFLog("%s", cpu.brand);
 */
struct QFProcessorIdentification {
    bool identifies = false;
    int32_t vendor = QFProcessorVendorOther;
    int32_t family = 0;
    int32_t model = 0;
    bool hasBrand = false;
    char brand[49] = {};
};

QFProcessorIdentification QFIdentifyProcessor(QFCpuidFunction cpuid);
/** The vendor code of a 12-character vendor text. */
int32_t QFProcessorVendorForText(const char text[12]);
