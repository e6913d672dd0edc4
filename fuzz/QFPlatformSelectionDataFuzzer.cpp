// What other programs hand us through the window system: selection contents (text in its
// forms, uri-lists), XDND messages and the drops they lead to, and the answers of the panel
// programs. The first byte chooses the reader; the rest is the other program's data. Besides
// running clean, each reader's answer must keep its promises: paths absolute and without zero
// bytes, text valid, a file list that reads back the same, and a drop target that hears a drag
// in the protocol's order.
#include "QFFuzzSupport.h"

#include "Platform/Clipboard/QFPlatformClipboardFormats.h"
#include "Platform/Clipboard/QFPlatformSelectionData.h"
#include "Platform/Dialogs/QFPlatformPanel.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/DragDrop/QFPlatformDropTarget.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void requirePath(const std::string& path)
{
    require(!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos && path.size() <= kQFPlatformPathMaximumBytes);
}

void uriList(std::string_view data)
{
    const std::vector<std::string> paths = QFPlatformPathsFromURIList(data, "studio");
    require(paths.size() <= kQFPlatformFileListMaximumCount);
    for (const std::string& path : paths) {
        requirePath(path);
        require(QFPlatformValidUTF8(path) == path);
    }
    // What we offer others reads back as the same files.
    require(QFPlatformPathsFromURIList(QFPlatformURIListFromPaths(paths), "") == paths);
    require(QFPlatformPathsFromFileList(QFPlatformFileListFromPaths(paths)) == paths);
}

void text(std::string_view data)
{
    for (const char* target : { "UTF8_STRING", "STRING", "text/plain;charset=utf-8" }) {
        const std::optional<std::string> utf16 = QFPlatformSelectionImport(target, data, kQFPlatformFormatUnicodeText);
        const std::optional<std::string> utf8 = QFPlatformSelectionImport(target, data, kQFPlatformFormatText);
        require(utf16 && utf8);
        require(utf16->size() % 2 == 0 && utf16->size() >= 2 && utf16->compare(utf16->size() - 2, 2, std::string(2, '\0')) == 0);
        require(!utf8->empty() && utf8->back() == '\0');
        const std::string plain = utf8->substr(0, utf8->size() - 1);
        require(plain.find('\0') == std::string::npos && QFPlatformValidUTF8(plain) == plain);
        require(QFPlatformUTF8FromUTF16(*utf16) == plain);
    }
    require(QFPlatformUTF16FromUTF8(QFPlatformUTF8FromUTF16(data)) == QFPlatformUTF16FromUTF8(QFPlatformValidUTF8(QFPlatformUTF8FromUTF16(data))));
}

void panelAnswer(std::string_view data)
{
    using Kind = QFPlatformPanelKind;
    for (Kind kind : { Kind::open, Kind::save, Kind::folder, Kind::color }) {
        const QFPlatformPanelResult result = QFPlatformPanelAnswer(kind, std::string(data), 0);
        for (const std::string& path : result.paths)
            require(!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos);
        if (kind == Kind::color)
            require(result.paths.empty() && (!result.cancelled || result.color == 0));
        else
            require(result.cancelled == result.paths.empty());
        require(result.color <= 0xFFFFFF);
        if (kind != Kind::open)
            require(result.paths.size() <= 1);
    }
}

void targetNames(std::string_view data)
{
    // Other programs' target names, one a line: none may be taken as text or files but those.
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string_view::npos)
            end = data.size();
        const std::string target(data.substr(start, end - start));
        start = end + 1;
        for (uint32_t format : QFPlatformClipboardFormatsForTarget(target)) {
            const std::vector<std::string> targets = QFPlatformClipboardTargetsForFormat(format);
            require(!targets.empty());
            if (format == kQFPlatformFormatText || format == kQFPlatformFormatUnicodeText || format == kQFPlatformFormatFileList)
                require(target == "UTF8_STRING" || target == "STRING" || target == "text/plain;charset=utf-8" || target == "text/uri-list");
        }
    }
}

// Checks the order of what a drop target hears.
class OrderedDropTarget : public QFPlatformDropTarget {
public:
    uint32_t dragEntered(const QFPlatformDragInfo&) override
    {
        require(!_inside);
        _inside = true;
        return kQFPlatformDropEffectCopy;
    }
    uint32_t dragUpdated(const QFPlatformDragInfo&) override
    {
        require(_inside);
        return kQFPlatformDropEffectCopy;
    }
    void dragExited() override
    {
        require(_inside);
        _inside = false;
    }
    bool dragDropped(const QFPlatformDragInfo& info) override
    {
        require(_inside && info.data);
        _inside = false;
        if (std::optional<std::string> files = info.data->read(kQFPlatformFormatFileList)) {
            for (const std::string& path : QFPlatformPathsFromFileList(*files))
                requirePath(path);
        }
        return true;
    }

private:
    bool _inside = false;
};

class XdndWindow : public QFPlatformNativeWindowDelegate {
    bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent&) override { return true; }
};

void xdnd(std::string_view data)
{
    static const char* const kTypes[] = { "XdndEnter", "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus", "XdndFinished" };
    QFPlatformFakeDisplay display(nullptr);
    display.addForeignWindow(0x1e00001, 0, { 100, 100, 680, 500 });
    // The atoms the messages may name, numbered from 0x100 in this order.
    for (const char* name : { "text/uri-list", "XdndActionCopy", "XdndActionMove", "XdndActionLink", "XdndTypeList", "UTF8_STRING" })
        display.internAtom(name);
    display.setAtomList(0x2a00007, "XdndTypeList", { "UTF8_STRING", "text/uri-list" });
    // The dropped list is the data after the first zero byte.
    const size_t split = data.find('\0');
    if (split != std::string_view::npos) {
        display.setForeignSelection("XdndSelection", { { "text/uri-list", std::string(data.substr(split + 1)) } });
        data = data.substr(0, split);
    }
    XdndWindow delegate;
    OrderedDropTarget target;
    std::unique_ptr<QFPlatformNativeWindow> window = QFPlatformNativeWindow::createChild(display, 0x1e00001, { 40, 40, 600, 420 }, &delegate);
    require(window != nullptr);
    window->setDropTarget(&target);
    // Each message: a byte for its type, then five 32-bit words.
    while (data.size() >= 21) {
        uint32_t words[5];
        std::memcpy(words, data.data() + 1, sizeof words);
        display.injectClientMessage(window->getId(), kTypes[static_cast<unsigned char>(data[0]) % 6], words);
        data.remove_prefix(21);
    }
    window->setDropTarget(nullptr);
    window.reset();
    QFPlatformRunLoop::current().pump(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size == 0)
            return;
        const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
        switch (data[0] % 5) {
        case 0:
            uriList(rest);
            break;
        case 1:
            text(rest);
            break;
        case 2:
            xdnd(rest);
            break;
        case 3:
            panelAnswer(rest);
            break;
        default:
            targetNames(rest);
            break;
        }
    });
}
