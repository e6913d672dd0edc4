// The back end of QFGraphicsContext: its drawing and state operations over the Platform canvas
// (one cairo context per drawing session) and Platform text.

#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFDrawPath.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFFoundation/Values/QFAffineTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Where the reserved operations report themselves: the names callers have always seen.
constexpr const char* kBackEndSourceFile = "QFUserInterface/Windows/QFGraphicsContextGDIP";
constexpr int32_t kReservedOperationALine = 455;
constexpr int32_t kReservedOperationBLine = 460;

constexpr uint32_t kOpaqueBlack = 0xFF000000;

// The pending figure grows by this many points at a time.
constexpr size_t kPendingGrowth = 48;

uint32_t componentByte(float component)
{
    return uint32_t(int32_t(QFClampColorComponent(component) * 255.0f));
}

/** Straight ARGB: each component times 255, truncated; null is opaque black. */
uint32_t argbOfColor(QFColor* color)
{
    if (!color)
        return kOpaqueBlack;
    // Alpha goes in the top byte, then red, green and blue: clamped components (1, 1, 0, 0.5) as
    // alpha, red, green, blue pack to 0xFFFF007F.
    return componentByte(color->getAlphaComponent()) << 24 | componentByte(color->getRedComponent()) << 16
        | componentByte(color->getGreenComponent()) << 8 | componentByte(color->getBlueComponent());
}

/** A clip value as a whole pixel: clamped to the int range, truncated; NaN is 0. */
int32_t clipValue(float value)
{
    if (std::isnan(value))
        return 0;
    // The clamp is done in double, which holds every int32 exactly, and the cast then truncates
    // toward zero: 3.9 gives 3, -2.5 gives -2 and 1e12 gives 2147483647.
    const double clamped = std::clamp(double(value), double(std::numeric_limits<int32_t>::min()),
        double(std::numeric_limits<int32_t>::max()));
    return int32_t(clamped);
}

QFPlatformTextRendering renderingForStyle(int32_t style, bool transparentImage)
{
    // Style 1 gives grey, smoothed glyphs except on transparent images; style 2 is always bilevel;
    // any other value uses the library's standard rendering.
    switch (style) {
    case 1:
        // Smoothed glyphs over transparent pixels were never used: such images draw bilevel.
        return transparentImage ? QFPlatformTextRendering::bilevel : QFPlatformTextRendering::grey;
    case 2:
        return QFPlatformTextRendering::bilevel;
    default:
        return QFPlatformTextRendering::standard;
    }
}

QFPlatformSurface* targetSurface(QFGraphicsTarget& target)
{
    // A window wins over an image when both are set; the result is null when neither is set.
    return target.window ? &target.window->getBackingSurface() : target.image;
}

bool setCanvasTransform(QFPlatformCanvas& canvas, QFAffineTransform* transform)
{
    float m11, m12, m21, m22, dx, dy;
    transform->getMatrix(m11, m12, m21, m22, dx, dy);
    // Returns the canvas's own verdict on the matrix; callers store it in transformUsable.
    return canvas.setTransform({ m11, m12, m21, m22, dx, dy });
}

/**
 * The device pixels of a clip rectangle on the surface: its values as whole pixels, and only
 * the part on the surface, so that no coordinate leaves the range the drawing library holds.
 */
QFPlatformIntRect deviceClip(const QFRect& clip, const QFPlatformSurface& surface)
{
    const QFPlatformIntRect all { 0, 0, surface.getWidth(), surface.getHeight() };
    // The no-clip value maps to the whole surface, with no clamping.
    if (QFEqualRects(clip, kQFNoClipRect))
        return all;
    // Right and bottom are summed in 64 bits so that values near the int limits cannot overflow,
    // and negative sizes count as 0. On a 100×80 surface the clip (-10, 5, 50, 200) gives left
    // -10, right 40, top 5 and bottom 205, which clamp to (0, 5, 40, 75).
    const int64_t left = clipValue(clip.x), top = clipValue(clip.y);
    const int64_t right = left + std::max(clipValue(clip.width), 0), bottom = top + std::max(clipValue(clip.height), 0);
    const int64_t x = std::clamp<int64_t>(left, 0, all.width), y = std::clamp<int64_t>(top, 0, all.height);
    return { int32_t(x), int32_t(y), int32_t(std::clamp<int64_t>(right, 0, all.width) - x),
        int32_t(std::clamp<int64_t>(bottom, 0, all.height) - y) };
}

