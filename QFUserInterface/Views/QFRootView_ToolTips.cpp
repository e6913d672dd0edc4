/*
 * Shows one tool tip for the whole process in a pop-up native window. showToolTip turns the tip's
 * kind into a screen point, wraps the text in the system font, and sizes and opens the pop-up. It
 * then records the owning root view (retained), the rectangle and the pop-up in file-level
 * globals, which hideToolTip deletes and releases. A repeated call for the same owner and
 * rectangle only swaps the text and resizes the pop-up in place. The tracking hooks at the end map
 * a screen point to the view under it and forward to that view's own tip text, rectangle and
 * location kind.
 */
#include "QFUserInterface/Views/QFRootView.h"

#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Tips wrap at this width, as the tool-tip control was told.
constexpr float kToolTipMaximumWidth = 100.0f;
// Inside the border, around the text.
constexpr float kToolTipMargin = 3.0f;
// Kind 3 places the tip this far below its rectangle; others under the pointer by 20.
constexpr float kToolTipGapBelow = 4.0f;
constexpr float kToolTipPointerOffset = 20.0f;
// The pointer rests this long on a view before its tip shows.
constexpr uint32_t kToolTipInitialDelayMs = 500;

/** Greedy word wrap: words go on a line while it stays within the width; a longer word stands
 *  alone. Line feeds break lines. */
std::vector<QFString*> wrapToolTipText(QFString* text, QFFont* font, float width)
{
    std::vector<QFString*> lines;
    const int32_t length = text ? text->getLength() : 0;
    const char16_t* characters = text ? text->getCharacters() : nullptr;
    std::u16string line, word;
    auto measure = [&](const std::u16string& s) {
        // Without a font every width measures 0, so all words join one line and only line feeds
        // break it.
        return font ? font->getSizeOfString(QFString::createWithCharactersAndLength(s.data(), int32_t(s.size()))).width : 0.0f;
    };
    auto endLine = [&] {
        lines.push_back(QFString::createWithCharactersAndLength(line.data(), int32_t(line.size())));
        line.clear();
    };
    auto placeWord = [&] {
        if (word.empty())
            return;
        // Example at width 100: if "open file" measures 70 and "open file now" 110, "now" starts a
        // new line. A single word wider than 100 still stands on a line of its own, unbroken.
        std::u16string joined = line.empty() ? word : line + u' ' + word;
        if (!line.empty() && measure(joined) > width) {
            endLine();
            joined = word;
        }
        line = joined;
        word.clear();
    };
    // A run of spaces or tabs adds no empty words, since placeWord ignores an empty word.
    for (int32_t i = 0; i < length; i++) {
        const char16_t c = characters[i];
        if (c == u' ' || c == u'\t')
            placeWord();
        else if (c == u'\n' || c == u'\r') {
            placeWord();
            endLine();
            // A CR LF pair breaks the line once, not twice.
            if (c == u'\r' && i + 1 < length && characters[i + 1] == u'\n')
                i++;
        } else
            word += c;
    }
    placeWord();
    // Empty text still yields one empty line, so the pop-up has a height. A trailing line feed
    // adds no extra line.
    if (!line.empty() || lines.empty())
        endLine();
    return lines;
}

// The tip on the screen: a pop-up window that draws its lines again when it is exposed.
class ToolTipPopUp : public QFPlatformNativeWindowDelegate {
public:
    ~ToolTipPopUp() override
    {
        // The window is destroyed before the strings it draws are released.
        window.reset();
        for (QFString* line : lines)
            QFRelease(line);
        QFRelease(text);
    }

    bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent& event) override
    {
        if (event.kind == QFPlatformNativeEventKind::expose)
            draw();
        return true;
    }

    void setText(QFString* newText)
    {
        // A null text is taken as empty.
        QFAssign(text, newText ? newText : QFSTR(""));
        for (QFString* line : lines)
            QFRelease(line);
        // The font is fetched anew on each call. With no font, lines wrap as one and measure 0
        // wide and 12 high.
        font = QFFont::getSystemFont();
        lines.clear();
        width = 0;
        lineHeight = font ? font->getSizeOfString(QFSTR("X")).height : 12.0f;
        for (QFString* line : wrapToolTipText(text, font, kToolTipMaximumWidth)) {
            lines.push_back(QFRetain(line));
            width = std::max(width, font ? font->getSizeOfString(line).width : 0.0f);
        }
    }

    QFPlatformIntRect frameAt(QFPoint point) const
    {
        return { int32_t(std::floor(point.x)), int32_t(std::floor(point.y)), int32_t(std::ceil(width + 2 * kToolTipMargin + 2)),
            int32_t(std::ceil(lineHeight * float(lines.size()) + 2 * kToolTipMargin + 2)) };
    }

    void draw()
    {
        // Expose events that come once the window is gone are ignored.
        if (!window || window->isDead())
            return;
        // Each draw makes a fresh context bound to the pop-up's window.
        auto target = std::make_unique<QFGraphicsTarget>();
        target->window = window.get();
        QFGraphicsContext* gc = QFGraphicsContext::createWithTarget(std::move(target));
        const QFPlatformIntRect bounds = window->getBounds();
        gc->lockFocus();
        gc->setColor(QFColor::createWithRedGreenBlue(1.0f, 1.0f, 225.0f / 255.0f));
        gc->fillRect(0, 0, float(bounds.width), float(bounds.height));
        gc->setColor(QFColor::getBlack());
        gc->strokeRect(0, 0, float(bounds.width), float(bounds.height));
        if (font) {
            gc->setFont(font);
            // The first baseline sits one ascender below the border and margin, and each following
            // line is one lineHeight lower.
            float y = 1 + kToolTipMargin + font->getAscender();
            for (QFString* line : lines) {
                gc->drawStringAtPoint(line, 1 + kToolTipMargin, y);
                y += lineHeight;
            }
        }
        gc->unlockFocus();
    }

    std::unique_ptr<QFPlatformNativeWindow> window;
    QFString* text = nullptr;
    std::vector<QFString*> lines;
    QFFont* font = nullptr;
    float width = 0;
    float lineHeight = 0;
};

// The one tip of the process: its root view (retained) and the rectangle it was shown for.
QFRootView* gToolTipOwner = nullptr;
QFRect gToolTipRect { 0, 0, 0, 0 };
// Owned through this pointer: showToolTip creates it and hideToolTip deletes it.
ToolTipPopUp* gToolTip = nullptr;

} // namespace

void QFRootView::showToolTip(QFString* text, int32_t kind, float x, float y, float width, float height)
{
    const QFRect rect { x, y, width, height };
    if (gToolTipOwner) {
        // For the same owner and rectangle, the pop-up keeps its top-left and is resized around
        // the new text, with no hiding and showing.
        if (gToolTipOwner == this && QFEqualRects(rect, gToolTipRect) && gToolTip) {
            gToolTip->setText(text);
            if (gToolTip->window && !gToolTip->window->isDead()) {
                const QFPlatformIntRect frame = gToolTip->window->getFrame();
                gToolTip->window->setFrame(gToolTip->frameAt({ float(frame.x), float(frame.y) }));
                gToolTip->draw();
            }
            return;
        }
        // Any other tip, of this root view or another, is hidden first.
        hideCurrentToolTip();
    }
    if (!_nativeWindow || _nativeWindow->isDead())
        return;
    int32_t originX = 0, originY = 0;
    // Without the window's screen origin the tip cannot be placed, so nothing shows.
    if (!_nativeWindow->getScreenOrigin(&originX, &originY))
        return;
    QFPoint point;
    switch (kind) {
    case 1:
        point = { x + width * 0.5f, y + height * 0.5f };
        break;
    case 2:
        point = { x, y };
        break;
    case 3:
        point = { x, y + height + kToolTipGapBelow };
        break;
    default:
        point = { -1, -1 };
        break;
    }
    // Kinds 1 to 3 give root-view points that are shifted by the window's screen origin. Example:
    // kind 3 for {10,20,50,16} with the window at {300,200} opens at {310,240}.
    if (kind >= 1 && kind <= 3)
        point = { point.x + float(originX), point.y + float(originY) };
    else {
        // The pointer's place on the screen, as the event being handled tells it.
        QFEvent* event = QFEvent::getCurrentEvent();
        // Without a current event, the rectangle's origin on the screen is used as the pointer
        // place, 20 pixels lower.
        const QFPoint pointer = event ? event->getMouseLocation() : QFPoint { x + float(originX), y + float(originY) };
        point = { pointer.x, pointer.y + kToolTipPointerOffset };
    }
    auto tip = std::make_unique<ToolTipPopUp>();
    tip->setText(text);
    tip->window = QFPlatformNativeWindow::createPopUp(_nativeWindow->getDisplay(), tip->frameAt(point), tip.get());
    // If the pop-up cannot be made, nothing is recorded and no tip shows.
    if (!tip->window)
        return;
    tip->draw();
    tip->window->show();
    // The globals are set only once the pop-up shows. The owner is retained for as long as its tip
    // stays up.
    gToolTipOwner = QFRetain(this);
    gToolTipRect = rect;
    // Ownership of the pop-up passes to gToolTip.
    gToolTip = tip.release();
}

