/*
 * Runs the application's alert, open and save panels and its modal loops. Alerts and open panels
 * go to an installed hook when there is one. Otherwise a platform request is built: alert layouts
 * are sized from the text and the button titles, and file-type lists become NUL-separated filter
 * strings, which are parsed back into filter entries. Each panel call sits inside a PanelScope so
 * that the application's begin and end panel and alert calls stay paired. runModalForWindow pumps
 * the run loop in short turns until stopModal clears the innermost session's mark;
 * passesModalFilter keeps input from windows behind the modal one.
 */
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFApplicationPanels.h"

#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeEvent.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared by every panel call: setAlertPanelHook and setOpenPanelHook set them, and the context is
// handed back on each hook call.
QFAlertPanelHook gAlertPanelHook = nullptr;
void* gAlertPanelContext = nullptr;
QFOpenPanelHook gOpenPanelHook = nullptr;
void* gOpenPanelContext = nullptr;

// How long one turn of a modal loop waits at most before it looks at its mark again.
constexpr double kModalTurnSeconds = 0.05;

// Copies the string's UTF-8 bytes, reading them only between lockBytes and unlockBytes. A null,
// unconvertible or empty string gives an empty std::string.
std::string utf8Of(QFString* string)
{
    if (!string)
        return {};
    QFData* data = string->getDataWithEncoding(QFStringEncodingUTF8);
    if (!data || data->getLength() == 0)
        return {};
    data->lockBytes();
    std::string text(static_cast<const char*>(data->bytes()), size_t(data->getLength()));
    data->unlockBytes();
    return text;
}

QFString* stringOfUTF8(const std::string& text)
{
    // The reverse of utf8Of; the byte count is narrowed to int32_t.
    return QFString::createWithBytesLengthAndEncoding(text.data(), int32_t(text.size()), QFStringEncodingUTF8);
}

bool hasText(QFString* string)
{
    return string && string->getLength() > 0;
}

// The main thread's window when it shows, else none (the desktop).
uint32_t panelOwner()
{
    auto* window = static_cast<QFPlatformNativeWindow*>(QFGetMainWindowHandle());
    // The native window id, given only while that window is visible and not dead.
    return window && window->isVisible() && !window->isDead() ? window->getId() : 0;
}

// Raised while a panel runs, lowered on every way out.
class PanelScope {
public:
    // Begins the panel and then the alert; the destructor ends them in the same order. Because the
    // scope lives on the stack, a return from a hook or an exception still ends both.
    PanelScope(QFApplication* application, bool alert)
        : _application(application)
        , _alert(alert)
    {
        _application->beginPanel();
        if (_alert)
            _application->beginAlert();
    }
    ~PanelScope()
    {
        _application->endPanel();
        if (_alert)
            _application->endAlert();
    }
    PanelScope(const PanelScope&) = delete;
    PanelScope& operator=(const PanelScope&) = delete;

private:
    QFApplication* _application;
    bool _alert;
};

QFPlatformPanelResult runPanel(QFPlatformPanelRequest& request)
{
    // A non-zero owner is replaced by findTopLevel's answer on the main window's display before
    // the request runs.
    request.owner = panelOwner();
    if (request.owner != 0) {
        auto* window = static_cast<QFPlatformNativeWindow*>(QFGetMainWindowHandle());
        request.owner = window->getDisplay().findTopLevel(request.owner);
    }
    return QFPlatformRunPanel(request);
}

} // namespace

// ---- Layout and filters ----

