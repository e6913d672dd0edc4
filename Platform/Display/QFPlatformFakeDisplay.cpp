/*
 * Headless back end for tests: keeps an in-memory table of server windows (ours and foreign, each
 * with parent, frame, mapping, cursor and, for ours, a pixel image), plus the focus, grab, held
 * keys, atoms, selections and atom-list properties, and answers the base display's requests from
 * that table. Most requests also pass a text line to `_log`, built from `QFPlatformFakeDisplayId`
 * and `frameText`. Tests set up foreign windows and selections, then inject input, focus, expose,
 * configure and close requests through the base's `_deliver` calls. Exposes after a map or resize,
 * and focus changes requested by our code, are posted with `_later`, so they arrive on the next
 * run-loop pump.
 */
#include "Platform/Display/QFPlatformFakeDisplay.h"

#include "Platform/Clipboard/QFPlatformSelectionData.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The theme's cursors the headless server knows.
constexpr const char* kThemeCursors[] = { "left_ptr", "watch", "xterm", "hand2", "crosshair", "fleur", "sb_h_double_arrow",
    "sb_v_double_arrow" };

// Formats into a 256-byte buffer: `snprintf` cuts longer text to 255 characters rather than
// overflowing.
std::string format(const char* pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string frameText(const QFPlatformIntRect& r)
{
    return format("%d,%d %dx%d", r.x, r.y, r.width, r.height);
}

} // namespace

// Eight hex digits, zero-padded: id 0x1a gives "0x0000001a", and 0 gives "0x00000000".
std::string QFPlatformFakeDisplayId(uint32_t id)
{
    return format("0x%08x", id);
}

// The screen is the only monitor: primary, with a work area equal to its frame.
QFPlatformFakeDisplay::QFPlatformFakeDisplay(std::unique_ptr<QFPlatformKeyboard> keyboard, QFPlatformIntRect screen)
    : _screen(screen)
    , _monitors { { screen, screen, true } }
{
    _setKeyboard(std::move(keyboard));
}

QFPlatformFakeDisplay::~QFPlatformFakeDisplay() = default;

// Goes through `operator[]`, so re-adding an existing id changes only its parent, frame and
// mapping; an entry made here is not marked as ours and gets no screen image.
void QFPlatformFakeDisplay::addForeignWindow(uint32_t id, uint32_t parent, const QFPlatformIntRect& frame)
{
    ServerWindow& window = _serverWindows[id];
    window.parent = parent;
    window.frame = frame;
    window.mapped = true;
}

// Collects our windows under `id` (and `id` itself) first, because the parent chains are erased
// with the tree. Their delegates hear `destroyed` only after the server state no longer holds
// them.
void QFPlatformFakeDisplay::destroyForeignWindow(uint32_t id)
{
    std::vector<uint32_t> ours;
    for (auto& [candidate, window] : _serverWindows) {
        // Walks up from each window until it reaches `id` or a parent of 0; a parent missing from
        // the table also ends the walk, as 0.
        for (uint32_t up = candidate; up; up = _serverWindows.count(up) ? _serverWindows[up].parent : 0) {
            if (up == id) {
                if (window.ours)
                    ours.push_back(candidate);
                break;
            }
        }
    }
    _destroyTree(id);
    for (uint32_t window : ours)
        _deliverDestroyed(window);
}

// Children are gathered before recursing, because erasing entries while iterating the map would
// invalidate the loop. The focus and grab are cleared when they named a removed window.
void QFPlatformFakeDisplay::_destroyTree(uint32_t id)
{
    std::vector<uint32_t> children;
    for (auto& [candidate, window] : _serverWindows) {
        if (window.parent == id)
            children.push_back(candidate);
    }
    for (uint32_t child : children)
        _destroyTree(child);
    _serverWindows.erase(id);
    if (_focus == id)
        _focus = 0;
    if (_grab == id)
        _grab = 0;
}

// Replaces the whole set; `_queryKeys` reads it on each call.
void QFPlatformFakeDisplay::setKeysDown(const std::vector<uint32_t>& keycodes)
{
    _keysDown = keycodes;
}

