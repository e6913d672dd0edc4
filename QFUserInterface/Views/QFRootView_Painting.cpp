/*
 * Paints the root view's tree. Rectangles gathered by invalidateRect are merged in displayIfNeeded
 * and handed to paintRects, which draws each one through _paintOne into the offscreen image or the
 * window's context, then copies them into the native window with _copyToWindow. drawRect supplies
 * the window background, from a cached full-size image when the appearance stretches it, and skips
 * rectangles lying wholly under an opaque full-width strip. Size changes drop the offscreen image
 * so the next paint makes one at the new size, and size and subview changes recompute the
 * uncovered rectangle. _isPainting blocks nested paints, while the process-wide exception flag
 * blocks every root view during a report.
 */
#include "QFUserInterface/Views/QFRootView.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// At this many pending rectangles, displayIfNeeded stops merging and paints only the first entry.
constexpr int32_t kInvalidRectLimit = 16;

// An intersection with no extent counts as 0, so rectangles that do not overlap never merge.
float area(QFRect r)
{
    return r.width > 0 && r.height > 0 ? r.width * r.height : 0.0f;
}

// All four fields zero is the "none" value of _uncoveredBackgroundRect.
bool isZero(QFRect r)
{
    return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0;
}

} // namespace

// Painting invalid rectangles.

void QFRootView::invalidateRect(QFRect rect, bool opaque)
{
    // Opaque invalidations leave the flag as it was, so one earlier non-opaque rectangle still
    // forces the background for the whole pass.
    if (!opaque)
        _backgroundNeedsDisplay = true;
    QFView::setNeedsDisplayInRect(rect);
    // Without a window, only the root view's own list records the rectangle.
    if (_window)
        _window->setNeedsDisplayFlag();
}

void QFRootView::setNeedsDisplayInRect(QFRect rect)
{
    // Invalidations from the tree count as non-opaque, so the background is repainted under them
    // too.
    invalidateRect(rect, false);
}

bool QFRootView::needsDisplay()
{
    return QFView::needsDisplay();
}

void QFRootView::displayIfNeeded()
{
    if (!needsDisplay())
        return;
    // The rectangles are copied out so the list can be cleared and refilled by painting while they
    // are drawn.
    std::vector<QFRect> rects(static_cast<const QFRect*>(_invalidRects->getBytes()),
        static_cast<const QFRect*>(_invalidRects->getBytes()) + _invalidRects->getCount());
    // Example: with 20 pending entries, one rectangle is painted instead of merging.
    if (rects.size() >= size_t(kInvalidRectLimit)) {
        rects.resize(1); // the first entry is the union of all
    } else {
        // Pairs that share more than half of either area become one rectangle.
        for (size_t i = 0; i < rects.size(); i++) {
            // j runs down from the end, so erasing rects[j] never shifts an index this pass still
            // has to visit. Example: {0,0,10,10} and {5,0,10,10} share 50, exactly half of each,
            // so they stay apart; with the second at x=4 they share 60 and become {0,0,14,10}.
            for (size_t j = rects.size() - 1; j > i; j--) {
                const float shared = area(QFIntersectionRect(rects[i], rects[j]));
                if (shared > area(rects[i]) * 0.5f || shared > area(rects[j]) * 0.5f) {
                    rects[i] = QFUnionRect(rects[i], rects[j]);
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                }
            }
        }
    }
    // Painting may invalidate again; what it adds waits for the next pass.
    _invalidRects->setCount(0);
    // When paintRects remakes the offscreen image, it paints the whole bounds instead of these.
    paintRects(rects.data(), int32_t(rects.size()));
    // Rectangles invalidated while painting keep their need of background for the next pass.
    if (_invalidRects->getCount() == 0)
        _backgroundNeedsDisplay = false;
}

void QFRootView::displayRect(QFRect rect)
{
    // An all-zero rectangle means the whole bounds.
    if (rect.x == 0 && rect.y == 0 && rect.width == 0 && rect.height == 0)
        rect = getBoundsRect();
    // This makes drawRect paint the background here; the flag then stays set until displayIfNeeded
    // clears it.
    _backgroundNeedsDisplay = true;
    paintRects(&rect, 1);
}

