/*
 * Wraps one window of a QFPlatformDisplay, which is made by three factories that clamp the
 * requested frame and share `_create`. The window keeps an rgb24 backing surface that the delegate
 * draws into. A list of dirty rectangles collects what changed, and `flush` puts those rectangles
 * to the display, composing an optional overlay image over any rectangle it touches. The display
 * reports what happens to the window through `_expose`, `_configured`, `_destroyed` and
 * `_clientMessage`, and these reach the delegate through `_dispatch`. Every call first checks the
 * display's thread; once `_destroyed` sets `_dead`, most calls do nothing.
 */
#include "Platform/Window/QFPlatformNativeWindow.h"

#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/DragDrop/QFPlatformXdndTarget.h"
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Past this many separate rectangles, one flush puts their union.
constexpr size_t kMaximumDirtyRects = 16;

// A window is at least one pixel and at most a surface's side in each direction.
QFPlatformIntRect allowedFrame(QFPlatformIntRect frame)
{
    // Halving the height until QFPlatformSurfaceSizeIsAllowed accepts the size keeps the width as
    // asked: a height of 4096 tries 2048, then 1024, and so on.
    frame.width = std::clamp(frame.width, 1, kQFPlatformSurfaceMaximumSide);
    frame.height = std::clamp(frame.height, 1, kQFPlatformSurfaceMaximumSide);
    while (!QFPlatformSurfaceSizeIsAllowed(frame.width, frame.height))
        frame.height /= 2;
    return frame;
}

} // namespace

std::unique_ptr<QFPlatformNativeWindow> QFPlatformNativeWindow::createChild(QFPlatformDisplay& display, uint32_t parent,
    const QFPlatformIntRect& frame, QFPlatformNativeWindowDelegate* delegate)
{
    QFPlatformWindowRequest request;
    request.kind = QFPlatformWindowKind::child;
    request.parent = parent;
    request.frame = frame;
    std::unique_ptr<QFPlatformNativeWindow> window = _create(display, request, delegate);
    // Made visible, as the embedded editor window always is.
    if (window)
        window->show();
    return window;
}

std::unique_ptr<QFPlatformNativeWindow> QFPlatformNativeWindow::createTopLevel(QFPlatformDisplay& display, uint32_t owner,
    const QFPlatformIntRect& frame, const std::string& title, bool dialog, QFPlatformNativeWindowDelegate* delegate)
{
    QFPlatformWindowRequest request;
    request.kind = QFPlatformWindowKind::topLevel;
    // The owner is looked up only on the UI thread and only when it is nonzero; otherwise the
    // window gets no transient owner.
    request.transientFor = owner && display.isUIThread() ? display.findTopLevel(owner) : 0;
    request.frame = frame;
    request.title = title;
    request.dialog = dialog;
    return _create(display, request, delegate);
}

std::unique_ptr<QFPlatformNativeWindow> QFPlatformNativeWindow::createPopUp(QFPlatformDisplay& display, const QFPlatformIntRect& frame,
    QFPlatformNativeWindowDelegate* delegate)
{
    QFPlatformWindowRequest request;
    request.kind = QFPlatformWindowKind::popUp;
    // Off the UI thread the frame is passed on unclamped, so the display is not queried from the
    // wrong thread; `_create` refuses such a call anyway when `_checkThread` fails.
    request.frame = display.isUIThread() ? display.clampToWorkArea(allowedFrame(frame)) : frame;
    return _create(display, request, delegate);
}

std::unique_ptr<QFPlatformNativeWindow> QFPlatformNativeWindow::_create(QFPlatformDisplay& display, const QFPlatformWindowRequest& request,
    QFPlatformNativeWindowDelegate* delegate)
{
    if (!display._checkThread("QFPlatformNativeWindow::create") || display.isLost())
        return nullptr;
    QFPlatformWindowRequest allowed = request;
    // The window records the allowed frame, not the requested one, so `_frame` always matches what
    // the display created.
    allowed.frame = allowedFrame(request.frame);
    const uint32_t id = display._createWindow(allowed);
    if (!id)
        return nullptr;
    return std::unique_ptr<QFPlatformNativeWindow>(new QFPlatformNativeWindow(display, request.kind, id, allowed.frame, delegate));
}

QFPlatformNativeWindow::QFPlatformNativeWindow(QFPlatformDisplay& display, QFPlatformWindowKind kind, uint32_t id,
    const QFPlatformIntRect& frame, QFPlatformNativeWindowDelegate* delegate)
    : _display(&display)
    , _kind(kind)
    , _id(id)
    , _frame(frame)
    , _delegate(delegate)
{
    // The retain keeps the display alive until the destructor's release. Registration lets
    // `findWindow` (used by `wake`) find this window by its id.
    _display->retain();
    _display->_registerWindow(this);
    _makeBacking();
}