void QFPlatformFakeDisplay::loseConnection()
{
    _markLost();
}

// The root position is the window's screen origin plus the local point. For example, a child at
// 10,20 inside a top-level at 100,50 has origin 110,70, so x 5 gives rootX 115. For an unknown
// window the origin stays 0,0. `const_cast` is needed only because `_translateToScreen` is a
// non-const override.
QFPlatformRawInput QFPlatformFakeDisplay::_pointerInput(uint32_t window, QFPlatformRawInput::Type type, uint32_t detail, int32_t x,
    int32_t y, uint16_t state, uint32_t time) const
{
    QFPlatformRawInput input;
    input.type = type;
    input.detail = detail;
    input.state = state;
    input.x = x;
    input.y = y;
    input.time = time;
    int32_t originX = 0, originY = 0;
    const_cast<QFPlatformFakeDisplay*>(this)->_translateToScreen(window, &originX, &originY);
    input.rootX = originX + x;
    input.rootY = originY + y;
    return input;
}

// A time of 0 means "now": it becomes the run loop's tick count, so tests need not supply times.
void QFPlatformFakeDisplay::inject(uint32_t window, QFPlatformRawInput input)
{
    if (isLost())
        return;
    if (input.time == 0)
        input.time = getRunLoop().tickCountMs();
    _deliverInput(window, input);
}

void QFPlatformFakeDisplay::injectButton(uint32_t window, bool press, uint32_t button, int32_t x, int32_t y, uint16_t state, uint32_t time)
{
    using Type = QFPlatformRawInput::Type;
    inject(window, _pointerInput(window, press ? Type::buttonPress : Type::buttonRelease, button, x, y, state, time));
}

void QFPlatformFakeDisplay::injectMotion(uint32_t window, int32_t x, int32_t y, uint16_t state, uint32_t time)
{
    inject(window, _pointerInput(window, QFPlatformRawInput::Type::motion, 0, x, y, state, time));
}

void QFPlatformFakeDisplay::injectKey(uint32_t window, bool press, uint32_t keycode, uint16_t state, uint32_t time)
{
    using Type = QFPlatformRawInput::Type;
    // Keys carry no pointer position: x and y are 0, so the root position is the window's own
    // origin.
    inject(window, _pointerInput(window, press ? Type::keyPress : Type::keyRelease, keycode, 0, 0, state, time));
}

// Crossings are stamped with the current tick, state 0, and carry the pointer position as a motion
// record.
void QFPlatformFakeDisplay::injectCrossing(uint32_t window, bool enter, int32_t x, int32_t y)
{
    if (!isLost())
        _deliverCrossing(window, enter, _pointerInput(window, QFPlatformRawInput::Type::motion, 0, x, y, 0, getRunLoop().tickCountMs()));
}

// The server focus is updated before delivery, so handlers that ask see the new state. Focus-out
// clears it only when that window held it.
void QFPlatformFakeDisplay::injectFocus(uint32_t window, bool in)
{
    if (isLost())
        return;
    if (in)
        _focus = window;
    else if (_focus == window)
        _focus = 0;
    _deliverFocus(window, in);
}

void QFPlatformFakeDisplay::injectExpose(uint32_t window, const QFPlatformIntRect& rect)
{
    if (!isLost())
        _deliverExpose(window, rect);
}

// The image is recreated only when the size changes, compared against the old frame before it is
// replaced. Unknown windows still hear the configure. No expose is posted here, unlike
// `_moveWindow`.
void QFPlatformFakeDisplay::injectConfigure(uint32_t window, const QFPlatformIntRect& frame)
{
    if (isLost())
        return;
    auto found = _serverWindows.find(window);
    if (found != _serverWindows.end() && (found->second.frame.width != frame.width || found->second.frame.height != frame.height))
        found->second.screen = QFPlatformSurface::create(frame.width, frame.height, QFPlatformPixelFormat::rgb24);
    if (found != _serverWindows.end())
        found->second.frame = frame;
    _deliverConfigure(window, frame);
}

void QFPlatformFakeDisplay::injectCloseRequest(uint32_t window)
{
    if (!isLost())
        _deliverCloseRequest(window);
}

