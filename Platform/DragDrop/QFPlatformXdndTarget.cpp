/*
 * Takes drops from other programs over the XDND protocol for one window and passes them to a
 * `QFPlatformDropTarget`. `handleMessage` decodes each client message with `QFPlatformXdndDecode`
 * and follows the drag of one source at a time, held in `_source`. Positions become entered or
 * updated calls and are answered with XdndStatus, and a drop is answered with XdndFinished. Only
 * offers of a URI list are accepted. While the pointer moves, the target sees a list it cannot
 * read. At the drop, `DroppedFiles` reads the list from the XdndSelection, using the drop's time.
 */
#include "Platform/DragDrop/QFPlatformXdndTarget.h"

#include "Platform/Clipboard/QFPlatformClipboardFormats.h"
#include "Platform/Clipboard/QFPlatformSelectionData.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <algorithm>

namespace {

constexpr uint32_t kVersion = 5;
// Sources that speak older versions than 3 name their types differently.
constexpr uint32_t kOldestVersion = 3;
// The one type that is accepted, both when looking at the offered types and when reading the
// selection.
constexpr const char* kFileListTarget = "text/uri-list";

} // namespace

// The dropped list, read from the source when the target asks for it.
class QFPlatformXdndTarget::DroppedFiles : public QFPlatformDragData {
public:
    DroppedFiles(QFPlatformDisplay& display, uint32_t time)
        : _display(display)
        , _time(time)
    {
    }
    std::vector<uint32_t> getFormats() override { return { kQFPlatformFormatFileList }; }
    std::optional<std::string> read(uint32_t format) override
    {
        if (format != kQFPlatformFormatFileList)
            return std::nullopt;
        // The selection is read at most once, and any later `read` answers the same result,
        // including nothing when the first read failed.
        if (!_read) {
            _read = true;
            std::string bytes;
            if (_display.readSelection("XdndSelection", kFileListTarget, &bytes, _time))
                _files = QFPlatformSelectionImport(kFileListTarget, bytes, kQFPlatformFormatFileList);
        }
        return _files;
    }

private:
    QFPlatformDisplay& _display;
    uint32_t _time;
    bool _read = false;
    std::optional<std::string> _files;
};

QFPlatformXdndMessage QFPlatformXdndDecode(const std::string& type, const uint32_t data[5])
{
    using Kind = QFPlatformXdndMessage::Kind;
    QFPlatformXdndMessage message;
    // Word 0 is the source window for every kind of message.
    message.source = data[0];
    if (type == "XdndEnter") {
        message.kind = Kind::enter;
        // The version is the top byte of word 1 and bit 0 says there are more types. Words 2 to 4
        // hold up to three type atoms.
        message.version = data[1] >> 24;
        message.moreTypes = data[1] & 1;
        std::copy(data + 2, data + 5, message.types);
    } else if (type == "XdndPosition") {
        message.kind = Kind::position;
        // X is in the high half of the word and y in the low one. Going through `int16_t` keeps
        // negative places: 0xFFF60014 gives rootX -10 and rootY 20.
        message.rootX = int32_t(int16_t(data[2] >> 16));
        message.rootY = int32_t(int16_t(data[2] & 0xFFFF));
        message.time = data[3];
        message.action = data[4];
    } else if (type == "XdndLeave") {
        message.kind = Kind::leave;
    } else if (type == "XdndDrop") {
        message.kind = Kind::drop;
        message.time = data[2];
    }
    return message;
}

uint32_t QFPlatformXdndEffectForAction(const std::string& action)
{
    if (action == "XdndActionMove")
        return kQFPlatformDropEffectMove;
    if (action == "XdndActionLink")
        return kQFPlatformDropEffectLink;
    // Copy, and also any unknown action, counts as copy.
    return kQFPlatformDropEffectCopy;
}

std::string QFPlatformXdndActionForEffect(uint32_t effect)
{
    switch (effect) {
    case kQFPlatformDropEffectCopy:
        return "XdndActionCopy";
    case kQFPlatformDropEffectMove:
        return "XdndActionMove";
    case kQFPlatformDropEffectLink:
        return "XdndActionLink";
    default:
        // No effect, or more than one effect, has no action and is sent as atom 0.
        return "";
    }
}

QFPlatformXdndTarget::QFPlatformXdndTarget(QFPlatformNativeWindow& window, QFPlatformDropTarget& target)
    : _window(window)
    , _target(target)
{
}

QFPlatformXdndTarget::~QFPlatformXdndTarget()
{
    // A drag still over the window when this object goes is ended for the target.
    if (_entered)
        _target.dragExited();
}

void QFPlatformXdndTarget::handleMessage(const std::string& type, const uint32_t data[5])
{
    using Kind = QFPlatformXdndMessage::Kind;
    const QFPlatformXdndMessage message = QFPlatformXdndDecode(type, data);
    if (message.kind == Kind::none || !message.source)
        return;
    // An enter is heard from any source and replaces the drag in progress.
    if (message.kind == Kind::enter) {
        _enter(message);
        return;
    }
    // Only the source of the drag in progress is heard.
    if (message.source != _source)
        return;
    if (message.kind == Kind::position)
        _position(message);
    else if (message.kind == Kind::leave)
        _leave();
    else
        _drop(message);
}