QFPlatformNativeWindow::~QFPlatformNativeWindow()
{
    if (!_display->_checkThread("QFPlatformNativeWindow::~QFPlatformNativeWindow"))
        return; // left as it is: nothing of the display may be touched from here
    // The drag-and-drop target is dropped before the native window is destroyed, because it was
    // built on this window.
    _xdnd.reset();
    // A dead window's id is already gone, and a lost display takes no requests, so only a live
    // window on a live display is destroyed here.
    if (!_dead && !_display->isLost())
        _display->_destroyWindow(_id);
    _display->_unregisterWindow(this);
    _display->release();
}

bool QFPlatformNativeWindow::_usable(const char* call) const
{
    // Used by the calls that talk to the display. `invalidate`, `flush` and the overlay calls
    // check the thread themselves, so they can still collect state while the display is lost.
    return _display->_checkThread(call) && !_dead && !_display->isLost();
}

void QFPlatformNativeWindow::_makeBacking()
{
    // A new surface is made for each new size. It counts as invalid until the next `_expose` asks
    // the delegate for a full paint, and old dirty rectangles are cleared because they refer to
    // the old surface.
    _backing = QFPlatformSurface::create(_frame.width, _frame.height, QFPlatformPixelFormat::rgb24);
    _backingValid = false;
    _dirty.clear();
}

void QFPlatformNativeWindow::show()
{
    // The `_visible` flag keeps a repeated show or hide from reaching the display twice.
    if (!_usable("QFPlatformNativeWindow::show") || _visible)
        return;
    _visible = true;
    _display->_showWindow(_id, true);
}

void QFPlatformNativeWindow::hide()
{
    if (!_usable("QFPlatformNativeWindow::hide") || !_visible)
        return;
    _visible = false;
    _display->_showWindow(_id, false);
}

void QFPlatformNativeWindow::setFrame(const QFPlatformIntRect& frame)
{
    if (!_usable("QFPlatformNativeWindow::setFrame"))
        return;
    QFPlatformIntRect allowed = allowedFrame(frame);
    // Only pop-ups are kept inside the work area.
    if (_kind == QFPlatformWindowKind::popUp)
        allowed = _display->clampToWorkArea(allowed);
    if (allowed == _frame)
        return;
    // A pure move keeps the backing surface and its pixels; only a change of size replaces it.
    const bool resized = allowed.width != _frame.width || allowed.height != _frame.height;
    _frame = allowed;
    if (resized)
        _makeBacking();
    _display->_moveWindow(_id, _frame);
}

void QFPlatformNativeWindow::setTitle(const std::string& title)
{
    if (_usable("QFPlatformNativeWindow::setTitle") && _kind == QFPlatformWindowKind::topLevel)
        _display->_setWindowTitle(_id, title);
}

void QFPlatformNativeWindow::setSizeHints(const QFPlatformSizeHints& hints)
{
    if (!_usable("QFPlatformNativeWindow::setSizeHints") || _kind != QFPlatformWindowKind::topLevel)
        return;
    // A surface's side bounds both limits, and the largest is never below the smallest.
    QFPlatformSizeHints allowed;
    allowed.minWidth = std::clamp(hints.minWidth, 1, kQFPlatformSurfaceMaximumSide);
    allowed.minHeight = std::clamp(hints.minHeight, 1, kQFPlatformSurfaceMaximumSide);
    // The largest size never falls below the smallest: a minimum width of 300 with a maximum of
    // 200 sends 300 for both.
    allowed.maxWidth = std::clamp(hints.maxWidth, allowed.minWidth, kQFPlatformSurfaceMaximumSide);
    allowed.maxHeight = std::clamp(hints.maxHeight, allowed.minHeight, kQFPlatformSurfaceMaximumSide);
    // Unchanged hints are not sent again.
    if (allowed == _sizeHints)
        return;
    _sizeHints = allowed;
    _display->_setSizeHints(_id, _frame, _sizeHints);
}

void QFPlatformNativeWindow::raise()
{
    if (_usable("QFPlatformNativeWindow::raise"))
        _display->_restackWindow(_id, true);
}

void QFPlatformNativeWindow::lower()
{
    if (_usable("QFPlatformNativeWindow::lower"))
        _display->_restackWindow(_id, false);
}

void QFPlatformNativeWindow::minimize()
{
    if (_usable("QFPlatformNativeWindow::minimize") && _kind == QFPlatformWindowKind::topLevel)
        _display->_iconifyWindow(_id);
}