// Null for unknown windows and for foreign ones, since only our windows get an image.
const QFPlatformSurface* QFPlatformFakeDisplay::getScreenImage(uint32_t window) const
{
    auto found = _serverWindows.find(window);
    return found == _serverWindows.end() || !found->second.ours ? nullptr : &found->second.screen;
}

bool QFPlatformFakeDisplay::isMapped(uint32_t window) const
{
    auto found = _serverWindows.find(window);
    return found != _serverWindows.end() && found->second.mapped;
}

uint32_t QFPlatformFakeDisplay::getWindowCursor(uint32_t window) const
{
    auto found = _serverWindows.find(window);
    return found == _serverWindows.end() ? 0 : found->second.cursor;
}

// New atoms are numbered from 0x100 by how many exist: the first is 0x100, the second 0x101.
// Entries are never removed, so numbers stay unique. Only new names are logged.
uint32_t QFPlatformFakeDisplay::_queryAtom(const std::string& name)
{
    auto found = _atoms.find(name);
    if (found != _atoms.end())
        return found->second;
    const uint32_t atom = 0x100 + uint32_t(_atoms.size());
    _atoms.emplace(name, atom);
    _log("intern atom " + name);
    return atom;
}

void QFPlatformFakeDisplay::_ringBell()
{
    _log("bell");
}

// Keycode n sets bit n%8 of byte n/8: keycode 37 sets bit 5 of byte 4. Keycodes of 256 or more are
// skipped.
bool QFPlatformFakeDisplay::_queryKeys(uint8_t keys[32])
{
    _log("query keymap");
    std::memset(keys, 0, 32);
    for (uint32_t keycode : _keysDown) {
        if (keycode < 256)
            keys[keycode / 8] |= uint8_t(1u << (keycode % 8));
    }
    return true;
}

void QFPlatformFakeDisplay::_sendKey(uint32_t window, bool press, uint32_t keycode, uint16_t state, uint32_t time)
{
    _log(std::string("send key ") + (press ? "press " : "release ") + QFPlatformFakeDisplayId(window) + format(" keycode %u state 0x%x time %u", keycode, unsigned(state), time));
}

// Climbs parents until one has parent 0 and answers it; an unknown window, or a chain that reaches
// an id missing from the table, answers 0.
uint32_t QFPlatformFakeDisplay::_queryTopLevel(uint32_t window)
{
    auto found = _serverWindows.find(window);
    while (found != _serverWindows.end() && found->second.parent != 0)
        found = _serverWindows.find(found->second.parent);
    return found == _serverWindows.end() ? 0 : found->first;
}

// The id is read before the checks but `_nextId` advances only on success, so a refused child uses
// up no id. Only children keep a parent; top-levels and pop-ups hang from 0. The image starts at
// the requested frame's size.
uint32_t QFPlatformFakeDisplay::_createWindow(const QFPlatformWindowRequest& request)
{
    const uint32_t id = _nextId;
    switch (request.kind) {
    case QFPlatformWindowKind::child:
        if (!_serverWindows.count(request.parent)) {
            _log("create child refused: no window " + QFPlatformFakeDisplayId(request.parent));
            return 0;
        }
        _log("create child " + QFPlatformFakeDisplayId(id) + " parent " + QFPlatformFakeDisplayId(request.parent) + " " + frameText(request.frame));
        break;
    case QFPlatformWindowKind::topLevel:
        _log("create top-level " + QFPlatformFakeDisplayId(id) + " " + frameText(request.frame) + " transient-for "
            + QFPlatformFakeDisplayId(request.transientFor) + (request.dialog ? " dialog" : " normal") + " \"" + request.title + "\"");
        break;
    case QFPlatformWindowKind::popUp:
        _log("create pop-up " + QFPlatformFakeDisplayId(id) + " " + frameText(request.frame));
        break;
    }
    _nextId++;
    ServerWindow& window = _serverWindows[id];
    window.parent = request.kind == QFPlatformWindowKind::child ? request.parent : 0;
    window.frame = request.frame;
    window.ours = true;
    window.screen = QFPlatformSurface::create(request.frame.width, request.frame.height, QFPlatformPixelFormat::rgb24);
    return id;
}