QFPlatformAlertLayout QFMakeAlertLayout(QFString* title, QFString* text, const std::vector<QFString*>& buttons, QFFont* font)
{
    QFPlatformAlertLayout layout;
    layout.title = utf8Of(title);
    layout.text = utf8Of(text);
    layout.font = font ? font->getPlatformFont() : nullptr;
    // Line estimate: one line per kQFAlertCharactersPerLine characters, plus one per newline. A
    // text of twice that length holding one newline counts 3 lines.
    int32_t lines = 0;
    if (text) {
        lines = text->getLength() / kQFAlertCharactersPerLine;
        for (int32_t i = 0; i < text->getLength(); i++) {
            if (text->getCharacterAtIndex(i) == u'\n')
                lines++;
        }
    }
    // Line height is the font's absolute point size, rounded. Without a font it is 0, so the alert
    // never grows.
    const int32_t lineHeight = font ? int32_t(std::lround(std::fabs(font->getPointSize()))) : 0;
    // The first line fits the base height, and each further line adds one line height to the
    // panel, the text frame and the buttons' y. For example, 3 lines at 13 points grow everything
    // by 26.
    const int32_t growth = lines >= 1 ? lineHeight * (lines - 1) : 0;
    layout.width = kQFAlertWidth;
    layout.height = kQFAlertHeight + growth;
    layout.iconFrame = { 16, 14, 32, 32 };
    layout.textFrame = { 60, 14, 305, growth + 30 };
    int32_t total = 0;
    for (QFString* button : buttons) {
        const float measured = font && button ? font->getSizeOfString(button).width : 0.0f;
        // Each button is its measured title plus 20, but never narrower than
        // kQFAlertMinimumButtonWidth.
        const int32_t width = std::max(int32_t(std::ceil(measured)) + 20, kQFAlertMinimumButtonWidth);
        layout.buttons.push_back({ utf8Of(button), { 0, growth + 60, width, kQFAlertButtonHeight } });
        total += width;
    }
    // Buttons sit 4 apart, and the row is centred. With a layout width of 400 and buttons 80 and
    // 90 wide, gaps is 4 and x starts at (400-170-4)/2 = 113; the second button goes at 113+80+4 =
    // 197.
    const int32_t gaps = buttons.empty() ? 0 : 4 * int32_t(buttons.size() - 1);
    int32_t x = (layout.width - total - gaps) / 2;
    for (QFPlatformAlertButton& button : layout.buttons) {
        button.frame.x = x;
        x += button.frame.width + 4;
    }
    return layout;
}

// Builds title-NUL-pattern-NUL pairs, with title and pattern the same text, and ends with one
// extra NUL. With no extensions it gives "*.*" and three NULs: an empty pattern, then the end
// mark. With `combined` and two or more extensions, a first pair joins all patterns, e.g.
// ["txt","md"] gives "*.txt;*.md", then "*.txt" and "*.md".
std::string QFMakeFileDialogFilter(QFList* extensions, bool combined)
{
    std::string filter;
    const int32_t count = extensions ? extensions->getCount() : 0;
    if (count == 0) {
        filter.append("*.*");
        filter.push_back('\0');
        filter.push_back('\0');
        filter.push_back('\0');
        return filter;
    }
    auto pattern = [&](int32_t i) {
        // An entry that is not a string gives the pattern "*.".
        auto* extension = dynamic_cast<QFString*>(extensions->getObjectAtIndex(i));
        return "*." + utf8Of(extension);
    };
    auto pair = [&](const std::string& text) {
        filter.append(text);
        filter.push_back('\0');
        filter.append(text);
        filter.push_back('\0');
    };
    if (combined && count >= 2) {
        std::string joined;
        for (int32_t i = 0; i < count; i++)
            joined += (i ? ";" : "") + pattern(i);
        pair(joined);
    }
    for (int32_t i = 0; i < count; i++)
        pair(pattern(i));
    filter.push_back('\0');
    return filter;
}

std::vector<QFPlatformPanelFilter> QFPanelFiltersFromFilter(const std::string& filter)
{
    std::vector<QFPlatformPanelFilter> filters;
    size_t at = 0;
    // Parses pairs until an empty title, which is the end mark, or until a pair is cut short with
    // no closing NUL.
    while (at < filter.size() && filter[at] != '\0') {
        const size_t titleEnd = filter.find('\0', at);
        if (titleEnd == std::string::npos)
            break;
        const size_t patternEnd = filter.find('\0', titleEnd + 1);
        if (patternEnd == std::string::npos)
            break;
        QFPlatformPanelFilter entry { filter.substr(at, titleEnd - at), filter.substr(titleEnd + 1, patternEnd - titleEnd - 1) };
        // "*.*" with no pattern offers every file: the panel's own default.
        if (!entry.patterns.empty())
            filters.push_back(std::move(entry));
        at = patternEnd + 1;
    }
    return filters;
}

