/*
 * Holds the process's one display connection and hands it out with a reference count: a headless
 * display installed by a test comes first, else the X11 display, opened by the first acquire that
 * finds none. Every public call checks that it runs on the thread of the run loop it was made on,
 * reports a violation through the hook and refuses it, and a lost connection makes the queries
 * return empty. A map from window ids to native windows routes incoming input, crossings, focus,
 * exposure, configuration, destruction, close requests and client messages to their windows. A
 * last release while a handling call is in progress only marks the display to close, and
 * _endHandling deletes it afterwards; work posted with _later is dropped once the display is gone.
 */
#include "Platform/Display/QFPlatformDisplay.h"

#include "Platform/Clipboard/QFPlatformClipboard.h"
#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/Display/QFPlatformX11Display.h"
#include "Platform/Input/QFPlatformInputTranslator.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// The process's display: the opened one, or a test's headless one. Touched on the
// user-interface thread only, once the first acquire has chosen it.
QFPlatformDisplay* gOpened = nullptr;
// Set by installHeadless and consulted before gOpened by acquire and getCurrent; it is not
// retained on installation.
QFPlatformDisplay* gHeadless = nullptr;

std::mutex gFailureLock;
// acquire writes this under the lock, and getOpenFailure copies it out under the same lock.
std::string gOpenFailure;

void reportToStandardError(const char* call)
{
    std::fprintf(stderr, "QFPlatform: %s called off the user-interface thread; refused\n", call);
}

// Atomic because _checkThread loads it on whatever thread breaks the rule, while
// setThreadViolationHook may replace it meanwhile.
std::atomic<QFPlatformDisplay::ThreadViolationHook> gViolationHook { &reportToStandardError };

} // namespace

// A headless or already opened display is retained for the caller; a lost opened display gives
// null and is not replaced while gOpened still points at it. With neither, a new X11 display is
// opened and its failure text recorded; when open yields null, gOpened stays null and the next
// acquire tries again.
QFPlatformDisplay* QFPlatformDisplay::acquire()
{
    if (gHeadless) {
        if (!gHeadless->_checkThread("QFPlatformDisplay::acquire"))
            return nullptr;
        gHeadless->retain();
        return gHeadless;
    }
    if (gOpened) {
        if (!gOpened->_checkThread("QFPlatformDisplay::acquire") || gOpened->isLost())
            return nullptr;
        gOpened->retain();
        return gOpened;
    }
    std::string failure;
    gOpened = QFPlatformX11Display::open(failure);
    std::lock_guard<std::mutex> lock(gFailureLock);
    gOpenFailure = failure;
    return gOpened;
}

// Adds no reference, and off the display's thread it gives null without calling the violation
// hook.
QFPlatformDisplay* QFPlatformDisplay::getCurrent()
{
    QFPlatformDisplay* display = gHeadless ? gHeadless : gOpened;
    return display && display->isUIThread() ? display : nullptr;
}

void QFPlatformDisplay::installHeadless(QFPlatformDisplay* display)
{
    gHeadless = display;
}

std::string QFPlatformDisplay::getOpenFailure()
{
    std::lock_guard<std::mutex> lock(gFailureLock);
    return gOpenFailure;
}

void QFPlatformDisplay::setThreadViolationHook(ThreadViolationHook hook)
{
    // Null puts the standard-error reporter back, so the hook is never empty when loaded.
    gViolationHook.store(hook ? hook : &reportToStandardError);
}

// _self is the target of the weak pointers taken by _later; the flush handler runs _flushWindows
// whenever the run loop flushes.
QFPlatformDisplay::QFPlatformDisplay()
    : _loop(QFPlatformRunLoop::currentShared())
    , _translator(std::make_unique<QFPlatformInputTranslator>())
    , _self(std::make_shared<QFPlatformDisplay*>(this))
{
    _flushHandler = _loop->addFlushHandler([this] { _flushWindows(); });
}

QFPlatformDisplay::~QFPlatformDisplay()
{
    *_self = nullptr;
    // The flush handler is only removed when destruction runs on the loop's own thread.
    if (_loop->isCurrent())
        _loop->removeFlushHandler(_flushHandler);
    if (gHeadless == this)
        gHeadless = nullptr;
    if (gOpened == this)
        gOpened = nullptr;
}