bool QFPlatformNativeWindow::isMinimized()
{
    std::vector<std::string> state;
    // Any failure, including a missing _NET_WM_STATE property, reads as not minimized.
    if (!_usable("QFPlatformNativeWindow::isMinimized") || _kind != QFPlatformWindowKind::topLevel
        || !_display->readAtomList(_id, "_NET_WM_STATE", &state))
        return false;
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_HIDDEN") != state.end();
}

bool QFPlatformNativeWindow::isMaximized()
{
    std::vector<std::string> state;
    if (!_usable("QFPlatformNativeWindow::isMaximized") || _kind != QFPlatformWindowKind::topLevel
        || !_display->readAtomList(_id, "_NET_WM_STATE", &state))
        return false;
    // Both axes must be maximized; a window maximized in only one direction reads as not
    // maximized.
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT") != state.end()
        && std::find(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ") != state.end();
}

void QFPlatformNativeWindow::invalidate(const QFPlatformIntRect& rect)
{
    if (!_display->_checkThread("QFPlatformNativeWindow::invalidate") || _dead)
        return;
    // Parts outside the window are dropped, and a rectangle wholly outside it adds nothing.
    const QFPlatformIntRect changed = rect.intersection(getBounds());
    if (changed.isEmpty())
        return;
    // A rectangle already inside an existing dirty one is skipped; a rectangle that only partly
    // overlaps is kept as a separate entry.
    for (QFPlatformIntRect& dirty : _dirty) {
        if (dirty.intersection(changed) == changed)
            return;
    }
    _dirty.push_back(changed);
    // On the 17th rectangle the whole list becomes the single union, which may cover pixels that
    // did not change.
    if (_dirty.size() > kMaximumDirtyRects) {
        QFPlatformIntRect all;
        for (const QFPlatformIntRect& dirty : _dirty)
            all = all.unionWith(dirty);
        _dirty.assign(1, all);
    }
}

void QFPlatformNativeWindow::flush()
{
    if (!_display->_checkThread("QFPlatformNativeWindow::flush") || _dirty.empty())
        return;
    std::vector<QFPlatformIntRect> dirty;
    // The list is emptied before the checks below, so a hidden, dead or lost window drops its
    // pending rectangles rather than keeping them.
    dirty.swap(_dirty);
    // A hidden window shows its backing surface when it is exposed again.
    if (_dead || _display->isLost() || !_visible || _backing.isEmpty())
        return;
    const QFPlatformIntRect overlay = _overlayRect();
    // Rectangles clear of the overlay go straight from the backing surface; the rest go through
    // the composed copy.
    for (const QFPlatformIntRect& rect : dirty) {
        if (rect.intersection(overlay).isEmpty())
            _display->_putImage(_id, _backing, rect);
        else
            _putComposed(rect);
    }
}

QFPlatformIntRect QFPlatformNativeWindow::_overlayRect() const
{
    if (_overlay.isEmpty())
        return {};
    // The overlay's place in window pixels; it is empty when no overlay is set.
    return { _overlayX, _overlayY, _overlay.getWidth(), _overlay.getHeight() };
}

void QFPlatformNativeWindow::_putComposed(const QFPlatformIntRect& rect)
{
    // The composed surface follows the backing surface's size and is only remade when that size
    // differs.
    if (_composed.getWidth() != _backing.getWidth() || _composed.getHeight() != _backing.getHeight())
        _composed = QFPlatformSurface::create(_backing.getWidth(), _backing.getHeight(), QFPlatformPixelFormat::rgb24);
    // If the composed surface cannot be made, the backing surface is put without the overlay.
    if (_composed.isEmpty()) {
        _display->_putImage(_id, _backing, rect);
        return;
    }
    // Four bytes per pixel; only the rows and columns of `rect` are copied, so the rest of the
    // composed surface may be stale but is never put.
    const size_t rowBytes = size_t(rect.width) * 4;
    for (int32_t row = rect.y; row < rect.bottom(); row++)
        std::memcpy(_composed.getPixelBytes() + size_t(row) * _composed.getStride() + size_t(rect.x) * 4,
            _backing.getPixelBytes() + size_t(row) * _backing.getStride() + size_t(rect.x) * 4, rowBytes);
    _composed.didChangePixels();
    {
        QFPlatformCanvas canvas(_composed);
        // The clip limits the overlay drawing to the rectangle just refreshed from the backing
        // surface.
        canvas.setDeviceClip(rect.x, rect.y, rect.width, rect.height);
        canvas.drawSurface(_overlay, 0, 0, _overlay.getWidth(), _overlay.getHeight(),
            { double(_overlayX), double(_overlayY), double(_overlay.getWidth()), double(_overlay.getHeight()) }, 1.0);
    }
    _display->_putImage(_id, _composed, rect);
}

void QFPlatformNativeWindow::setOverlay(const QFPlatformSurface* image)
{
    if (!_display->_checkThread("QFPlatformNativeWindow::setOverlay"))
        return;
    // The old overlay area is invalidated first so the next flush repaints it from the backing
    // surface.
    invalidate(_overlayRect());
    // Cleared before the new image is built, so an empty image or a failed allocation leaves no
    // overlay.
    _overlay = QFPlatformSurface();
    if (!image || image->isEmpty()) {
        // Without an overlay the composed copy is not needed and is freed.
        _composed = QFPlatformSurface();
        return;
    }
    _overlay = QFPlatformSurface::create(image->getWidth(), image->getHeight(), QFPlatformPixelFormat::argb32);
    if (_overlay.isEmpty())
        return;
    // Opaque white is the image's mask colour: left transparent, as the overlay starts.
    uint8_t* rows = _overlay.getPixelBytes();
    for (int32_t y = 0; y < image->getHeight(); y++) {
        for (int32_t x = 0; x < image->getWidth(); x++) {
            const uint32_t pixel = image->getPremultipliedPixel(x, y);
            if (pixel != 0xFFFFFFFFu)
                std::memcpy(rows + size_t(y) * _overlay.getStride() + size_t(x) * 4, &pixel, 4);
        }
    }
    _overlay.didChangePixels();
    invalidate(_overlayRect());
}

void QFPlatformNativeWindow::moveOverlay(int32_t x, int32_t y)
{
    // Moving to the same place does nothing. Otherwise both the old and the new areas are
    // repainted.
    if (!_display->_checkThread("QFPlatformNativeWindow::moveOverlay") || (x == _overlayX && y == _overlayY))
        return;
    invalidate(_overlayRect());
    _overlayX = x;
    _overlayY = y;
    invalidate(_overlayRect());
}

void QFPlatformNativeWindow::setDropTarget(QFPlatformDropTarget* target)
{
    if (!_usable("QFPlatformNativeWindow::setDropTarget") || target == _dropTarget)
        return;
    // The old drop handler goes first, so at most one handler is tied to the window at a time.
    _xdnd.reset();
    _dropTarget = target;
    if (target)
        _xdnd = std::make_unique<QFPlatformXdndTarget>(*this, *target);
    // The display is told whether the window now accepts drops.
    _display->_setDropAware(_id, target != nullptr);
}

void QFPlatformNativeWindow::_clientMessage(const std::string& type, const uint32_t data[5])
{
    // Client messages matter only while a drop target is set, and none are passed on after
    // destruction.
    if (_xdnd && !_dead)
        _xdnd->handleMessage(type, data);
}

std::vector<QFPlatformIntRect> QFPlatformNativeWindow::scrollRect(const QFPlatformIntRect& rect, int32_t dx, int32_t dy)
{
    if (!_display->_checkThread("QFPlatformNativeWindow::scrollRect") || _dead || _backing.isEmpty())
        return {};
    const QFPlatformIntRect area = rect.intersection(getBounds());
    if (area.isEmpty() || (dx == 0 && dy == 0))
        return {};
    // A shift as wide or as tall as the area moves nothing, and the whole area is returned for the
    // caller to draw.
    if (std::abs(dx) >= area.width || std::abs(dy) >= area.height)
        return { area };

    // The pixels that stay inside the area after the move, and where they land.
    const QFPlatformIntRect target { area.x + std::max(dx, 0), area.y + std::max(dy, 0), area.width - std::abs(dx),
        area.height - std::abs(dy) };
    uint8_t* pixels = _backing.getPixelBytes();
    const int32_t stride = _backing.getStride();
    const size_t rowBytes = size_t(target.width) * 4;
    // Rows move from the far end first, so none is overwritten before it has moved.
    for (int32_t i = 0; i < target.height; i++) {
        // For example, with a 100×50 area and dy = 10, the target is 100×40, ten rows down; rows
        // are copied bottom-up from the row ten above, and the band returned is the top 100×10
        // strip.
        const int32_t row = dy > 0 ? target.height - 1 - i : i;
        uint8_t* to = pixels + size_t(target.y + row) * stride + size_t(target.x) * 4;
        const uint8_t* from = pixels + size_t(target.y + row - dy) * stride + size_t(target.x - dx) * 4;
        std::memmove(to, from, rowBytes);
    }
    _backing.didChangePixels();
    // The moved pixels are put at once so the screen matches before the caller draws the uncovered
    // parts. This flush also puts any other pending rectangles.
    invalidate(target);
    flush();

    std::vector<QFPlatformIntRect> uncovered;
    const QFPlatformIntRect rows { area.x, target.y, area.width, target.height };
    // The band spans the full width, while the side strip covers only the moved rows, so the two
    // never overlap. A dy of zero gives an empty band, which is not returned.
    const QFPlatformIntRect band { area.x, dy > 0 ? area.y : target.bottom(), area.width, std::abs(dy) };
    const QFPlatformIntRect side { dx > 0 ? area.x : target.right(), rows.y, std::abs(dx), rows.height };
    // The pieces are returned in order from top to bottom.
    if (dy > 0)
        uncovered.push_back(band);
    if (dx != 0)
        uncovered.push_back(side);
    if (dy < 0)
        uncovered.push_back(band);
    return uncovered;
}

void QFPlatformNativeWindow::setCursor(const QFPlatformCursor* cursor)
{
    if (!_usable("QFPlatformNativeWindow::setCursor"))
        return;
    // The cursor id is stored either way, but it reaches the display only while no override cursor
    // is active.
    _cursorId = cursor ? cursor->getId() : 0;
    if (!_display->getOverrideCursor())
        _display->_setWindowCursor(_id, _cursorId);
}

void QFPlatformNativeWindow::takeFocus(uint32_t time)
{
    if (_usable("QFPlatformNativeWindow::takeFocus"))
        _display->_setInputFocus(_id, time);
}

bool QFPlatformNativeWindow::getScreenOrigin(int32_t* x, int32_t* y)
{
    if (!_usable("QFPlatformNativeWindow::getScreenOrigin"))
        return false;
    int32_t originX = 0, originY = 0;
    if (!_display->_translateToScreen(_id, &originX, &originY))
        return false;
    // Either output pointer may be null; the result is true only when the display translated the
    // origin.
    if (x)
        *x = originX;
    if (y)
        *y = originY;
    return true;
}

bool QFPlatformNativeWindow::wake()
{
    // The task holds only the display's weak self slot and the window id, never a pointer to this
    // window. A window destroyed in the meantime, or a display that is gone, makes the posted task
    // do nothing. The result is whether the post succeeded.
    std::weak_ptr<QFPlatformDisplay*> display = _display->_self;
    const uint32_t id = _id;
    return _display->_loop->post([display, id] {
        std::shared_ptr<QFPlatformDisplay*> alive = display.lock();
        QFPlatformNativeWindow* window = alive && *alive ? (*alive)->findWindow(id) : nullptr;
        if (!window || window->_dead)
            return;
        QFPlatformNativeEvent event;
        event.kind = QFPlatformNativeEventKind::wake;
        window->_dispatch(event);
    });
}

void QFPlatformNativeWindow::_dispatch(const QFPlatformNativeEvent& event)
{
    // The delegate may destroy the window: nothing of it is touched afterwards.
    if (_delegate)
        _delegate->handle(*this, event);
}

void QFPlatformNativeWindow::_expose(const QFPlatformIntRect& rect)
{
    if (_dead)
        return;
    // With valid pixels, an expose only repaints from the backing surface.
    if (_backingValid) {
        invalidate(rect);
        return;
    }
    // Nothing valid to show: the delegate draws the whole surface, as for a first paint.
    _backingValid = true;
    invalidate(getBounds());
    QFPlatformNativeEvent event;
    event.kind = QFPlatformNativeEventKind::expose;
    event.rect = getBounds();
    _dispatch(event);
}

void QFPlatformNativeWindow::_configured(const QFPlatformIntRect& frame)
{
    // The host's raw frame is compared and its size decides the resize, while the clamped frame is
    // what gets stored and reported.
    if (_dead || frame == _frame)
        return;
    const bool resized = frame.width != _frame.width || frame.height != _frame.height;
    _frame = allowedFrame(frame);
    if (resized)
        _makeBacking();
    QFPlatformNativeEvent event;
    event.kind = QFPlatformNativeEventKind::configure;
    event.rect = _frame;
    _dispatch(event);
}

void QFPlatformNativeWindow::_destroyed()
{
    if (_dead)
        return;
    // The window is marked dead before the delegate hears of it, so any calls the delegate makes
    // on it become no-ops, and pending dirty rectangles are dropped.
    _dead = true;
    _visible = false;
    _dirty.clear();
    QFPlatformNativeEvent event;
    event.kind = QFPlatformNativeEventKind::destroyed;
    _dispatch(event);
}