// Collects each file type's default extension once, comparing case-insensitively and keeping the
// first spelling. Entries that are not file types, and empty extensions, are skipped.
QFList* QFDefaultExtensionsOfFileTypes(QFList* fileTypes)
{
    QFList* extensions = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; fileTypes && i < fileTypes->getCount(); i++) {
        auto* type = dynamic_cast<QFFileType*>(fileTypes->getObjectAtIndex(i));
        QFString* extension = type ? type->getDefaultExtension() : nullptr;
        if (!hasText(extension))
            continue;
        bool listed = false;
        for (int32_t j = 0; j < extensions->getCount() && !listed; j++)
            listed = extension->isCaseInsensitiveEqualTo(extensions->getObjectAtIndex(j));
        if (!listed)
            extensions->addObject(extension);
    }
    return extensions;
}

// Keeps the chosen path when its extension maps to one of the listed types or matches a default
// extension case-insensitively; otherwise it appends the first default. With defaults ["txt"],
// "/a/notes" becomes "/a/notes.txt" and "/a/notes.TXT" stays. No path, no types or no defaults
// keep the choice as it is.
QFFilePath* QFSavePanelPathWithExtension(QFFilePath* chosen, QFList* fileTypes)
{
    if (!chosen || !chosen->getPosixPath() || !fileTypes || fileTypes->getCount() == 0)
        return chosen;
    QFString* extension = chosen->getFileExtension();
    QFFileType* registered = hasText(extension) ? QFFileType::getFileTypeForExtension(extension) : nullptr;
    if (registered && fileTypes->containsObjectIdenticalTo(registered))
        return chosen;
    QFList* defaults = QFDefaultExtensionsOfFileTypes(fileTypes);
    for (int32_t i = 0; hasText(extension) && i < defaults->getCount(); i++) {
        if (extension->isCaseInsensitiveEqualTo(defaults->getObjectAtIndex(i)))
            return chosen;
    }
    if (defaults->getCount() == 0)
        return chosen;
    QFString* path = chosen->getPosixPath()->getStringByAppendingPathExtension(static_cast<QFString*>(defaults->getObjectAtIndex(0)));
    return QFFilePath::createWithPosixPath(path);
}

// ---- The application's panels ----

void QFApplication::setAlertPanelHook(QFAlertPanelHook hook, void* context)
{
    gAlertPanelHook = hook;
    // Clearing the hook clears its context too.
    gAlertPanelContext = hook ? context : nullptr;
}

void QFApplication::setOpenPanelHook(QFOpenPanelHook hook, void* context)
{
    gOpenPanelHook = hook;
    gOpenPanelContext = hook ? context : nullptr;
}