/** Notes the pixels the clip lets drawing reach, which the window puts on the screen later. */
void markTouched(QFGraphicsTarget& target, const QFRect& clip)
{
    // Image targets keep no record because nothing goes to the screen. The whole clip area is
    // added, not just the shape drawn, so with no clip each draw marks the entire surface.
    if (target.window)
        target.touched = target.touched.unionWith(deviceClip(clip, target.window->getBackingSurface()));
}

/** The canvas to draw with now, or null: not drawing, or the transform cannot be used. */
QFPlatformCanvas* drawingCanvas(QFGraphicsTarget& target, const QFGraphicsState* state)
{
    // Each drawing call passes through here, so a draw marks its clip area touched even when it
    // changes no pixel.
    if (!target.canvas || !target.transformUsable || !state)
        return nullptr;
    markTouched(target, state->clip);
    return target.canvas.get();
}

uint32_t brushColor(const QFGraphicsTarget& target)
{
    // Before any applyColor, the brush and the pen are opaque black.
    return target.hasColor ? target.color : kOpaqueBlack;
}

QFPlatformCanvas* brushCanvas(QFGraphicsTarget& target, const QFGraphicsState* state)
{
    QFPlatformCanvas* canvas = drawingCanvas(target, state);
    // The colour reaches the canvas only while no brush is current; applyColor clears hasBrush, so
    // the next fill sets the new colour.
    if (canvas && !target.hasBrush) {
        canvas->setColor(brushColor(target));
        target.hasBrush = true;
    }
    return canvas;
}

QFPlatformCanvas* penCanvas(QFGraphicsTarget& target, const QFGraphicsState* state)
{
    QFPlatformCanvas* canvas = drawingCanvas(target, state);
    // The pen sets both the colour and the width; penWidth records the width it set, so
    // applyLineWidth can tell when the pen goes stale.
    if (canvas && !target.hasPen) {
        canvas->setColor(brushColor(target));
        canvas->setLineWidth(state->lineWidth);
        target.hasPen = true;
        target.penWidth = state->lineWidth;
    }
    return canvas;
}

void appendPending(QFGraphicsTarget& target, float x, float y, QFGraphicsPointType type)
{
    // When both vectors are full they grow by kPendingGrowth points, and the type vector reserves
    // the same capacity so the two stay in step.
    if (target.pendingPoints.size() == target.pendingPoints.capacity()) {
        target.pendingPoints.reserve(target.pendingPoints.capacity() + kPendingGrowth);
        target.pendingTypes.reserve(target.pendingPoints.capacity());
    }
    target.pendingPoints.push_back({ x, y });
    target.pendingTypes.push_back(type);
}

QFPlatformPath pendingFigure(const QFGraphicsTarget& target)
{
    QFPlatformPath figure;
    const std::vector<QFPoint>& points = target.pendingPoints;
    const std::vector<QFGraphicsPointType>& types = target.pendingTypes;
    // Points and types are read in parallel: a start opens a new subpath and a line extends it.
    for (size_t i = 0; i < points.size(); i++) {
        switch (types[i]) {
        case QFGraphicsPointType::start:
            figure.moveTo(points[i].x, points[i].y);
            break;
        case QFGraphicsPointType::line:
            figure.lineTo(points[i].x, points[i].y);
            break;
        case QFGraphicsPointType::bezier:
            // Curves are appended three points at a time.
            if (i + 2 < points.size()) {
                figure.curveTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x, points[i + 2].y);
                i += 2;
            }
            break;
        }
    }
    return figure;
}

std::string utf8Text(QFString* string)
{
    // length receives the byte count. A null buffer gives empty text and a negative length counts
    // as 0. The string must not be null; both callers check it first.
    int32_t length = 0;
    char* bytes = string->newBytesWithEncoding(QFStringEncodingUTF8, &length);
    std::string text = bytes ? std::string(bytes, size_t(std::max(length, 0))) : std::string();
    QFFreeMemory(bytes);
    return text;
}

} // namespace

QFRect QFGraphicsContext::_getDrawableDeviceBounds()
{
    // Returns the whole surface in device pixels, without the clip or the transform. Outside a
    // drawing session, or while the transform is unusable, it returns a zero rectangle.
    QFGraphicsTarget& target = *_target;
    QFPlatformSurface* surface = targetSurface(target);
    if (!target.canvas || !target.transformUsable || !surface)
        return { 0.0f, 0.0f, 0.0f, 0.0f };
    return { 0.0f, 0.0f, float(surface->getWidth()), float(surface->getHeight()) };
}