bool QFPlatformDisplay::_checkThread(const char* call) const
{
    if (isUIThread())
        return true;
    gViolationHook.load()(call);
    return false;
}

bool QFPlatformDisplay::isUIThread() const
{
    return _loop->isCurrent();
}

// Off the thread the count is left unchanged.
void QFPlatformDisplay::retain()
{
    if (_checkThread("QFPlatformDisplay::retain"))
        _references++;
}

void QFPlatformDisplay::release()
{
    if (!_checkThread("QFPlatformDisplay::release"))
        return;
    // Only the opened display deletes itself here; a headless one at zero references stays alive.
    // While a handling call is in progress, deletion waits for _endHandling.
    if (--_references != 0 || this != gOpened)
        return;
    if (_handling)
        _closeWhenHandled = true;
    else
        delete this;
}

void QFPlatformDisplay::_endHandling()
{
    // Deletes only when the outermost handling ends, a close was asked for, and no retain has come
    // in between.
    if (--_handling == 0 && _closeWhenHandled && _references == 0)
        delete this;
}

void QFPlatformDisplay::_setKeyboard(std::unique_ptr<QFPlatformKeyboard> keyboard)
{
    _keyboard = std::move(keyboard);
    // The translator keeps a raw pointer to the keyboard owned by _keyboard; reset drops any state
    // built under the old keymap.
    _translator->setKeyboard(_keyboard.get());
    _translator->reset();
}

QFPlatformIntRect QFPlatformDisplay::getScreenRect()
{
    if (!_checkThread("QFPlatformDisplay::getScreenRect") || _lost)
        return {};
    return _queryScreen();
}

std::vector<QFPlatformMonitor> QFPlatformDisplay::getMonitors()
{
    if (!_checkThread("QFPlatformDisplay::getMonitors") || _lost)
        return {};
    std::vector<QFPlatformMonitor> monitors = _queryMonitors();
    // Without monitor data the whole screen counts as one primary monitor whose work area is its
    // frame.
    if (monitors.empty()) {
        const QFPlatformIntRect screen = _queryScreen();
        monitors.push_back({ screen, screen, true });
    }
    return monitors;
}

// The monitor with the largest overlap wins, with ties going to the earlier one; 64-bit area keeps
// width times height from overflowing. Example: monitors at x 0 and 1920, each 1920 wide, and a
// frame at x 1800, 400 wide: overlaps 120 and 280 wide, so the second monitor wins.
QFPlatformIntRect QFPlatformDisplay::getWorkAreaFor(const QFPlatformIntRect& frame)
{
    const std::vector<QFPlatformMonitor> monitors = getMonitors();
    if (monitors.empty())
        return {};
    const QFPlatformMonitor* best = &monitors.front();
    int64_t bestArea = -1;
    for (const QFPlatformMonitor& monitor : monitors) {
        const QFPlatformIntRect common = monitor.frame.intersection(frame);
        const int64_t area = int64_t(common.width) * common.height;
        if (area > bestArea) {
            bestArea = area;
            best = &monitor;
        }
    }
    // A frame on no monitor goes to the one holding its origin, else the primary one.
    if (bestArea <= 0) {
        for (const QFPlatformMonitor& monitor : monitors) {
            if (monitor.frame.contains(frame.x, frame.y) || (monitor.primary && !best->frame.contains(frame.x, frame.y)))
                best = &monitor;
        }
    }
    // An empty work area falls back to the monitor's frame.
    return best->workArea.isEmpty() ? best->frame : best->workArea;
}

QFPlatformIntRect QFPlatformDisplay::clampToWorkArea(const QFPlatformIntRect& frame)
{
    const QFPlatformIntRect area = getWorkAreaFor(frame);
    if (area.isEmpty())
        return frame;
    QFPlatformIntRect clamped = frame;
    // Shrinking first keeps the clamp bounds ordered, since std::clamp needs low ≤ high. Example:
    // area 0,0 1920x1040 and frame x 1800, 400 wide: the width stays 400 and x becomes 1520.
    clamped.width = std::min(frame.width, area.width);
    clamped.height = std::min(frame.height, area.height);
    clamped.x = std::clamp(frame.x, area.x, area.right() - clamped.width);
    clamped.y = std::clamp(frame.y, area.y, area.bottom() - clamped.height);
    return clamped;
}