int32_t QFApplication::runAlertPanel(QFString* title, QFString* text, QFString* firstButton, QFString* secondButton, QFString* thirdButton)
{
    QFAssertOr(text != 0, return -1);
    // Empty button titles count as absent, and a missing first title becomes "OK". A null text
    // answers -1 before any panel begins.
    QFString* first = hasText(firstButton) ? firstButton : QFSTR("OK");
    QFString* second = hasText(secondButton) ? secondButton : nullptr;
    QFString* third = hasText(thirdButton) ? thirdButton : nullptr;
    PanelScope running(this, true);
    // With a hook installed, the hook's answer is returned as it is and no platform alert is
    // shown.
    if (gAlertPanelHook)
        return gAlertPanelHook(title, text, first, second, third, gAlertPanelContext);
    // Everything the alert shows is its own: an alert opened while this one waits (from a
    // timer, a notification) changes none of it.
    std::vector<QFString*> buttons { first };
    if (second)
        buttons.push_back(second);
    if (third)
        buttons.push_back(third);
    // Held for the layout and the platform call, then released.
    QFFont* font = QFRetain(QFFont::getSystemFont());
    // A null title falls back to the application's title.
    const QFPlatformAlertLayout layout = QFMakeAlertLayout(title ? title : getApplicationTitle(), text, buttons, font);
    QFPlatformDisplay* display = QFPlatformDisplay::acquire();
    const uint32_t owner = panelOwner();
    // The owner is turned into its top-level window only when there is both a shown main window
    // and a display.
    const int32_t pressed = QFPlatformRunAlert(display, owner && display ? display->findTopLevel(owner) : 0, layout);
    if (display)
        display->release();
    QFRelease(font);
    // A negative answer is logged and still returned to the caller.
    if (pressed < 0)
        QFLog("Create Alertpanel Failed");
    return pressed;
}

QFList* QFApplication::runOpenPanel(QFFilePath* startPath, QFList* fileTypes, bool chooseFolder, bool allowSeveral)
{
    PanelScope running(this, false);
    QFList* chosen = QFAutorelease(QFNew<QFList>());
    if (gOpenPanelHook) {
        QFList* answer = gOpenPanelHook(startPath, fileTypes, chooseFolder, allowSeveral, gOpenPanelContext);
        // Hook answers keep only file paths whose POSIX path begins with '/'; a null answer gives
        // an empty list.
        for (int32_t i = 0; answer && i < answer->getCount(); i++) {
            auto* path = dynamic_cast<QFFilePath*>(answer->getObjectAtIndex(i));
            QFString* text = path ? path->getPosixPath() : nullptr;
            if (text && text->getLength() > 0 && text->getCharacterAtIndex(0) == u'/')
                chosen->addObject(path);
        }
        return chosen;
    }
    QFList* types = QFFileType::getFileTypesForTypesOrExtensions(fileTypes);
    QFPlatformPanelRequest request;
    request.kind = chooseFolder ? QFPlatformPanelKind::folder : QFPlatformPanelKind::open;
    if (startPath && startPath->getPosixPath()) {
        request.startPath = utf8Of(startPath->getPosixPath());
        // When choosing a folder, the start path gets the slash even if no folder exists there.
        if (!request.startPath.empty() && request.startPath.back() != '/' && (chooseFolder || startPath->isDirectory()))
            request.startPath += '/';
    }
    if (chooseFolder) {
        request.title = utf8Of(QFLocalizedString("Please select a folder ...", "Application"));
    } else {
        // Open panels get one filter combining all extensions first, then one per extension;
        // folder panels get a title and no filters.
        request.filters = QFPanelFiltersFromFilter(QFMakeFileDialogFilter(types ? QFFileType::getExtensionsForFileTypes(types) : nullptr, true));
        request.multiple = allowSeveral;
    }
    const QFPlatformPanelResult result = runPanel(request);
    // A cancelled panel answers an empty list, never null.
    if (result.cancelled)
        return chosen;
    for (const std::string& path : result.paths) {
        if (QFFilePath* file = QFFilePath::createWithPosixPath(stringOfUTF8(path)))
            chosen->addObject(file);
    }
    return chosen;
}

