#pragma once

#include "Platform/Display/QFPlatformIntRect.h"

#include <cstdint>

class QFGraphicsContext;
class QFPlatformCanvas;
class QFPlatformFont;

/**
 * The device context of a plain-text drawing bracket: the graphics context's canvas with the
 * origin at the context's translation (whole pixels), the context's font, its colour as the
 * text colour, a transparent background and, unless the context has no clip, a clip region in
 * device pixels. Text drawn with `font` on `canvas` at device positions relative to the origin
 * lands where the context would put it.
 */
struct QFGDIDeviceContext {
    QFPlatformCanvas* canvas = nullptr;
    QFPlatformFont* font = nullptr;  // null when the context has no font
    uint32_t textColor = 0xFF000000; // opaque ARGB
    bool transparentBackground = true;
    int32_t originX = 0;
    int32_t originY = 0;
    bool hasClipRegion = false;
    QFPlatformIntRect clipRegion;    // device pixels
};

/**
 * Opens the bracket on the context: its drawing session starts (or goes on), the canvas state is
 * kept, and the origin, colour, font and clip region are set. One bracket at a time in the
 * process: while one is open, and for a null context or one with nothing to draw on, the answer
 * is null. User-interface thread only.
 */
QFGDIDeviceContext* QFWindowsBeginGDIDrawing(QFGraphicsContext* context);
/** Closes the bracket: the canvas state comes back, what the region let drawing reach is marked
 *  for the screen and the drawing session ends. Nothing for a null context or device context, or
 *  one that is not the open bracket's. */
void QFWindowsEndGDIDrawing(QFGraphicsContext* context, QFGDIDeviceContext* deviceContext);