void QFRootView::paintRects(const QFRect* rects, int32_t count)
{
    // A nested call, or a call made while any root view reports a painting exception, drops these
    // rectangles.
    if (isHandlingPaintingException() || _isPainting)
        return;
    QFAssertOr(rects, return);
    QFAssertOr(count > 0, return);
    _isPainting = true;
    // This resets _isPainting on every way out, including the early return without a context.
    struct Painting {
        bool& flag;
        ~Painting() { flag = false; }
    } painting { _isPainting };
    // Keeps this view alive until the pool drains, even if drawing removes its last other
    // reference.
    retain();
    autorelease();

    QFGraphicsContext* windowContext = getGraphicsContext();
    const QFRect bounds = getBounds();
    QFRect whole = bounds;
    if (_usesOffscreenBuffer) {
        const QFSize size = _offscreenImage ? _offscreenImage->getSize() : QFSize { 0, 0 };
        // The image must match the bounds exactly, so it is released and remade on first use and
        // after any resize.
        if (!_offscreenImage || size.width != bounds.width || size.height != bounds.height) {
            QFRelease(_offscreenImage);
            // Bounds under one pixel in either direction get no new image.
            if (bounds.width >= 1 && bounds.height >= 1) {
                _offscreenImage = QFNew<QFImage>();
                _offscreenImage->initOpaqueWithSize(bounds.width, bounds.height);
            }
            // A new image holds nothing yet: all of it is painted.
            rects = &whole;
            count = 1;
            _backgroundNeedsDisplay = true;
        }
    }
    // Drawing goes into the offscreen image when there is one, else straight into the window's
    // context.
    QFGraphicsContext* gc = _offscreenImage ? _offscreenImage->getGraphicsContext() : windowContext;
    if (!gc)
        return;
    gc->lockFocus();
    // Only the window context gets its transform reset around the drawing.
    if (!_offscreenImage) {
        gc->saveGraphicsState();
        gc->resetTransform();
    }
    bool reported = false;
    // reported is shared by all the rectangles, so an exception is passed on at most once per
    // call.
    for (int32_t i = 0; i < count; i++)
        _paintOne(gc, rects[i], &reported);
    if (_offscreenImage) {
        gc->unlockFocus();
        // These are the same rectangles that were drawn, which is the whole bounds when the image
        // was just remade.
        _copyToWindow(rects, count);
        return;
    }
    gc->restoreGraphicsState();
    gc->unlockFocus();
}

void QFRootView::_paintOne(QFGraphicsContext* gc, QFRect rect, bool* reported)
{
    // Each rectangle is clipped and drawn inside its own graphics state. The depths taken next are
    // where a failure unwinds to.
    gc->saveGraphicsState();
    gc->clipToRect(rect);
    const int32_t stateDepth = gc->getStateCount();
    const int32_t focusDepth = QFGraphicsContext::getFocusCount();
    QFGuard(
        [&] {
            // The background is drawn first, then the subviews over it.
            drawRect(rect);
            drawSubviews(rect);
        },
        [&](QFException* exception) {
            // Reported once per paint; the drawing state goes back to where this rectangle began.
            _paintingException() = true;
            if (!*reported) {
                *reported = true;
                exception->log();
                if (QFApplication* application = QFApplication::getApplication())
                    application->handleRunloopException(exception);
            }
            // Closes the focus locks and saved states the failed drawing left open, so the save
            // and restore around this rectangle still pair up.
            QFGraphicsContext::unwindFocusToCount(focusDepth);
            gc->restoreToStateCount(stateDepth);
            // Cleared before returning, so the flag blocks painting and dispatch only while the
            // report runs.
            _paintingException() = false;
        });
    gc->restoreGraphicsState();
}

void QFRootView::_copyToWindow(const QFRect* rects, int32_t count)
{
    QFGraphicsContext* gc = getGraphicsContext();
    const QFPlatformSurface* pixels = _offscreenImage->getSurface();
    // Without a context, a surface or a live native window nothing is copied, and the drawing
    // stays in the image.
    if (!gc || !pixels || !_nativeWindow || _nativeWindow->isDead())
        return;
    gc->lockFocus();
    gc->saveGraphicsState();
    gc->resetTransform();
    for (int32_t i = 0; i < count; i++) {
        // Whole pixels inside the image; a rectangle's fractional edges round outwards.
        const int32_t left = std::max(0, int32_t(std::floor(rects[i].x)));
        const int32_t top = std::max(0, int32_t(std::floor(rects[i].y)));
        // Example: {10.5, 2.2, 5, 5} copies pixels 10 to 15 across and 2 to 7 down, a 6 by 6
        // block, clipped to the image.
        const int32_t right = std::min(pixels->getWidth(), int32_t(std::ceil(rects[i].x + rects[i].width)));
        const int32_t bottom = std::min(pixels->getHeight(), int32_t(std::ceil(rects[i].y + rects[i].height)));
        // A rectangle lying wholly outside the image is skipped.
        if (right <= left || bottom <= top)
            continue;
        gc->drawSurface(*pixels, left, top, right - left, bottom - top,
            { float(left), float(top), float(right - left), float(bottom - top) }, 1, 1.0);
    }
    gc->restoreGraphicsState();
    // One flush after all the copies.
    gc->flush();
    gc->unlockFocus();
}