// Removes the whole subtree from the table, without delivering `destroyed` as
// `destroyForeignWindow` does.
void QFPlatformFakeDisplay::_destroyWindow(uint32_t window)
{
    _log("destroy " + QFPlatformFakeDisplayId(window));
    _destroyTree(window);
}

// The request is logged even for an unknown window.
void QFPlatformFakeDisplay::_showWindow(uint32_t window, bool shown)
{
    _log((shown ? "map " : "unmap ") + QFPlatformFakeDisplayId(window));
    auto found = _serverWindows.find(window);
    if (found == _serverWindows.end())
        return;
    found->second.mapped = shown;
    // The server exposes a window that appears, when the client next reads its events.
    if (shown) {
        const QFPlatformIntRect bounds { 0, 0, found->second.frame.width, found->second.frame.height };
        // The bounds are captured at map time; the check at pump time drops the expose if the
        // window was unmapped or destroyed meanwhile.
        _later([this, window, bounds] {
            if (isMapped(window))
                _deliverExpose(window, bounds);
        });
    }
}

void QFPlatformFakeDisplay::_setWindowTitle(uint32_t window, const std::string& title)
{
    _log("title " + QFPlatformFakeDisplayId(window) + " " + title);
}

void QFPlatformFakeDisplay::_setSizeHints(uint32_t window, const QFPlatformIntRect& frame, const QFPlatformSizeHints& hints)
{
    _log("size-hints " + QFPlatformFakeDisplayId(window) + " " + frameText(frame) + " min " + std::to_string(hints.minWidth) + "x"
        + std::to_string(hints.minHeight) + " max " + std::to_string(hints.maxWidth) + "x" + std::to_string(hints.maxHeight));
}

void QFPlatformFakeDisplay::_restackWindow(uint32_t window, bool top)
{
    _log((top ? "raise " : "lower ") + QFPlatformFakeDisplayId(window));
}

void QFPlatformFakeDisplay::_iconifyWindow(uint32_t window)
{
    _log("iconify " + QFPlatformFakeDisplayId(window));
}

// A pure move keeps the image. A resize replaces it with a new surface of the new size and, when
// mapped, posts a full-window expose for the next pump.
void QFPlatformFakeDisplay::_moveWindow(uint32_t window, const QFPlatformIntRect& frame)
{
    _log("configure " + QFPlatformFakeDisplayId(window) + " " + frameText(frame));
    auto found = _serverWindows.find(window);
    if (found == _serverWindows.end())
        return;
    const bool resized = found->second.frame.width != frame.width || found->second.frame.height != frame.height;
    found->second.frame = frame;
    if (!resized)
        return;
    found->second.screen = QFPlatformSurface::create(frame.width, frame.height, QFPlatformPixelFormat::rgb24);
    if (found->second.mapped)
        _later([this, window, frame] { _deliverExpose(window, { 0, 0, frame.width, frame.height }); });
}

// Copies the rectangle at the same place, row by row, at 4 bytes a pixel, clipped to the size both
// surfaces share. For example, rect 50,0 100x10 with a screen 120 wide and a surface 200 wide
// copies 70 pixels per row. Windows without an image (foreign or empty) take nothing.
void QFPlatformFakeDisplay::_putImage(uint32_t window, const QFPlatformSurface& surface, const QFPlatformIntRect& rect)
{
    _log("put " + QFPlatformFakeDisplayId(window) + " " + frameText(rect));
    auto found = _serverWindows.find(window);
    if (found == _serverWindows.end() || found->second.screen.isEmpty())
        return;
    QFPlatformSurface& screen = found->second.screen;
    const QFPlatformIntRect area = rect.intersection({ 0, 0, std::min(screen.getWidth(), surface.getWidth()),
        std::min(screen.getHeight(), surface.getHeight()) });
    for (int32_t row = area.y; row < area.bottom(); row++)
        std::memcpy(screen.getPixelBytes() + size_t(row) * screen.getStride() + size_t(area.x) * 4,
            surface.getPixelBytes() + size_t(row) * surface.getStride() + size_t(area.x) * 4, size_t(area.width) * 4);
    screen.didChangePixels();
}