void QFRootView::hideToolTip()
{
    if (!gToolTipOwner)
        return;
    // Removes the process's tip whichever root view it is called on; the only check is that a tip
    // exists.
    delete gToolTip;
    gToolTip = nullptr;
    // The owner is released only after the globals are cleared, so a release that destroys the
    // root view finds no tip left to hide.
    QFRootView* owner = gToolTipOwner;
    gToolTipOwner = nullptr;
    gToolTipRect = { 0, 0, 0, 0 };
    QFRelease(owner);
}

void QFRootView::hideCurrentToolTip()
{
    if (gToolTipOwner)
        gToolTipOwner->hideToolTip();
}

QFRootView* QFRootView::getToolTipOwner()
{
    return gToolTipOwner;
}

QFString* QFRootView::getToolTipText()
{
    return gToolTip ? gToolTip->text : nullptr;
}

QFPlatformNativeWindow* QFRootView::getToolTipWindow()
{
    return gToolTip ? gToolTip->window.get() : nullptr;
}

uint32_t QFRootView::getToolTipInitialDelay()
{
    return _nativeWindow ? kToolTipInitialDelayMs : 0;
}

QFObject* QFRootView::getToolTipViewAtScreenPoint(QFPoint point)
{
    if (!_nativeWindow)
        return nullptr;
    // Points outside the root view's bounds give null before any hit test.
    const QFPoint p = convertPointFromScreen(point);
    if (!QFPointInRect(p, getBounds()))
        return nullptr;
    return hitTest(p.x, p.y);
}

QFString* QFRootView::getToolTipTextOfView(QFObject* object, QFPoint point)
{
    // Only views inside this tree answer; other objects give null.
    auto* view = dynamic_cast<QFView*>(object);
    if (!view || !isAncestorOf(view))
        return nullptr;
    const QFPoint p = view->convertPointFromScreen(point);
    return view->getToolTipAtPoint(p.x, p.y);
}

void QFRootView::showToolTipOfView(QFObject* object, QFPoint point)
{
    auto* view = dynamic_cast<QFView*>(object);
    if (!view || !isAncestorOf(view))
        return;
    const QFPoint p = view->convertPointFromScreen(point);
    QFString* text = view->getToolTipAtPoint(p.x, p.y);
    if (!text)
        return;
    const QFRect r = view->getToolTipRectAtPoint(p.x, p.y);
    // Shown through the view itself, with the tip rectangle at the point and the view's own
    // location kind.
    view->showToolTip(text, view->getToolTipLocation(), r.x, r.y, r.width, r.height);
}