void QFRootView::drawRect(QFRect rect)
{
    if (!_backgroundNeedsDisplay)
        return;
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    if (!appearance)
        return;
    const QFRect bounds = getBounds();
    // A stretched background is rendered once at the bounds size and kept. A size change drops it,
    // so the next call renders it anew.
    if (appearance->stretchesWindowBackgroundImage()) {
        if (_backgroundImage) {
            const QFSize size = _backgroundImage->getSize();
            if (size.width != bounds.width || size.height != bounds.height)
                QFRelease(_backgroundImage);
        }
        if (!_backgroundImage && bounds.width >= 1 && bounds.height >= 1) {
            _backgroundImage = QFNew<QFImage>();
            _backgroundImage->initOpaqueWithSize(bounds.width, bounds.height);
            _backgroundImage->lockFocus();
            appearance->fillBackground(_backgroundImage->getGraphicsContext(), bounds, bounds);
            _backgroundImage->unlockFocus();
        }
    }
    if (_backgroundImage) {
        // The opaque rectangle may have changed since the last layout, so the uncovered part is
        // taken afresh before the test.
        _recomputeUncoveredBackgroundRect();
        // A rectangle wholly under the opaque strip skips the background. A zero uncovered
        // rectangle means there is no strip, so every rectangle gets it.
        if (!isZero(_uncoveredBackgroundRect) && !QFRectsIntersect(rect, _uncoveredBackgroundRect))
            return;
        _backgroundImage->drawRectAtPoint(rect, rect.x, rect.y);
        return;
    }
    // Without a cached image, only this rectangle is filled, into whatever context has focus.
    appearance->fillBackground(QFGraphicsContext::getCurrentContext(), rect, rect);
}

QFGraphicsContext* QFRootView::getGraphicsContext()
{
    // The target's window is set again on each call, so drawing follows _nativeWindow as it is
    // now.
    if (_graphicsContext && _graphicsContext->getTarget())
        _graphicsContext->getTarget()->window = _nativeWindow;
    return _graphicsContext;
}

void QFRootView::setGraphicsContext(QFGraphicsContext* context)
{
    QFAssign(_graphicsContext, context);
}

void QFRootView::enableOffscreenBuffer(bool)
{
    _usesOffscreenBuffer = true;
}

void QFRootView::setDrawsDirectly(bool flag)
{
    // Drawing directly drops the image at once. Turning the buffer back on makes a new one at the
    // next paint.
    _usesOffscreenBuffer = !flag;
    if (flag)
        QFRelease(_offscreenImage);
}

void QFRootView::flushOffscreenBuffer()
{
    // Copies the whole image at the origin under this view's focus, outside any paint pass.
    if (!_offscreenImage || !_usesOffscreenBuffer || !getGraphicsContext())
        return;
    lockFocus();
    _offscreenImage->drawAtPoint(0, 0);
    unlockFocus();
}

// Size changes and the opaque strip.

void QFRootView::setFrame(float x, float y, float width, float height)
{
    const QFSize before { _frame.width, _frame.height };
    QFView::setFrame(x, y, width, height);
    // Only a change of size drops the offscreen image; a move keeps it.
    if (before.width != _frame.width || before.height != _frame.height)
        QFRelease(_offscreenImage);
    _recomputeUncoveredBackgroundRect();
}

void QFRootView::setFrameSize(float width, float height)
{
    const QFSize before { _frame.width, _frame.height };
    QFView::setFrameSize(width, height);
    if (before.width != _frame.width || before.height != _frame.height)
        QFRelease(_offscreenImage);
    _recomputeUncoveredBackgroundRect();
}

void QFRootView::addSubview(QFView* view)
{
    QFView::addSubview(view);
    // The uncovered part is recomputed after each subview change, since the opaque rectangle may
    // change with the subviews.
    _recomputeUncoveredBackgroundRect();
}

void QFRootView::addSubviewPositioned(QFView* view, int32_t place, QFView* relativeView)
{
    QFView::addSubviewPositioned(view, place, relativeView);
    _recomputeUncoveredBackgroundRect();
}

void QFRootView::removeSubview(QFView* view)
{
    QFView::removeSubview(view);
    _recomputeUncoveredBackgroundRect();
}

// Example: bounds {0,0,600,420} with an opaque top strip {0,0,600,40} give {0,40,600,380}. A
// bottom strip {0,380,600,40} gives {0,0,600,380}. Any other opaque shape gives zeros.
void QFRootView::_recomputeUncoveredBackgroundRect()
{
    const QFRect o = getOpaqueRect();
    const QFRect b = getBounds();
    QFRect r = b;
    const bool fullWidth = o.x == b.x && o.x + o.width == b.x + b.width;
    if (isZero(o))
        r = { 0, 0, 0, 0 };
    else if (fullWidth && o.y == b.y) {
        r.y += o.height;
        r.height -= o.height;
    } else if (fullWidth && o.y + o.height == b.y + b.height)
        r.height -= o.height;
    else
        r = { 0, 0, 0, 0 };
    _uncoveredBackgroundRect = r;
}
