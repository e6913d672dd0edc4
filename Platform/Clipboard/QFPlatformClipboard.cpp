/*
 * Keeps the process's side of the window system's CLIPBOARD selection. publish stores a
 * deduplicated snapshot and asks the display to own the selection with this object as its source.
 * The display then calls getSelectionTargets, convertSelection and selectionLost to answer other
 * programs from that snapshot or to drop it. getFormats and read run inside a HandlingScope. They
 * answer from the snapshot while _owned holds; otherwise they ask the current owner for its
 * targets and convert its bytes through the format tables.
 */
#include "Platform/Clipboard/QFPlatformClipboard.h"

#include "Platform/Clipboard/QFPlatformClipboardFormats.h"

#include <algorithm>

namespace {

// The selection name passed to every display call.
constexpr const char* kClipboard = "CLIPBOARD";

} // namespace

// Reads turn the run loop; an editor closed meanwhile closes the display (and this clipboard)
// only once the read is over and its answer is out of the clipboard.
class QFPlatformClipboard::HandlingScope {
public:
    // Construction calls _beginHandling and destruction calls _endHandling, so the bracket spans
    // the whole read, early returns included.
    explicit HandlingScope(QFPlatformDisplay& display)
        : _display(display)
    {
        _display._beginHandling();
    }
    ~HandlingScope() { _display._endHandling(); }
    // Not copyable, so each _beginHandling is matched by exactly one _endHandling.
    HandlingScope(const HandlingScope&) = delete;
    HandlingScope& operator=(const HandlingScope&) = delete;

private:
    QFPlatformDisplay& _display;
};

QFPlatformClipboard::QFPlatformClipboard(QFPlatformDisplay& display)
    : _display(display)
{
}

QFPlatformClipboard::~QFPlatformClipboard() = default;

bool QFPlatformClipboard::publish(QFPlatformClipboardContents contents)
{
    // Example: entries of formats 13, 0, 13, 1 keep the first 13 and the 1, in that order; the 0
    // entry and the second 13 are dropped.
    QFPlatformClipboardContents unique;
    for (QFPlatformClipboardEntry& entry : contents) {
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const QFPlatformClipboardEntry& e) { return e.format == entry.format; });
        // Format 0 is the number no name maps to, so such an entry could never be read back.
        if (entry.format && !seen)
            unique.push_back(std::move(entry));
    }
    _contents = std::move(unique);
    // _owned is whatever the display answers, so a refusal leaves the snapshot stored but
    // unreachable to other programs.
    _owned = _display.ownSelection(kClipboard, this);
    return _owned;
}

void QFPlatformClipboard::clear()
{
    // ownSelection is called with no source only when we hold the selection; otherwise the
    // contents are just forgotten.
    if (_owned)
        _display.ownSelection(kClipboard, nullptr);
    _owned = false;
    _contents.clear();
}

std::vector<uint32_t> QFPlatformClipboard::getFormats()
{
    HandlingScope scope(_display);
    if (_owned)
        _display.checkSelectionOwned(kClipboard);
    std::vector<uint32_t> formats;
    if (_owned) {
        for (const QFPlatformClipboardEntry& entry : _contents)
            formats.push_back(entry.format);
        return formats;
    }
    std::vector<std::string> targets;
    // When the owner's targets cannot be read, the list is empty.
    if (!_display.readSelectionTargets(kClipboard, &targets))
        return formats;
    // One text target gives two formats; duplicates keep their first place. Example: UTF8_STRING
    // then STRING gives 13, 1, and STRING adds nothing.
    for (const std::string& target : targets) {
        for (uint32_t format : QFPlatformClipboardFormatsForTarget(target)) {
            if (std::find(formats.begin(), formats.end(), format) == formats.end())
                formats.push_back(format);
        }
    }
    return formats;
}

std::optional<std::string> QFPlatformClipboard::read(uint32_t format)
{
    HandlingScope scope(_display);
    if (_owned)
        _display.checkSelectionOwned(kClipboard);
    if (_owned) {
        for (const QFPlatformClipboardEntry& entry : _contents) {
            if (entry.format == format)
                return entry.bytes;
        }
        return std::nullopt;
    }
    // Only offered targets are requested, so targets the owner never listed cost no round trip.
    std::vector<std::string> offered;
    if (!_display.readSelectionTargets(kClipboard, &offered))
        return std::nullopt;
    // Our preferred target among those offered: UTF-8 before Latin-1 text.
    for (const std::string& target : QFPlatformClipboardTargetsForFormat(format)) {
        if (std::find(offered.begin(), offered.end(), target) == offered.end())
            continue;
        std::string bytes;
        // When reading one target fails, the next preferred target is tried.
        if (!_display.readSelection(kClipboard, target, &bytes))
            continue;
        // A failed conversion also falls through to the next target. Example: format 13 with only
        // STRING offered skips the two UTF-8 targets and imports STRING as Latin-1.
        if (std::optional<std::string> converted = QFPlatformSelectionImport(target, bytes, format))
            return converted;
    }
    return std::nullopt;
}

std::vector<std::string> QFPlatformClipboard::getSelectionTargets()
{
    // Built from the snapshot; private entries add no targets.
    return QFPlatformSelectionTargets(_contents);
}

bool QFPlatformClipboard::convertSelection(const std::string& target, std::string* bytes)
{
    std::optional<std::string> exported = QFPlatformSelectionExport(_contents, target);
    // On false, `bytes` is left untouched.
    if (!exported)
        return false;
    *bytes = std::move(*exported);
    return true;
}

void QFPlatformClipboard::selectionLost()
{
    // Another program took the selection; dropping the snapshot sends later reads to that program.
    _owned = false;
    _contents.clear();
}
