#pragma once

#include "Platform/Clipboard/QFPlatformSelectionData.h"
#include "Platform/Display/QFPlatformDisplay.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The system clipboard: the window system's CLIPBOARD selection. Publishing keeps a snapshot of
// the contents and takes the selection for a hidden window of the display; other programs'
// requests are answered from the snapshot while the run loop turns (TARGETS, TIMESTAMP and each
// format's targets; large answers in INCR steps). Our own reads come from the snapshot while we
// own the selection; another program's contents are converted with a deadline of one second
// without progress, and taken only within the size bound of QFPlatformSelectionData.h.
//
// The clipboard belongs to the display (QFPlatformDisplay::getClipboard): what we own is lost
// when the last editor closes and the display goes.
//
// User-interface thread only.
//
//     QFPlatformClipboard& clipboard = display->getClipboard();
//     clipboard.publish({ { kQFPlatformFormatText, std::string("abc", 4) } });
//     std::optional<std::string> text = clipboard.read(kQFPlatformFormatUnicodeText);

class QFPlatformClipboard : public QFPlatformSelectionSource {
public:
    explicit QFPlatformClipboard(QFPlatformDisplay& display);
    ~QFPlatformClipboard() override;
    QFPlatformClipboard(const QFPlatformClipboard&) = delete;
    QFPlatformClipboard& operator=(const QFPlatformClipboard&) = delete;

    /** Replaces the contents and takes the selection; false (the contents kept for nobody) when
     *  the window system does not give it. A format given twice keeps its first entry. */
    bool publish(QFPlatformClipboardContents contents);
    /** Gives the selection up, when it is ours, and forgets the contents. */
    void clear();
    /** Whether the clipboard holds what we published (no other program took it since). */
    bool ownsContents() const { return _owned; }

    /** The formats on offer: ours in the order published, or those another program's targets
     *  convert to (in its order, each once). */
    std::vector<uint32_t> getFormats();
    /** The bytes of a format (see QFPlatformClipboardFormats.h); nothing when it is not on offer,
     *  does not convert, or another program did not answer in time. */
    std::optional<std::string> read(uint32_t format);

    // What the display asks of the owner of the selection.
    std::vector<std::string> getSelectionTargets() override;
    bool convertSelection(const std::string& target, std::string* bytes) override;
    void selectionLost() override;

private:
    class HandlingScope;

    QFPlatformDisplay& _display;
    QFPlatformClipboardContents _contents;
    bool _owned = false;
};
