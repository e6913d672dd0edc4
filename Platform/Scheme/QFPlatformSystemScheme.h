#pragma once

#include <cstdint>

// The original platform's system colours and metrics, which this one lacks: the classic colour
// scheme and the sizes of its scroll bars, fixed. Tests may change a colour to see how the
// look follows a change of the scheme, and put the scheme back afterwards.
//
// User-interface thread only.
//
//     uint32_t face = QFPlatformGetSystemColor(QFPlatformSystemColorButtonFace); // 0xD4D0C8

/** The numbers of the system colours the scheme holds (the original platform's indices). */
enum QFPlatformSystemColor : int32_t {
    QFPlatformSystemColorMenu = 4,
    QFPlatformSystemColorWindow = 5,
    QFPlatformSystemColorWindowFrame = 6,
    QFPlatformSystemColorMenuText = 7,
    QFPlatformSystemColorHighlight = 13,
    QFPlatformSystemColorHighlightText = 14,
    QFPlatformSystemColorButtonFace = 15,
    QFPlatformSystemColorButtonShadow = 16,
    QFPlatformSystemColorGrayText = 17,
    QFPlatformSystemColorButtonText = 18,
    QFPlatformSystemColorButtonHighlight = 20,
    QFPlatformSystemColorDarkShadow = 21,
    QFPlatformSystemColorLight = 22,
    /** Indices run below this. */
    QFPlatformSystemColorCount = 31,
};

/** The numbers of the system metrics the scheme holds. */
enum QFPlatformSystemMetric : int32_t {
    QFPlatformSystemMetricVerticalThumbHeight = 9,
    QFPlatformSystemMetricHorizontalScrollArrowWidth = 21,
};

/** The colour as 0xRRGGBB; 0 (black) for an index the scheme does not hold. */
uint32_t QFPlatformGetSystemColor(int32_t index);
/** Replaces a colour of the scheme (0xRRGGBB, higher bits dropped); an index outside
 *  0 .. QFPlatformSystemColorCount − 1 changes nothing. */
void QFPlatformSetSystemColor(int32_t index, uint32_t rgb);
/** Puts the classic scheme back. */
void QFPlatformResetSystemColors();

/** The metric in pixels; 0 for one the scheme does not hold. */
int32_t QFPlatformGetSystemMetric(int32_t index);
/** Replaces a metric of the scheme; an index it does not hold changes nothing. */
void QFPlatformSetSystemMetric(int32_t index, int32_t value);
/** Puts the classic metrics back. */
void QFPlatformResetSystemMetrics();
