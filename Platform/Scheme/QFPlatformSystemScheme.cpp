/*
 * Holds one process-wide colour table and two metric slots, both starting at the classic values.
 * Getters answer 0 for indices outside them, setters ignore such indices, and the reset functions
 * rebuild the starting values.
 */
#include "Platform/Scheme/QFPlatformSystemScheme.h"

#include <array>
#include <cstddef>

namespace {

using Scheme = std::array<uint32_t, QFPlatformSystemColorCount>;

// Built as a constexpr function so that one table serves both as the starting value of gScheme and
// as every reset. Indices not assigned here, such as 0 to 3, 8 to 12 and 23 to 30, stay 0.
constexpr Scheme classicScheme()
{
    Scheme scheme {};
    scheme[QFPlatformSystemColorMenu] = 0xD4D0C8;
    scheme[QFPlatformSystemColorWindow] = 0xFFFFFF;
    scheme[QFPlatformSystemColorWindowFrame] = 0x000000;
    scheme[QFPlatformSystemColorMenuText] = 0x000000;
    scheme[QFPlatformSystemColorHighlight] = 0x0A246A;
    scheme[QFPlatformSystemColorHighlightText] = 0xFFFFFF;
    scheme[QFPlatformSystemColorButtonFace] = 0xD4D0C8;
    scheme[QFPlatformSystemColorButtonShadow] = 0x808080;
    scheme[QFPlatformSystemColorGrayText] = 0x808080;
    scheme[QFPlatformSystemColorButtonText] = 0x000000;
    scheme[QFPlatformSystemColorButtonHighlight] = 0xFFFFFF;
    scheme[QFPlatformSystemColorDarkShadow] = 0x404040;
    scheme[QFPlatformSystemColorLight] = 0xD4D0C8;
    return scheme;
}

Scheme gScheme = classicScheme();

// Count is 31, so valid indices are 0 through 30. An index in range without a named colour is
// still accepted, and it holds 0 until it is set.
bool isSchemeIndex(int32_t index)
{
    return index >= 0 && index < QFPlatformSystemColorCount;
}

} // namespace

uint32_t QFPlatformGetSystemColor(int32_t index)
{
    return isSchemeIndex(index) ? gScheme[size_t(index)] : 0;
}

void QFPlatformSetSystemColor(int32_t index, uint32_t rgb)
{
    // Masking keeps the stored value in 0xRRGGBB form: 0x12345678 is stored as 0x345678.
    if (isSchemeIndex(index))
        gScheme[size_t(index)] = rgb & 0xFFFFFF;
}

void QFPlatformResetSystemColors()
{
    gScheme = classicScheme();
}

namespace {

// The classic metrics; tests put others in to see that callers read them afresh.
constexpr int32_t kClassicScrollMetric = 16;
int32_t gVerticalThumbHeight = kClassicScrollMetric;
int32_t gHorizontalScrollArrowWidth = kClassicScrollMetric;

// Maps a metric index to its global slot, or to null for any other index, so the getter and the
// setter share one index check.
int32_t* metricSlot(int32_t index)
{
    switch (index) {
    case QFPlatformSystemMetricVerticalThumbHeight:
        return &gVerticalThumbHeight;
    case QFPlatformSystemMetricHorizontalScrollArrowWidth:
        return &gHorizontalScrollArrowWidth;
    default:
        return nullptr;
    }
}

} // namespace

int32_t QFPlatformGetSystemMetric(int32_t index)
{
    const int32_t* slot = metricSlot(index);
    return slot ? *slot : 0;
}

void QFPlatformSetSystemMetric(int32_t index, int32_t value)
{
    if (int32_t* slot = metricSlot(index))
        *slot = value;
}

void QFPlatformResetSystemMetrics()
{
    gVerticalThumbHeight = kClassicScrollMetric;
    gHorizontalScrollArrowWidth = kClassicScrollMetric;
}