QFFilePath* QFApplication::runSavePanel(QFFilePath* proposedPath, QFList* fileTypes)
{
    // Unknown types give an empty list, which leads to no filters and to no extension being
    // appended.
    QFList* types = QFFileType::getFileTypesForTypesOrExtensions(fileTypes);
    if (!types)
        types = QFAutorelease(QFNew<QFList>());
    PanelScope running(this, false);
    QFPlatformPanelRequest request;
    request.kind = QFPlatformPanelKind::save;
    if (proposedPath && proposedPath->getPosixPath()) {
        request.startPath = utf8Of(proposedPath->getPosixPath());
        // An existing folder is where the panel starts, with no name proposed.
        if (proposedPath->isDirectory() && !request.startPath.empty() && request.startPath.back() != '/')
            request.startPath += '/';
    }
    request.filters = QFPanelFiltersFromFilter(QFMakeFileDialogFilter(QFDefaultExtensionsOfFileTypes(types), false));
    const QFPlatformPanelResult result = runPanel(request);
    // Only the first chosen path is used.
    if (result.cancelled || result.paths.empty())
        return nullptr;
    QFFilePath* chosen = QFFilePath::createWithPosixPath(stringOfUTF8(result.paths.front()));
    chosen = QFSavePanelPathWithExtension(chosen, types);
    // The windows the panel covered repaint at once.
    displayAllWindowsIfNeeded();
    return chosen;
}

// ---- The modal loop ----

int32_t QFApplication::runModalForWindow(QFWindow* window)
{
    QFAssertOr(window != 0, return 0);
    // A window that is not open is only logged; the loop runs anyway.
    if (!QFWindow::getOpenWindows()->containsObjectIdenticalTo(window))
        QFLog("QFApplication::runModalForWindow(): Window is not visible.");
    // The window's mark: set while its loop runs; stopModal clears the innermost one's. The
    // session ends on every way out, the innermost first.
    bool running = true;
    // Pushing the window and its mark together keeps _modalWindows and _modalMarks in step, so the
    // last mark always belongs to the innermost window.
    struct Session {
        Session(QFApplication* application, QFWindow* window, bool* mark)
            : _application(application)
        {
            _application->_modalWindows->addObject(window);
            _application->_modalMarks.push_back(mark);
        }
        ~Session()
        {
            _application->_modalMarks.pop_back();
            _application->_modalWindows->removeLastObject();
        }
        QFApplication* _application;
    } session(this, window, &running);
    {
        QFAutoreleasePoolScope pool;
        // Each turn pumps the run loop for at most kModalTurnSeconds. The loop ends when stopModal
        // clears this mark or when terminate sets _terminating.
        while (running && !_terminating)
            QFApplicationRunOnce(kModalTurnSeconds);
    }
    // The code last stored by stopModal.
    return _modalStopCode;
}

void QFApplication::stopModal(int32_t code)
{
    QFAssertOr(_modalWindows != 0, return);
    _modalStopCode = code;
    // The code is stored even when no modal loop runs. Clearing only the last mark ends just the
    // innermost loop; outer loops keep turning.
    if (_modalMarks.empty()) {
        QFLog("QFApplication::stopModal(): Cannot stop because there is no modal window.");
        return;
    }
    *_modalMarks.back() = false;
    // Wakes the loop's wait at once.
    QFPlatformRunLoop::current().post({});
}

void QFApplication::abortModal()
{
    // Ends the innermost modal loop with code 0.
    stopModal(0);
}

// Everything passes when there is no modal window or the event belongs to it. Mouse events pass
// only inside the modal window's frame, edges included, and a mouse down outside it rings the
// bell. Key downs ring the bell but still pass, and every other kind passes.
bool QFApplication::passesModalFilter(QFWindow* owner, QFPlatformDisplay& display, const QFPlatformNativeEvent& event)
{
    QFWindow* modal = getModalWindow();
    if (!modal || owner == modal)
        return true;
    switch (event.kind) {
    case QFPlatformNativeEventKind::mouseDown:
    case QFPlatformNativeEventKind::mouseUp:
    case QFPlatformNativeEventKind::mouseMoved: {
        const QFRect frame = modal->getFrame();
        const float x = float(event.rootX);
        const float y = float(event.rootY);
        if (x >= frame.x && x <= frame.x + frame.width && y >= frame.y && y <= frame.y + frame.height)
            return true;
        if (event.kind == QFPlatformNativeEventKind::mouseDown)
            display.bell();
        return false;
    }
    case QFPlatformNativeEventKind::keyDown:
        display.bell();
        return true;
    default:
        return true;
    }
}