// The focus moves at once, but the out and in events come on the next pump, in that order. Asking
// for the window that already has focus posts nothing.
void QFPlatformFakeDisplay::_setInputFocus(uint32_t window, uint32_t time)
{
    _log("focus " + QFPlatformFakeDisplayId(window) + format(" time %u", time));
    const uint32_t previous = _focus;
    _focus = window;
    if (previous == window)
        return;
    _later([this, previous, window] {
        if (previous)
            _deliverFocus(previous, false);
        _deliverFocus(window, true);
    });
}

// Always granted; the grab is only remembered, for `_destroyTree` to clear.
bool QFPlatformFakeDisplay::_grabPointer(uint32_t window, uint32_t time)
{
    _log("grab " + QFPlatformFakeDisplayId(window) + format(" time %u", time));
    _grab = window;
    return true;
}

void QFPlatformFakeDisplay::_ungrabPointer(uint32_t time)
{
    _log(format("ungrab time %u", time));
    _grab = 0;
}

// Theme and image cursors share one id counter. Nothing about the cursor is stored beyond the log
// line.
uint32_t QFPlatformFakeDisplay::_createCursor(const QFPlatformSurface& image, int32_t hotX, int32_t hotY)
{
    const uint32_t id = _nextCursor++;
    _log("cursor " + QFPlatformFakeDisplayId(id) + format(" image %dx%d hot %d,%d", image.getWidth(), image.getHeight(), hotX, hotY));
    return id;
}

// Only the names in `kThemeCursors` load; any other name answers 0, as a missing theme cursor
// would.
uint32_t QFPlatformFakeDisplay::_loadThemeCursor(const std::string& name)
{
    if (std::find(std::begin(kThemeCursors), std::end(kThemeCursors), name) == std::end(kThemeCursors)) {
        _log("cursor refused: no theme cursor " + name);
        return 0;
    }
    const uint32_t id = _nextCursor++;
    _log("cursor " + QFPlatformFakeDisplayId(id) + " theme " + name);
    return id;
}

void QFPlatformFakeDisplay::_freeCursor(uint32_t cursor)
{
    _log("free cursor " + QFPlatformFakeDisplayId(cursor));
}

void QFPlatformFakeDisplay::_setWindowCursor(uint32_t window, uint32_t cursor)
{
    _log("set cursor " + QFPlatformFakeDisplayId(window) + " " + QFPlatformFakeDisplayId(cursor));
    auto found = _serverWindows.find(window);
    if (found != _serverWindows.end())
        found->second.cursor = cursor;
}

// Sums the frame origins up the parent chain, stopping at parent 0 or an unknown parent. False
// only when the window itself is unknown, leaving the outputs untouched.
bool QFPlatformFakeDisplay::_translateToScreen(uint32_t window, int32_t* x, int32_t* y)
{
    int32_t originX = 0, originY = 0;
    auto found = _serverWindows.find(window);
    if (found == _serverWindows.end())
        return false;
    while (found != _serverWindows.end()) {
        originX += found->second.frame.x;
        originY += found->second.frame.y;
        found = found->second.parent ? _serverWindows.find(found->second.parent) : _serverWindows.end();
    }
    *x = originX;
    *y = originY;
    return true;
}

// Plays another program taking the selection. `ours` is cleared before `selectionLost` runs, so
// the source already sees the selection as not its own. Even an empty map of targets takes it.
void QFPlatformFakeDisplay::setForeignSelection(const std::string& selection, std::map<std::string, std::string> targets)
{
    Selection& entry = _selections[selection];
    QFPlatformSelectionSource* previous = entry.ours;
    entry.ours = nullptr;
    entry.foreign = std::move(targets);
    if (previous)
        previous->selectionLost();
}