void QFPlatformXdndTarget::_enter(const QFPlatformXdndMessage& message)
{
    // A new drag ends whatever the last one left behind.
    _leave();
    // An old source is dropped after the reset. Because `_source` is now 0, its later messages are
    // ignored.
    if (message.version < kOldestVersion)
        return;
    QFPlatformDisplay& display = _window.getDisplay();
    std::vector<std::string> types;
    if (message.moreTypes) {
        // With more than three types, the full list is read from the source's XdndTypeList
        // property.
        display.readAtomList(message.source, "XdndTypeList", &types);
    } else {
        for (uint32_t atom : message.types) {
            // A zero atom is an unused slot.
            if (atom)
                types.push_back(display.getAtomName(atom));
        }
    }
    _source = message.source;
    _offersFiles = std::find(types.begin(), types.end(), kFileListTarget) != types.end();
    _originX = 0;
    _originY = 0;
    // The origin is taken once per drag, in `_enter` only. `_info` uses it to turn screen places
    // into window places.
    _window.getScreenOrigin(&_originX, &_originY);
}

QFPlatformDragInfo QFPlatformXdndTarget::_info(int32_t rootX, int32_t rootY)
{
    QFPlatformDragInfo info;
    info.rootX = rootX;
    info.rootY = rootY;
    // With origin (200, 100) and root (250, 130), the target sees (50, 30).
    info.x = rootX - _originX;
    info.y = rootY - _originY;
    info.effects = _effects;
    return info;
}

void QFPlatformXdndTarget::_position(const QFPlatformXdndMessage& message)
{
    if (!_offersFiles) {
        // Word 1 of 0 refuses the drag, and the target never hears of it.
        _send("XdndStatus", 0, 0);
        return;
    }
    // `_effects` is always a single bit, so the masked `_effect` is one effect or none.
    _effects = QFPlatformXdndEffectForAction(_window.getDisplay().getAtomName(message.action));
    _lastRootX = message.rootX;
    _lastRootY = message.rootY;
    // The files are read only at the drop: while moving, a target sees the offer, not the list.
    struct Offer : QFPlatformDragData {
        std::vector<uint32_t> getFormats() override { return { kQFPlatformFormatFileList }; }
        std::optional<std::string> read(uint32_t) override { return std::nullopt; }
    } offer;
    QFPlatformDragInfo info = _info(message.rootX, message.rootY);
    info.data = &offer;
    // The first position of a drag is the target's entered and every later one an update.
    const uint32_t answer = _entered ? _target.dragUpdated(info) : _target.dragEntered(info);
    _entered = true;
    _effect = answer & _effects;
    const std::string action = QFPlatformXdndActionForEffect(_effect);
    // Accepted, and positions wanted everywhere in the window (the target decides per view).
    _send("XdndStatus", _effect ? 3u : 2u, action.empty() ? 0 : _window.getDisplay().internAtom(action));
}

void QFPlatformXdndTarget::_leave()
{
    if (_entered)
        _target.dragExited();
    _reset();
}

void QFPlatformXdndTarget::_drop(const QFPlatformXdndMessage& message)
{
    bool taken = false;
    // A drop with no accepted effect is still answered, with XdndFinished marked not taken.
    if (_entered && _effect) {
        DroppedFiles files(_window.getDisplay(), message.time);
        QFPlatformDragInfo info = _info(_lastRootX, _lastRootY);
        info.data = &files;
        taken = _target.dragDropped(info);
        // Cleared so that the `_leave` at 469 does not tell a target exit after its drop.
        _entered = false;
    }
    const std::string action = taken ? QFPlatformXdndActionForEffect(_effect) : std::string();
    _send("XdndFinished", taken ? 1u : 0u, action.empty() ? 0 : _window.getDisplay().internAtom(action));
    // Comes after `_send`, because `_reset` clears the `_source` the reply goes to.
    _leave();
}

void QFPlatformXdndTarget::_reset()
{
    // The origin and last position are left as they are; the next enter and position overwrite
    // them.
    _source = 0;
    _offersFiles = false;
    _entered = false;
    _effects = kQFPlatformDropEffectNone;
    _effect = kQFPlatformDropEffectNone;
}

void QFPlatformXdndTarget::_send(const std::string& type, uint32_t word1, uint32_t word4)
{
    // XdndStatus: word 4 the action; XdndFinished: word 2 the action. Words 2 and 3 of a status
    // are the empty rectangle: positions are wanted everywhere.
    uint32_t data[5] = { _window.getId(), word1, 0, 0, 0 };
    if (type == "XdndFinished")
        data[2] = word4;
    else
        data[4] = word4;
    _window.getDisplay().sendClientMessage(_source, type, data);
}
