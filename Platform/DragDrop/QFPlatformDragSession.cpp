/*
 * Runs a drag inside the editor as a loop of its own. `run` makes the session the window's
 * delegate, grabs the pointer and pumps the run loop in bounded turns. Meanwhile `handle` turns
 * pointer and key events into moves, a drop or a cancel, and passes everything else on to the
 * window's own delegate. `_moveTo` hit-tests each position and tells targets entered, updated or
 * exited, keeping the last target, its answer and the last info in `_target`, `_effect` and
 * `_last`. `_drop` gives that last info to the target.
 */
#include "Platform/DragDrop/QFPlatformDragSession.h"

#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformPointerGrab.h"

namespace {

// How long one turn of the loop waits at most: nothing waits without a deadline.
constexpr double kTurnSeconds = 0.05;

} // namespace

QFPlatformDragSession::QFPlatformDragSession(QFPlatformNativeWindow& window, QFPlatformDragData& data, uint32_t allowedEffects, HitTest hitTest)
    : _window(window)
    , _data(data)
    , _allowed(allowedEffects)
    , _hitTest(std::move(hitTest))
{
}

QFPlatformDragSession::~QFPlatformDragSession() = default;

void QFPlatformDragSession::setImage(const QFPlatformSurface* image, int32_t hotX, int32_t hotY)
{
    _image = image;
    _hotX = hotX;
    _hotY = hotY;
}

uint32_t QFPlatformDragSession::run(const QFPlatformNativeEvent& start)
{
    // A second `run` while one is going, or a dead window, answers none at once and changes
    // nothing.
    if (_running || _window.isDead())
        return kQFPlatformDropEffectNone;
    _running = true;
    // Reset on every run so that one session can run more than once.
    _result = kQFPlatformDropEffectNone;
    _target = nullptr;
    _effect = kQFPlatformDropEffectNone;
    _delegate = _window.getDelegate();
    // From here the window's events come to `handle`; the old delegate is put back at 56 unless
    // the window is gone.
    _window.setDelegate(this);
    QFPlatformDisplay& display = _window.getDisplay();
    // The display is held for the whole loop and released at 58, after the window may have been
    // destroyed.
    display.retain();
    {
        // The grab lives only for this block, so it ends before the overlay is removed and the
        // delegate restored.
        QFPlatformPointerGrab grab(_window, start.time);
        _window.setOverlay(_image);
        // The first move makes the target under the starting point hear entered before any event
        // arrives.
        _moveTo(start.x, start.y, start.rootX, start.rootY);
        QFPlatformRunLoop& loop = display.getRunLoop();
        while (_running && !_windowGone)
            loop.pump(loop.now() + kTurnSeconds);
        if (_running)
            _cancel();
    }
    // A destroyed window is not touched again; `handle` already put its delegate back.
    if (!_windowGone) {
        _window.setOverlay(nullptr);
        _window.setDelegate(_delegate);
    }
    display.release();
    return _result;
}

bool QFPlatformDragSession::handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event)
{
    using Kind = QFPlatformNativeEventKind;
    if (_running) {
        switch (event.kind) {
        case Kind::mouseMoved:
            _moveTo(event.x, event.y, event.rootX, event.rootY);
            return true;
        case Kind::mouseUp:
            if (event.button == QFPlatformMouseButton::left)
                _drop();
            return true;
        case Kind::mouseDown:
        case Kind::wheel:
        case Kind::keyUp:
            return true;
        case Kind::keyDown:
            if (event.keysym == QFPlatformKeysym::kEscape)
                _cancel();
            return true;
        case Kind::captureLost:
            _cancel();
            break;
        case Kind::destroyed:
            _cancel();
            _windowGone = true;
            break;
        default:
            break;
        }
    }
    // Everything else is the window's own business: its delegate hears it as before. It may
    // destroy the window; nothing of it is touched afterwards.
    QFPlatformNativeWindowDelegate* delegate = _delegate;
    // On destruction the window gets its own delegate back before hearing the event, so it no
    // longer points at this session.
    if (event.kind == Kind::destroyed)
        window.setDelegate(delegate);
    return delegate ? delegate->handle(window, event) : false;
}

void QFPlatformDragSession::_moveTo(int32_t x, int32_t y, int32_t rootX, int32_t rootY)
{
    // Places the image so its hot point is under the pointer: pointer (100, 50) and hot point (8,
    // 8) put the image at (92, 42).
    _window.moveOverlay(x - _hotX, y - _hotY);
    // Without a hit test there is never a target, and the drag can only end with none.
    const QFPlatformDragHit hit = _hitTest ? _hitTest(rootX, rootY) : QFPlatformDragHit {};
    QFPlatformDragInfo info;
    info.x = hit.x;
    info.y = hit.y;
    info.rootX = rootX;
    info.rootY = rootY;
    info.effects = _allowed;
    info.data = &_data;
    if (hit.target != _target) {
        if (_target)
            _target->dragExited();
        _target = hit.target;
        // Answers are masked by what the source allows: a target answering Copy|Move (3) with only
        // Copy (1) allowed gives 1.
        _effect = _target ? _target->dragEntered(info) & _allowed : kQFPlatformDropEffectNone;
    } else if (_target) {
        _effect = _target->dragUpdated(info) & _allowed;
    }
    // Kept for `_drop`, which hands over the place of the last update rather than the place of
    // release.
    _last = info;
}

void QFPlatformDragSession::_drop()
{
    // Any left release ends the loop, whether or not something is dropped.
    _running = false;
    if (!_target)
        return;
    QFPlatformDropTarget* target = _target;
    _target = nullptr;
    // A place where the drop would do nothing is left, not dropped on.
    if (!_effect) {
        target->dragExited();
        return;
    }
    // Only a target that takes the data sets a result; otherwise `run` answers none.
    if (target->dragDropped(_last))
        _result = _effect;
}

void QFPlatformDragSession::_cancel()
{
    _running = false;
    if (_target)
        _target->dragExited();
    _target = nullptr;
}