uint32_t QFPlatformDisplay::internAtom(const std::string& name)
{
    if (!_checkThread("QFPlatformDisplay::internAtom") || _lost)
        return 0;
    auto found = _atoms.find(name);
    if (found != _atoms.end())
        return found->second;
    const uint32_t atom = _queryAtom(name);
    // A failed lookup (0) is not cached, so it is asked again next time; getAtomName does the same
    // with empty names.
    if (atom)
        _atoms.emplace(name, atom);
    return atom;
}

std::string QFPlatformDisplay::getAtomName(uint32_t atom)
{
    if (!_checkThread("QFPlatformDisplay::getAtomName") || _lost || !atom)
        return "";
    auto found = _atomNames.find(atom);
    if (found != _atomNames.end())
        return found->second;
    std::string name = _queryAtomName(atom);
    if (!name.empty())
        _atomNames.emplace(atom, name);
    return name;
}

bool QFPlatformDisplay::sendClientMessage(uint32_t window, const std::string& type, const uint32_t data[5])
{
    // A zero window, or a type name that gets no atom, sends nothing and gives false.
    if (!_checkThread("QFPlatformDisplay::sendClientMessage") || _lost || !window)
        return false;
    const uint32_t atom = internAtom(type);
    if (!atom)
        return false;
    _sendClientMessage(window, atom, data);
    return true;
}

bool QFPlatformDisplay::readAtomList(uint32_t window, const std::string& property, std::vector<std::string>* names)
{
    // Cleared before the checks, so a refused call still leaves an empty list.
    names->clear();
    if (!_checkThread("QFPlatformDisplay::readAtomList") || _lost || !window)
        return false;
    return _readAtomList(window, property, names);
}

void QFPlatformDisplay::bell()
{
    if (_checkThread("QFPlatformDisplay::bell") && !_lost)
        _ringBell();
}

bool QFPlatformDisplay::sendKey(uint32_t window, bool press, uint32_t keycode, uint32_t modifiers, bool numLock, uint32_t time)
{
    // Core protocol keycodes fit in one byte, so larger ones are refused.
    if (!_checkThread("QFPlatformDisplay::sendKey") || _lost || !window || keycode > 255)
        return false;
    // The core protocol's masks: Shift, Control, Mod1 (Alt) and Mod2 (Num Lock).
    uint16_t state = 0;
    if (modifiers & kQFPlatformShiftModifier)
        state |= 0x01;
    if (modifiers & kQFPlatformControlModifier)
        state |= 0x04;
    if (modifiers & kQFPlatformAltModifier)
        state |= 0x08;
    // Other modifier bits are ignored: Shift and Control with Num Lock give state 0x15.
    if (numLock)
        state |= 0x10;
    _sendKey(window, press, keycode, state, time);
    return true;
}

