#pragma once

#include "Platform/Display/QFPlatformIntRect.h"
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformPath.h"
#include "Platform/Text/QFPlatformFont.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

class QFPlatformNativeWindow;
class QFPlatformSurface;

/** How a pending point joins the figure. */
enum class QFGraphicsPointType : uint8_t { start = 0, line = 1, bezier = 3 };

/**
 * What a graphics context draws into and what its back end keeps: the record a window or an
 * image hands to QFGraphicsContext::createWithTarget, which then owns it. The maker sets either
 * `window` (drawing goes into its backing surface, and the outermost end of drawing puts the
 * touched part on the screen) or `image` (an image's pixels); the back end fills in the rest.
 * Neither is owned: the window or image outlives its context.
 *
 * The brush and the pen are the colour and width set on the canvas: they are dropped only when
 * the colour value or the pen's width changes, so setting equal colours again costs nothing. A
 * new canvas has neither.
 */
struct QFGraphicsTarget {
    /** The drawing session, from the outermost beginDrawing to its endDrawing. */
    std::unique_ptr<QFPlatformCanvas> canvas;
    /** The current path once an arc or setPath made one; then lines and curves go to it. */
    std::unique_ptr<QFPlatformPath> path;
    /** The figure built before a path exists, and how each point joins it. */
    std::vector<QFPoint> pendingPoints;
    std::vector<QFGraphicsPointType> pendingTypes;
    /** The current colour as straight ARGB, alpha in the top byte. */
    bool hasColor = false;
    uint32_t color = 0;
    bool hasBrush = false;
    bool hasPen = false;
    float penWidth = 0.0f;
    /** Image targets: the image's pixels. */
    QFPlatformSurface* image = nullptr;
    /** Window targets. */
    QFPlatformNativeWindow* window = nullptr;
    /** Open beginDrawing calls. */
    int32_t nesting = 0;
    /** False while the current transform could not be used: drawing then draws nothing. */
    bool transformUsable = true;
    QFPlatformTextRendering textRendering = QFPlatformTextRendering::standard;
    /** Device pixels drawing may have changed since the last flush (window targets). */
    QFPlatformIntRect touched;
};