void QFGraphicsContext::_releaseBackEndObjects()
{
    QFGraphicsTarget& target = *_target;
    // Assigning empty vectors, rather than clearing them, also drops their storage. The canvas and
    // the session fields are left alone. Once hasColor is false, the next brush or pen is opaque
    // black until applyColor runs.
    target.path.reset();
    target.pendingPoints = {};
    target.pendingTypes = {};
    target.hasColor = target.hasBrush = target.hasPen = false;
}

// ---- Paths ----

void QFGraphicsContext::beginPath()
{
}

void QFGraphicsContext::moveTo(float x, float y)
{
    // A move always starts a fresh figure. It drops any path made by an arc or setPath and all
    // pending points, so only one subpath is ever pending.
    QFGraphicsTarget& target = *_target;
    target.path.reset();
    target.pendingPoints.clear();
    target.pendingTypes.clear();
    appendPending(target, x, y, QFGraphicsPointType::start);
}

void QFGraphicsContext::moveToPoint(QFPoint point)
{
    moveTo(point.x, point.y);
}

void QFGraphicsContext::lineTo(float x, float y)
{
    QFGraphicsTarget& target = *_target;
    // Once an arc or setPath has made a path, lines go into it; before that they queue as pending
    // points.
    if (target.path)
        target.path->lineTo(x, y);
    else
        appendPending(target, x, y, QFGraphicsPointType::line);
}

void QFGraphicsContext::lineToPoint(QFPoint point)
{
    lineTo(point.x, point.y);
}

void QFGraphicsContext::curveTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    QFGraphicsTarget& target = *_target;
    if (target.path) {
        // After an arc the curve stays the same cubic Bézier curve it would have been before.
        target.path->curveTo(c1x, c1y, c2x, c2y, x, y);
        return;
    }
    // The two control points and the end point are all queued as bezier, and pendingFigure reads
    // them back as one triple.
    appendPending(target, c1x, c1y, QFGraphicsPointType::bezier);
    appendPending(target, c2x, c2y, QFGraphicsPointType::bezier);
    appendPending(target, x, y, QFGraphicsPointType::bezier);
}