// Plays another program asking us. TARGETS is answered as the source's names each followed by a
// newline: {"TARGETS", "UTF8_STRING"} gives "TARGETS\nUTF8_STRING\n". False when the selection is
// not ours.
bool QFPlatformFakeDisplay::requestSelection(const std::string& selection, const std::string& target, std::string* bytes)
{
    auto found = _selections.find(selection);
    if (found == _selections.end() || !found->second.ours)
        return false;
    QFPlatformSelectionSource* source = found->second.ours;
    if (target != "TARGETS")
        return source->convertSelection(target, bytes);
    bytes->clear();
    for (const std::string& name : source->getSelectionTargets())
        *bytes += name + "\n";
    return true;
}

bool QFPlatformFakeDisplay::isSelectionOurs(const std::string& selection) const
{
    auto found = _selections.find(selection);
    return found != _selections.end() && found->second.ours;
}

// Always granted. Taking the selection drops any foreign data; giving it up does not call
// `selectionLost`.
bool QFPlatformFakeDisplay::_ownSelection(const std::string& selection, QFPlatformSelectionSource* source)
{
    Selection& entry = _selections[selection];
    if (!source) {
        _log("disown selection " + selection);
        entry.ours = nullptr;
        return true;
    }
    _log("own selection " + selection);
    entry.ours = source;
    entry.foreign.clear();
    return true;
}

// Refused while the selection is ours or has no foreign targets. TARGETS comes first, then the
// names in the map's sorted order. The list is appended to, not cleared.
bool QFPlatformFakeDisplay::_readSelectionTargets(const std::string& selection, std::vector<std::string>* targets, uint32_t time)
{
    _log("convert selection " + selection + " TARGETS" + format(" time %u", time));
    auto found = _selections.find(selection);
    if (found == _selections.end() || found->second.ours || found->second.foreign.empty())
        return false;
    targets->push_back("TARGETS");
    for (const auto& [name, bytes] : found->second.foreign)
        targets->push_back(name);
    return true;
}

// A target larger than `kQFPlatformSelectionMaximumBytes` is refused whole rather than cut.
bool QFPlatformFakeDisplay::_readSelection(const std::string& selection, const std::string& target, std::string* bytes, uint32_t time)
{
    _log("convert selection " + selection + " " + target + format(" time %u", time));
    auto found = _selections.find(selection);
    if (found == _selections.end() || found->second.ours)
        return false;
    auto data = found->second.foreign.find(target);
    if (data == found->second.foreign.end() || data->second.size() > kQFPlatformSelectionMaximumBytes)
        return false;
    *bytes = data->second;
    return true;
}

// A linear search over the interned atoms; empty for a number never handed out.
std::string QFPlatformFakeDisplay::_queryAtomName(uint32_t atom)
{
    for (const auto& [name, number] : _atoms) {
        if (number == atom)
            return name;
    }
    return "";
}

void QFPlatformFakeDisplay::_setDropAware(uint32_t window, bool aware)
{
    _log((aware ? "drop aware " : "drop unaware ") + QFPlatformFakeDisplayId(window));
}

// The type is shown by name, so the log reads the same whatever numbers the atoms got.
void QFPlatformFakeDisplay::_sendClientMessage(uint32_t window, uint32_t type, const uint32_t data[5])
{
    _log("client message " + _queryAtomName(type) + " to " + QFPlatformFakeDisplayId(window)
        + format(" 0x%x 0x%x 0x%x 0x%x 0x%x", data[0], data[1], data[2], data[3], data[4]));
}

// Answers only what `setAtomList` stored for that exact window and property; the stored list
// replaces `names`.
bool QFPlatformFakeDisplay::_readAtomList(uint32_t window, const std::string& property, std::vector<std::string>* names)
{
    auto found = _atomLists.find({ window, property });
    if (found == _atomLists.end())
        return false;
    *names = found->second;
    return true;
}

// Delivered at once, not posted to the run loop.
void QFPlatformFakeDisplay::injectClientMessage(uint32_t window, const std::string& type, const uint32_t data[5])
{
    _deliverClientMessage(window, type, data);
}

// Replaces any list stored for the same window and property.
void QFPlatformFakeDisplay::setAtomList(uint32_t window, const std::string& property, std::vector<std::string> names)
{
    _atomLists[{ window, property }] = std::move(names);
}