bool QFPlatformDisplay::isKeyDown(uint32_t keysym)
{
    if (!_checkThread("QFPlatformDisplay::isKeyDown") || _lost || !_keyboard)
        return false;
    const uint32_t keycode = _keyboard->findKeycode(keysym);
    uint8_t keys[32] = {};
    // A keycode of 0 means no key has the keysym. The bitmap holds 256 bits; keycode 50 is bit 2
    // of byte 6.
    if (!keycode || keycode > 255 || !_queryKeys(keys))
        return false;
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

uint32_t QFPlatformDisplay::findTopLevel(uint32_t window)
{
    if (!_checkThread("QFPlatformDisplay::findTopLevel") || _lost || !window)
        return 0;
    return _queryTopLevel(window);
}

QFPlatformClipboard& QFPlatformDisplay::getClipboard()
{
    // Created on first use and kept for the display's lifetime; this call makes no thread check.
    if (!_clipboard)
        _clipboard = std::make_unique<QFPlatformClipboard>(*this);
    return *_clipboard;
}

bool QFPlatformDisplay::ownSelection(const std::string& selection, QFPlatformSelectionSource* source)
{
    if (!_checkThread("QFPlatformDisplay::ownSelection") || _lost || selection.empty())
        return false;
    return _ownSelection(selection, source);
}

bool QFPlatformDisplay::checkSelectionOwned(const std::string& selection)
{
    if (!_checkThread("QFPlatformDisplay::checkSelectionOwned") || _lost || selection.empty())
        return false;
    return _checkSelectionOwned(selection);
}

bool QFPlatformDisplay::readSelectionTargets(const std::string& selection, std::vector<std::string>* targets, uint32_t time)
{
    // _readingSelection refuses a second read while one is waiting, including one started from
    // inside the loop turns of the first.
    if (!_checkThread("QFPlatformDisplay::readSelectionTargets") || _lost || _readingSelection || selection.empty())
        return false;
    // The run loop turns meanwhile: a last release in it closes the display only afterwards.
    _beginHandling();
    _readingSelection = true;
    targets->clear();
    const bool read = _readSelectionTargets(selection, targets, time);
    _readingSelection = false;
    _endHandling();
    return read;
}

bool QFPlatformDisplay::readSelection(const std::string& selection, const std::string& target, std::string* bytes, uint32_t time)
{
    if (!_checkThread("QFPlatformDisplay::readSelection") || _lost || _readingSelection || selection.empty() || target.empty())
        return false;
    _beginHandling();
    _readingSelection = true;
    bytes->clear();
    const bool read = _readSelection(selection, target, bytes, time);
    _readingSelection = false;
    _endHandling();
    return read;
}

QFPlatformNativeWindow* QFPlatformDisplay::findWindow(uint32_t id) const
{
    auto found = _windows.find(id);
    return found == _windows.end() ? nullptr : found->second;
}

void QFPlatformDisplay::setOverrideCursor(const QFPlatformCursor* cursor)
{
    if (!_checkThread("QFPlatformDisplay::setOverrideCursor"))
        return;
    // Stored even when the connection is lost; an id of 0 clears the override, and each live
    // window then gets its own cursor back.
    _overrideCursor = cursor ? cursor->getId() : 0;
    if (_lost)
        return;
    for (auto& [id, window] : _windows) {
        if (!window->isDead())
            _setWindowCursor(id, _overrideCursor ? _overrideCursor : window->_cursorId);
    }
}

void QFPlatformDisplay::_registerWindow(QFPlatformNativeWindow* window)
{
    // A later window with the same id replaces the earlier entry; a set override cursor is applied
    // at once.
    _windows[window->getId()] = window;
    if (_overrideCursor)
        _setWindowCursor(window->getId(), _overrideCursor);
}

void QFPlatformDisplay::_unregisterWindow(QFPlatformNativeWindow* window)
{
    auto found = _windows.find(window->getId());
    // The entry is erased only while it still maps to this window, so a newer window registered
    // under the same id stays. A grab it held ends without a captureLost event.
    if (found != _windows.end() && found->second == window)
        _windows.erase(found);
    if (_grabWindow == window->getId())
        _endGrab(true);
}

void QFPlatformDisplay::_flushWindows()
{
    if (_lost)
        return;
    // Flushing may destroy nothing, but take the list first all the same.
    std::vector<QFPlatformNativeWindow*> windows;
    windows.reserve(_windows.size());
    // Copying first keeps the iteration valid even if a flush adds or removes windows from the
    // map.
    for (auto& [id, window] : _windows)
        windows.push_back(window);
    for (QFPlatformNativeWindow* window : windows)
        window->flush();
    _flushRequests();
}

void QFPlatformDisplay::_endGrab(bool byOwner)
{
    const uint32_t window = _grabWindow;
    if (!window)
        return;
    _grabWindow = 0;
    // Ending by the owner clears the grab silently; otherwise the grabbing window, if still
    // registered, gets captureLost.
    if (byOwner)
        return;
    if (QFPlatformNativeWindow* owner = findWindow(window)) {
        QFPlatformNativeEvent event;
        event.kind = QFPlatformNativeEventKind::captureLost;
        owner->_dispatch(event);
    }
}

void QFPlatformDisplay::_deliverInput(uint32_t window, const QFPlatformRawInput& input)
{
    QFPlatformNativeWindow* target = findWindow(window);
    if (!target || target->isDead())
        return;
    QFPlatformNativeEvent event;
    // The translator may produce no event, and then nothing is dispatched.
    if (_translator->translate(input, event))
        target->_dispatch(event);
}

void QFPlatformDisplay::_deliverCrossing(uint32_t window, bool enter, const QFPlatformRawInput& where)
{
    QFPlatformNativeWindow* target = findWindow(window);
    if (!target || target->isDead())
        return;
    QFPlatformNativeEvent event;
    QFPlatformRawInput motion = where;
    motion.type = QFPlatformRawInput::Type::motion;
    // The position is translated as a motion to fill in the coordinates, and the kind is then
    // overwritten; the event is dispatched even when translate reports nothing.
    _translator->translate(motion, event);
    event.kind = enter ? QFPlatformNativeEventKind::enter : QFPlatformNativeEventKind::leave;
    target->_dispatch(event);
}

void QFPlatformDisplay::_deliverFocus(uint32_t window, bool in)
{
    QFPlatformNativeWindow* target = findWindow(window);
    if (!target || target->isDead())
        return;
    // Keys held while the focus moves are released elsewhere.
    _translator->reset();
    QFPlatformNativeEvent event;
    event.kind = in ? QFPlatformNativeEventKind::focusIn : QFPlatformNativeEventKind::focusOut;
    target->_dispatch(event);
}

void QFPlatformDisplay::_deliverExpose(uint32_t window, const QFPlatformIntRect& rect)
{
    // Exposure and configuration go to a registered window without the isDead test the other
    // deliveries make.
    if (QFPlatformNativeWindow* target = findWindow(window))
        target->_expose(rect);
}

void QFPlatformDisplay::_deliverConfigure(uint32_t window, const QFPlatformIntRect& frame)
{
    if (QFPlatformNativeWindow* target = findWindow(window))
        target->_configured(frame);
}

void QFPlatformDisplay::_deliverDestroyed(uint32_t window)
{
    // The grab ends with captureLost before the window learns that it was destroyed.
    if (_grabWindow == window)
        _endGrab(false);
    if (QFPlatformNativeWindow* target = findWindow(window))
        target->_destroyed();
}

void QFPlatformDisplay::_deliverCloseRequest(uint32_t window)
{
    QFPlatformNativeWindow* target = findWindow(window);
    if (!target || target->isDead())
        return;
    QFPlatformNativeEvent event;
    event.kind = QFPlatformNativeEventKind::closeRequested;
    target->_dispatch(event);
}

void QFPlatformDisplay::_deliverClientMessage(uint32_t window, const std::string& type, const uint32_t data[5])
{
    QFPlatformNativeWindow* target = findWindow(window);
    if (target && !target->isDead())
        target->_clientMessage(type, data);
}

void QFPlatformDisplay::_markLost()
{
    if (_lost)
        return;
    // The grab ends first, then _lost is set once so a second call does nothing. The ids are
    // copied and each is looked up again, because _destroyed on one window may unregister others.
    _endGrab(false);
    _lost = true;
    std::vector<uint32_t> windows;
    for (auto& [id, window] : _windows)
        windows.push_back(id);
    for (uint32_t id : windows) {
        if (QFPlatformNativeWindow* window = findWindow(id))
            window->_destroyed();
    }
}

void QFPlatformDisplay::_later(std::function<void()> work)
{
    std::weak_ptr<QFPlatformDisplay*> self = _self;
    // The work runs only if the display still exists: the weak pointer has not expired and the
    // destructor has not cleared the pointer it holds.
    _loop->post([self, work = std::move(work)] {
        std::shared_ptr<QFPlatformDisplay*> alive = self.lock();
        if (alive && *alive)
            work();
    });
}