void QFGraphicsContext::curveToPoints(QFPoint c1, QFPoint c2, QFPoint end)
{
    curveTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

void QFGraphicsContext::arcTo(float cx, float cy, float radius, float startAngle, float endAngle, bool counterClockwise)
{
    QFGraphicsTarget& target = *_target;
    // The first arc turns the pending figure into a real path: after moveTo and one lineTo, that
    // segment becomes the path's start. Later lines and curves then extend this path until the
    // next moveTo or setPath.
    if (!target.path) {
        // A lone starting point does not join the arc.
        target.path = std::make_unique<QFPlatformPath>(target.pendingPoints.size() < 2 ? QFPlatformPath() : pendingFigure(target));
    }
    double start, sweep;
    // Turns the two angles and the direction into the start angle and sweep that addArc takes.
    QFArcStartAndSweep(startAngle, endAngle, counterClockwise, &start, &sweep);
    target.path->addArc(cx, cy, radius, start, sweep);
}

void QFGraphicsContext::closePath()
{
}

void QFGraphicsContext::endPath()
{
}

void QFGraphicsContext::setPath(QFDrawPath* path)
{
    QFGraphicsTarget& target = *_target;
    // A null path leaves no path at all, so later lines queue as pending points again.
    target.path.reset();
    if (path)
        target.path = std::make_unique<QFPlatformPath>(path->getPlatformPath());
}

void QFGraphicsContext::fillPath()
{
    QFGraphicsTarget& target = *_target;
    QFPlatformCanvas* canvas = brushCanvas(target, _currentState);
    if (!canvas)
        return;
    // Each call rebuilds the figure from the pending points, so the same figure can be filled and
    // then stroked. With neither a path nor points, an empty figure is filled.
    if (target.path)
        canvas->fillPath(*target.path);
    else
        canvas->fillPath(pendingFigure(target));
}

void QFGraphicsContext::strokePath()
{
    QFGraphicsTarget& target = *_target;
    QFPlatformCanvas* canvas = penCanvas(target, _currentState);
    if (!canvas)
        return;
    if (target.path)
        canvas->strokePath(*target.path);
    else
        canvas->strokePath(pendingFigure(target));
}

void QFGraphicsContext::fillDrawPath(QFDrawPath* path)
{
    if (!path)
        return;
    // Draws the given path directly; the current path and the pending points stay as they are.
    if (QFPlatformCanvas* canvas = brushCanvas(*_target, _currentState))
        canvas->fillPath(path->getPlatformPath());
}

void QFGraphicsContext::strokeDrawPath(QFDrawPath* path)
{
    if (!path)
        return;
    if (QFPlatformCanvas* canvas = penCanvas(*_target, _currentState))
        canvas->strokePath(path->getPlatformPath());
}

// ---- Shapes ----

void QFGraphicsContext::fillRect(float x, float y, float width, float height)
{
    QFColor* color = _currentState ? _currentState->color : nullptr;
    // A colour that is not solid draws itself through drawSwatch and returns without using the
    // brush or marking anything touched.
    if (color && !color->isSolid()) {
        color->drawSwatch(x, y, width, height);
        return;
    }
    if (QFPlatformCanvas* canvas = brushCanvas(*_target, _currentState))
        canvas->fillRect(x, y, width, height);
}

void QFGraphicsContext::strokeRect(float x, float y, float width, float height)
{
    // Width and height are reduced by one in double, so the outline's far sides sit one unit
    // inside the rectangle: (0, 0, 10, 10) strokes a box from 0 to 9 on each axis.
    if (QFPlatformCanvas* canvas = penCanvas(*_target, _currentState))
        canvas->strokeRect(x, y, double(width) - 1, double(height) - 1);
}

void QFGraphicsContext::fillCircle(float cx, float cy, float radius)
{
    // The bounding box is worked out in double from the centre and the radius: centre (10, 10)
    // with radius 4 gives the box (6, 6, 8, 8).
    if (QFPlatformCanvas* canvas = brushCanvas(*_target, _currentState))
        canvas->fillEllipse(double(cx) - radius, double(cy) - radius, 2.0 * radius, 2.0 * radius);
}

void QFGraphicsContext::strokeCircle(float cx, float cy, float radius)
{
    if (QFPlatformCanvas* canvas = penCanvas(*_target, _currentState))
        canvas->strokeEllipse(double(cx) - radius, double(cy) - radius, 2.0 * radius, 2.0 * radius);
}

void QFGraphicsContext::reservedOperationA(float, float, float, float, float, float)
{
    // Raises QFNotImplementedException on every call, naming kBackEndSourceFile and this
    // operation's line constant; nothing is drawn.
    QFExceptionRaise(QFSTR("QFNotImplementedException"), "Function at line %d not implemented yet in %s.",
        kReservedOperationALine, kBackEndSourceFile);
}

void QFGraphicsContext::reservedOperationB(float, float, float, float, float, float)
{
    // Raises the same exception with this operation's own line constant.
    QFExceptionRaise(QFSTR("QFNotImplementedException"), "Function at line %d not implemented yet in %s.",
        kReservedOperationBLine, kBackEndSourceFile);
}

void QFGraphicsContext::drawLine(float x1, float y1, float x2, float y2)
{
    // The line uses the pen, so it takes both the current colour and the line width.
    if (QFPlatformCanvas* canvas = penCanvas(*_target, _currentState))
        canvas->drawLine(x1, y1, x2, y2);
}

// Needs no brush or pen, so only the session and transform checks apply before erasing.
void QFGraphicsContext::eraseRect(float x, float y, float width, float height)
{
    // Transparent black copied, not blended: blended, it would change nothing.
    if (QFPlatformCanvas* canvas = drawingCanvas(*_target, _currentState))
        canvas->eraseRect(x, y, width, height);
}

void QFGraphicsContext::drawSurface(const QFPlatformSurface& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
    QFRect destination, int32_t mode, double opacity)
{
    QFPlatformCanvas* canvas = drawingCanvas(*_target, _currentState);
    if (!canvas)
        return;
    // save and restore keep the compositing change from outlasting the call. Mode 1 copies the
    // source pixels, mode 2 blends them over, and any other mode keeps the canvas's current
    // compositing.
    canvas->save();
    if (mode == 1)
        canvas->setCompositing(QFPlatformCompositing::sourceCopy);
    else if (mode == 2)
        canvas->setCompositing(QFPlatformCompositing::sourceOver);
    canvas->drawSurface(source, sx, sy, sw, sh, { destination.x, destination.y, destination.width, destination.height }, opacity);
    canvas->restore();
}

void QFGraphicsContext::clearDrawingArea(uint32_t argb)
{
    // The ARGB value goes to the canvas as given, without touching the brush.
    if (QFPlatformCanvas* canvas = drawingCanvas(*_target, _currentState))
        canvas->clear(argb);
}

void QFGraphicsContext::fillCheckerboard(QFRect rect, QFColor* even, QFColor* odd)
{
    // A null colour becomes opaque black through argbOfColor.
    if (QFPlatformCanvas* canvas = drawingCanvas(*_target, _currentState))
        canvas->fillCheckerboard(rect.x, rect.y, rect.width, rect.height, argbOfColor(even), argbOfColor(odd));
}

// ---- Text ----

void QFGraphicsContext::drawStringAtPoint(QFString* string, float x, float y)
{
    QFFont* font = _currentState ? _currentState->font : nullptr;
    // A missing font, a font with no platform face, or a null or empty string draws nothing. These
    // checks come before drawingCanvas, so such calls mark nothing touched.
    if (!font || !font->getPlatformFont() || !string || string->getLength() == 0)
        return;
    QFGraphicsTarget& target = *_target;
    QFPlatformCanvas* canvas = drawingCanvas(target, _currentState);
    if (!canvas)
        return;
    QFPlatformFont* face = font->getPlatformFont();
    // The text's box starts an ascender above the point, and its first baseline lies a cell
    // ascent below the box's top.
    const double top = double(y) - font->getAscender();
    // With y 20, a font ascender of 12 and a face ascent of 14, the top is 8 and the baseline 22.
    // The text colour comes from brushColor and does not set the canvas brush.
    face->drawString(*canvas, utf8Text(string), x, top + face->getAscent(), brushColor(target), target.textRendering);
}

void QFGraphicsContext::drawStringInRect(QFString* string, float x, float y, float width, float height, int32_t flags)
{
    QFFont* font = _currentState ? _currentState->font : nullptr;
    if (!font || !font->getPlatformFont() || !string || string->getLength() == 0)
        return;
    QFGraphicsTarget& target = *_target;
    QFPlatformCanvas* canvas = drawingCanvas(target, _currentState);
    if (!canvas)
        return;
    QFPlatformFont* face = font->getPlatformFont();
    // The text is converted once and used both to measure and to draw.
    const std::string text = utf8Text(string);
    // The text's box from its own origin: (0, 0, advance width, line height) for one line.
    const QFPlatformRect bounds = face->measureString(text);
    const float bx = float(bounds.x), by = float(bounds.y), bw = float(bounds.width), bh = float(bounds.height);

    float px = x;
    // The low four bits of flags choose horizontal placement: 1 aligns right, 2 centres, and any
    // other value keeps the left edge. With x 0, width 100 and text 40 wide, centring gives px 30.
    if ((flags & 0xF) == 1)
        px = x + (width - bw);
    else if ((flags & 0xF) == 2)
        px = x + (width - bw) * 0.5f;
    // Vertically the text is centred by default; 0x10 aligns it to the top and wins over 0x20,
    // which aligns it to the bottom. Text taller than the box gets a negative offset.
    float py = y + (height - bh) * 0.5f;
    if (flags & 0x10)
        py = y;
    else if (flags & 0x20)
        py = y + (height - bh);

    // The clip box is built from the rectangle's whole-pixel values, not from px and py, so
    // aligned text that spills over is cut at the box's edges.
    const double left = clipValue(x), top = clipValue(y);
    const double right = left + clipValue(width), bottom = top + clipValue(height);
    QFPlatformPath box;
    box.moveTo(left, top);
    box.lineTo(right, top);
    box.lineTo(right, bottom);
    box.lineTo(left, bottom);
    // save and restore remove the box clip again after the text is drawn.
    canvas->save();
    canvas->clipToPath(box);
    // Subtracting bx and by puts the measured box's origin on (px, py), and adding the face ascent
    // turns that top edge into the first baseline.
    face->drawString(*canvas, text, double(px) - bx, double(py) - by + face->getAscent(), brushColor(target), target.textRendering);
    canvas->restore();
}

void QFGraphicsContext::reservedOperationC(float, float, float, float, float, float)
{
}

// ---- State changes ----

void QFGraphicsContext::applyFont(QFFont*)
{
}

void QFGraphicsContext::applyColor(QFColor* color)
{
    QFGraphicsTarget& target = *_target;
    const uint32_t argb = argbOfColor(color);
    // An equal ARGB value keeps the brush and the pen, so applying the same colour again costs
    // nothing. A new value drops both, so the next fill or stroke sets it on the canvas.
    if (target.hasColor && target.color == argb)
        return;
    target.hasColor = true;
    target.color = argb;
    target.hasBrush = target.hasPen = false;
}

void QFGraphicsContext::applyLineWidth(float width)
{
    QFGraphicsTarget& target = *_target;
    // Only a pen set with a different width is dropped; the brush does not depend on the width.
    if (target.hasPen && target.penWidth != width)
        target.hasPen = false;
}

void QFGraphicsContext::applyTransform(QFAffineTransform* transform)
{
    QFGraphicsTarget& target = *_target;
    // Outside a session, or with a null transform, nothing changes. A refused matrix turns every
    // drawing call into a no-op until a later transform is accepted.
    if (target.canvas && transform)
        target.transformUsable = setCanvasTransform(*target.canvas, transform);
}

void QFGraphicsContext::applyClipRect(float x, float y, float width, float height)
{
    QFGraphicsTarget& target = *_target;
    // Outside a session no clip is applied; reapplyClip can push the state's clip once a canvas
    // exists.
    if (!target.canvas)
        return;
    const QFRect clip { x, y, width, height };
    if (QFEqualRects(clip, kQFNoClipRect)) {
        target.canvas->resetClip();
    } else {
        // targetSurface is not null here, because beginDrawing only makes a canvas when it finds a
        // surface.
        const QFPlatformIntRect pixels = deviceClip(clip, *targetSurface(target));
        target.canvas->setDeviceClip(pixels.x, pixels.y, pixels.width, pixels.height);
    }
    // The state's transform is then set again, and transformUsable is refreshed from the result.
    if (_currentState)
        target.transformUsable = setCanvasTransform(*target.canvas, _currentState->transform);
}

void QFGraphicsContext::applyClipPath(QFDrawPath* path)
{
    QFGraphicsTarget& target = *_target;
    if (!target.canvas || !path)
        return;
    // With an unusable transform the clip becomes an empty device rectangle, so nothing drawn
    // later shows through it.
    if (target.transformUsable)
        target.canvas->clipToPath(path->getPlatformPath());
    else
        target.canvas->setDeviceClip(0, 0, 0, 0); // the path collapses under that transform
}

void QFGraphicsContext::applyAntialiasing(bool flag)
{
    // Affects only the current canvas; a new session starts with smoothing on again.
    if (QFPlatformCanvas* canvas = _target->canvas.get())
        canvas->setAntialias(flag);
}

// ---- Drawing sessions ----

void QFGraphicsContext::beginDrawing()
{
    QFGraphicsTarget& target = *_target;
    // Only the outermost call makes a canvas; nested calls just add to the count.
    if (!target.canvas) {
        QFPlatformSurface* surface = targetSurface(target);
        // With no surface the call returns before counting, so the matching endDrawing finds
        // nesting at 0 and does nothing.
        if (!surface)
            return;
        // A new session starts with no transform and no clip, smoothing on, source-over.
        target.canvas = std::make_unique<QFPlatformCanvas>(*surface);
        target.nesting = 0;
        target.hasBrush = target.hasPen = false;
        target.transformUsable = true;
        target.touched = {};
        // Text rendering is fixed for the whole session from the default style; an image target
        // counts as transparent when its surface is not opaque.
        target.textRendering = renderingForStyle(QFCharacterFormat::getDefaultRenderingStyle(),
            target.image && !target.image->isOpaque());
    }
    target.nesting++;
}

void QFGraphicsContext::endDrawing()
{
    QFGraphicsTarget& target = *_target;
    // An unmatched endDrawing is ignored and inner ends only decrement. The outermost end drops
    // the canvas, and the brush and pen with it, then flushes; the path and pending points carry
    // over into the next session.
    if (target.nesting <= 0 || --target.nesting > 0)
        return;
    target.canvas.reset();
    target.hasBrush = target.hasPen = false;
    flush();
}

void QFGraphicsContext::willSaveGraphicsState()
{
}

void QFGraphicsContext::reapplyClip()
{
    // Sends the state's clip rectangle through applyClipRect, which also sets the state's
    // transform again.
    if (_currentState)
        applyClipRect(_currentState->clip.x, _currentState->clip.y, _currentState->clip.width, _currentState->clip.height);
}

void QFGraphicsContext::flush()
{
    QFGraphicsTarget& target = *_target;
    // Image targets have nothing to put on the screen. For a window, the touched area is
    // invalidated once and reset, and then the window flushes; this may also happen in the middle
    // of a session.
    if (!target.window)
        return;
    if (!target.touched.isEmpty())
        target.window->invalidate(target.touched);
    target.touched = {};
    target.window->flush();
}
