/*
 * Lends a graphics context's canvas out as a device-context record for plain-text drawing, with at
 * most one bracket open in the process at a time. Begin opens the context's drawing session, saves
 * the canvas state, sets a whole-pixel translation and an optional device clip, and stores the
 * context in shared static state. End accepts only that same context and record, restores the
 * canvas, marks the window area drawing could reach as touched and clears the state before ending
 * the session. Every successful Begin therefore needs one End given exactly what Begin returned.
 */
#include "QFUserInterface/Windows/QFWindowsGDIDrawing.h"

#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include <algorithm>
#include <cmath>

namespace {

// The process's one bracket: what it handed out and for which context.
struct GDIDrawingState {
    QFGraphicsContext* context = nullptr;
    QFGDIDeviceContext deviceContext;
};

GDIDrawingState& gdiState()
{
    static GDIDrawingState state;
    return state;
}

uint32_t textColorOf(QFColor* color)
{
    if (!color)
        return 0xFF000000;
    // Each component is scaled to 0-255 and truncated, e.g. red 1.0, green 0.5, blue 0 gives 255,
    // 127, 0 and so 0xFFFF7F00.
    const auto byte = [](float component) { return uint32_t(uint8_t(int32_t(component * 255.0f))); };
    return 0xFF000000u | byte(color->getRedComponent()) << 16 | byte(color->getGreenComponent()) << 8 | byte(color->getBlueComponent());
}

// Truncated toward zero, held inside what device pixels can be.
int32_t devicePixels(float value)
{
    // NaN has no integer value, so it maps to 0; the clamp keeps the conversion inside int32
    // range, and truncation turns 3.9 into 3 and -2.7 into -2.
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(value, -1.0e9f, 1.0e9f));
}

bool isNoClip(const QFRect& clip)
{
    return clip.x == kQFNoClipRect.x && clip.y == kQFNoClipRect.y && clip.width == kQFNoClipRect.width && clip.height == kQFNoClipRect.height;
}

} // namespace

QFGDIDeviceContext* QFWindowsBeginGDIDrawing(QFGraphicsContext* context)
{
    GDIDrawingState& state = gdiState();
    // While a bracket is open the shared state already holds its context, so a second Begin is
    // refused.
    if (!context || state.context)
        return nullptr;
    const QFPoint translation = context->getTranslation();
    const QFRect clip = context->getClipRect();
    context->beginDrawing();
    QFGraphicsTarget* target = context->getTarget();
    // Without a canvas there is nothing to lend, so the session just started is closed again
    // before failing.
    if (!target || !target->canvas) {
        context->endDrawing();
        return nullptr;
    }

    QFGDIDeviceContext& dc = state.deviceContext;
    // Resetting the shared record keeps fields of the previous bracket, such as its clip region,
    // from carrying over.
    dc = QFGDIDeviceContext();
    dc.canvas = target->canvas.get();
    QFFont* font = context->getFont();
    dc.font = font ? font->getPlatformFont() : nullptr;
    dc.originX = devicePixels(translation.x);
    dc.originY = devicePixels(translation.y);
    dc.textColor = textColorOf(context->getColor());
    dc.canvas->save();
    dc.canvas->setTransform({ 1, 0, 0, 1, double(dc.originX), double(dc.originY) });
    if (!isNoClip(clip)) {
        // Clip edges are truncated separately in device space, e.g. translation 10.6 with clip x
        // 2.5 and width 4 gives left 13, right 17, width 4.
        const int32_t left = devicePixels(translation.x + clip.x);
        const int32_t top = devicePixels(translation.y + clip.y);
        const int32_t right = devicePixels(translation.x + clip.x + clip.width);
        const int32_t bottom = devicePixels(translation.y + clip.y + clip.height);
        dc.hasClipRegion = true;
        dc.clipRegion = { left, top, right - left, bottom - top };
        dc.canvas->setDeviceClip(left, top, right - left, bottom - top);
    }
    state.context = context;
    return &dc;
}

void QFWindowsEndGDIDrawing(QFGraphicsContext* context, QFGDIDeviceContext* deviceContext)
{
    GDIDrawingState& state = gdiState();
    // A stray or repeated End, or one with another context or record, matches nothing here and
    // does nothing.
    if (!context || !deviceContext || context != state.context || deviceContext != &state.deviceContext)
        return;
    QFGraphicsTarget* target = context->getTarget();
    deviceContext->canvas->restore();
    if (target && target->window) {
        // Drawing past the context's own calls: the window puts what the region let it reach.
        const QFPlatformIntRect bounds = target->window->getBounds();
        // Without a clip the whole window bounds count as reached; with one, only its overlap with
        // the bounds.
        const QFPlatformIntRect reached = deviceContext->hasClipRegion ? deviceContext->clipRegion.intersection(bounds) : bounds;
        target->touched = target->touched.unionWith(reached);
    }
    // Clearing the shared state is what lets the next Begin open a bracket.
    state = GDIDrawingState();
    context->endDrawing();
}
