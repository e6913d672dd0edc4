/*
 * Draws an alert from a layout computed elsewhere and runs it modally. QFPlatformRunAlert consults
 * the dialog script first, then checks the layout. An AlertWindow then opens a top-level window
 * centred in a work area and pumps the run loop in short turns until a button is chosen, the
 * window is destroyed or the display is lost. Events reach AlertWindow::handle as the window's
 * delegate; pressing and dragging track the button under the pointer, and every change repaints
 * the whole surface through QFPlatformDrawAlert and invalidates the window.
 */
#include "Platform/Dialogs/QFPlatformAlert.h"

#include "Platform/Dialogs/QFPlatformDialogScript.h"
#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformPath.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <algorithm>

namespace {

// The classic palette.
constexpr uint32_t kFace = 0xFFD4D0C8;
constexpr uint32_t kHighlight = 0xFFFFFFFF;
constexpr uint32_t kShadow = 0xFF808080;
constexpr uint32_t kDarkShadow = 0xFF404040;
constexpr uint32_t kText = 0xFF000000;
constexpr uint32_t kWarning = 0xFFFFD800;

// Each pump waits at most this long, so the exit conditions are rechecked every 50 ms.
constexpr double kTurnSeconds = 0.05;

// The text broken into lines that fit the width: at line feeds, and between words (a word
// wider than the line stands alone).
std::vector<std::string> wrapText(QFPlatformFont& font, const std::string& text, double width)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The test is "<=", so text ending in a line feed yields a final empty line and empty text
    // yields one empty line: "a\n" gives "a" and "".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string paragraph = text.substr(start, end - start);
        // Drops the carriage return of a CRLF line end so it is neither measured nor drawn.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        std::string line;
        size_t word = 0;
        while (word < paragraph.size()) {
            // Splits on single spaces, so runs of spaces give empty pieces that keep the extra
            // spaces: "a  b" is joined back as "a  b".
            size_t next = paragraph.find(' ', word);
            if (next == std::string::npos)
                next = paragraph.size();
            const std::string piece = paragraph.substr(word, next - word);
            const std::string candidate = line.empty() ? piece : line + " " + piece;
            // A break only happens when the line already has something, which is why a word wider
            // than the line stays on its own.
            if (!line.empty() && font.measureString(candidate).width > width) {
                lines.push_back(line);
                line = piece;
            } else {
                line = candidate;
            }
            // After the last piece, next + 1 passes the paragraph's end and ends the loop.
            word = next + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A default button gets a black outer frame, and its box shrinks by one pixel on each side for the
// edges inside. A sunken button shows only a shadow outline; a raised one gets a highlight at the
// top and left and two shadow lines at the bottom and right.
void drawBevel(QFPlatformCanvas& canvas, const QFPlatformIntRect& r, bool sunken, bool isDefault)
{
    QFPlatformIntRect box = r;
    canvas.setColor(kFace);
    canvas.fillRect(box.x, box.y, box.width, box.height);
    if (isDefault) {
        canvas.setColor(kText);
        canvas.strokeRect(box.x, box.y, box.width - 1, box.height - 1);
        box = { box.x + 1, box.y + 1, box.width - 2, box.height - 2 };
    }
    if (sunken) {
        canvas.setColor(kShadow);
        canvas.strokeRect(box.x, box.y, box.width - 1, box.height - 1);
        return;
    }
    // right and bottom are the last pixel column and row inside the box.
    const double left = box.x, top = box.y, right = box.right() - 1, bottom = box.bottom() - 1;
    canvas.setColor(kHighlight);
    canvas.drawLine(left, top, right - 1, top);
    canvas.drawLine(left, top, left, bottom - 1);
    canvas.setColor(kDarkShadow);
    canvas.drawLine(left, bottom, right, bottom);
    canvas.drawLine(right, top, right, bottom);
    canvas.setColor(kShadow);
    canvas.drawLine(left + 1, bottom - 1, right - 1, bottom - 1);
    canvas.drawLine(right - 1, top + 1, right - 1, bottom - 1);
}

void drawExclamation(QFPlatformCanvas& canvas, const QFPlatformIntRect& r)
{
    if (r.isEmpty())
        return;
    QFPlatformPath triangle;
    triangle.moveTo(r.x + r.width / 2.0, r.y + 1);
    triangle.lineTo(r.right() - 1, r.bottom() - 2);
    triangle.lineTo(r.x + 1, r.bottom() - 2);
    canvas.setColor(kWarning);
    canvas.fillPath(triangle);
    canvas.setColor(kText);
    canvas.strokePath(triangle);
    const double middle = r.x + r.width / 2.0;
    // The bar runs from 30% to 68% of the height and the dot sits at 75%: for a 32-pixel icon, the
    // bar starts 9.6 pixels down and is 12.16 tall, and the dot starts 24 pixels down.
    canvas.fillRect(middle - 1.5, r.y + r.height * 0.3, 3, r.height * 0.38);
    canvas.fillRect(middle - 1.5, r.y + r.height * 0.75, 3, 3);
}

class AlertWindow : public QFPlatformNativeWindowDelegate {
public:
    explicit AlertWindow(const QFPlatformAlertLayout& layout)
        : _layout(layout)
    {
    }
    int32_t run(QFPlatformDisplay& display, uint32_t owner)
    {
        // The work area that contains the point (0, 0) is used.
        const QFPlatformIntRect area = display.getWorkAreaFor({ 0, 0, 1, 1 });
        // Centred in that area: an area 1920 wide and an alert 400 wide give x = 760.
        const QFPlatformIntRect frame { area.x + (area.width - _layout.width) / 2, area.y + (area.height - _layout.height) / 2,
            _layout.width, _layout.height };
        _window = QFPlatformNativeWindow::createTopLevel(display, owner, frame, _layout.title, true, this);
        if (!_window)
            return -1;
        _window->show();
        QFPlatformRunLoop& loop = display.getRunLoop();
        while (_result < 0 && !_gone && !display.isLost())
            loop.pump(loop.now() + kTurnSeconds);
        // The window is destroyed before returning, so no more events reach this delegate once it
        // is gone.
        _window.reset();
        return _gone ? -1 : _result;
    }

private:
    // Every event is reported as handled, including the close request, so the window manager's
    // close box does nothing.
    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override
    {
        using Kind = QFPlatformNativeEventKind;
        switch (event.kind) {
        case Kind::expose:
            _paint(window);
            // Viewable now: the keys come to us, so Return presses the default button.
            if (!_focused) {
                _focused = true;
                window.takeFocus(event.time);
            }
            return true;
        case Kind::mouseDown:
            if (event.button == QFPlatformMouseButton::left) {
                // The press records the button under the pointer in _held, which decides what
                // moves and the release do.
                _setPressed(_buttonAt(event.x, event.y));
                _held = _pressed;
            }
            return true;
        case Kind::mouseMoved:
            if (_held >= 0)
                _setPressed(_buttonAt(event.x, event.y) == _held ? _held : -1);
            return true;
        case Kind::mouseUp:
            if (event.button == QFPlatformMouseButton::left) {
                // A release counts only over the same button that was pressed.
                if (_held >= 0 && _buttonAt(event.x, event.y) == _held)
                    _result = _held;
                _held = -1;
                _setPressed(-1);
            }
            return true;
        case Kind::keyDown:
            // Return and keypad Enter choose button 0, the default; every other key, Escape
            // included, is ignored.
            if (event.keysym == QFPlatformKeysym::kReturn || event.keysym == QFPlatformKeysym::kKeypadEnter)
                _result = 0;
            return true;
        case Kind::destroyed:
            _gone = true;
            return true;
        default:
            return true;
        }
    }
    int32_t _buttonAt(int32_t x, int32_t y) const
    {
        for (size_t i = 0; i < _layout.buttons.size(); i++) {
            if (_layout.buttons[i].frame.contains(x, y))
                return int32_t(i);
        }
        return -1;
    }
    void _setPressed(int32_t pressed)
    {
        // Repaints only when the pressed button changes and the window exists; handle can run
        // during createTopLevel, before _window is set.
        if (pressed == _pressed || !_window)
            return;
        _pressed = pressed;
        _paint(*_window);
    }
    void _paint(QFPlatformNativeWindow& window)
    {
        QFPlatformDrawAlert(window.getBackingSurface(), _layout, _pressed);
        window.invalidate(window.getBounds());
    }

    // Held by reference; the layout belongs to the caller of QFPlatformRunAlert and outlives this
    // object.
    const QFPlatformAlertLayout& _layout;
    std::unique_ptr<QFPlatformNativeWindow> _window;
    int32_t _result = -1;
    int32_t _pressed = -1;
    int32_t _held = -1;
    bool _focused = false;
    bool _gone = false;
};

} // namespace

void QFPlatformDrawAlert(QFPlatformSurface& surface, const QFPlatformAlertLayout& layout, int32_t pressed)
{
    QFPlatformCanvas canvas(surface);
    // Antialiasing is off so the bevels and the outline stay on whole pixels; without a font only
    // the face and the icon are drawn.
    canvas.setAntialias(false);
    canvas.clear(kFace);
    drawExclamation(canvas, layout.iconFrame);
    if (!layout.font)
        return;
    QFPlatformFont& font = *layout.font;
    const QFPlatformIntRect& t = layout.textFrame;
    canvas.save();
    // The clip keeps text that overflows its frame from spilling onto the buttons.
    canvas.setDeviceClip(t.x, t.y, t.width, t.height);
    double baseline = t.y + font.getAscent();
    for (const std::string& line : wrapText(font, layout.text, t.width)) {
        font.drawString(canvas, line, t.x, baseline, kText, QFPlatformTextRendering::grey);
        baseline += font.getLineHeight();
    }
    canvas.restore();
    for (size_t i = 0; i < layout.buttons.size(); i++) {
        const QFPlatformAlertButton& button = layout.buttons[i];
        const bool down = int32_t(i) == pressed;
        // Button 0 is drawn as the default.
        drawBevel(canvas, button.frame, down, i == 0);
        const double width = font.measureString(button.title).width;
        // The title is centred in the button and shifted one pixel right and down while the button
        // is pressed.
        const double x = button.frame.x + (button.frame.width - width) / 2.0 + (down ? 1 : 0);
        const double y = button.frame.y + (button.frame.height - font.getLineHeight()) / 2.0 + font.getAscent() + (down ? 1 : 0);
        canvas.save();
        canvas.setDeviceClip(button.frame.x, button.frame.y, button.frame.width, button.frame.height);
        font.drawString(canvas, button.title, x, y, kText, QFPlatformTextRendering::grey);
        canvas.restore();
    }
}

int32_t QFPlatformRunAlert(QFPlatformDisplay* display, uint32_t owner, const QFPlatformAlertLayout& layout)
{
    int32_t scripted = -1;
    if (QFPlatformDialogScript::answerAlert(layout, &scripted))
        return scripted;
    // A script answers even when there is no display. Otherwise there must be a display, one to
    // three buttons, a positive size and the user-interface thread.
    if (!display || layout.buttons.empty() || layout.buttons.size() > 3 || layout.width <= 0 || layout.height <= 0 || !display->isUIThread())
        return -1;
    // The display stays while the alert waits, whatever closes meanwhile.
    display->retain();
    AlertWindow alert(layout);
    const int32_t result = alert.run(*display, owner);
    display->release();
    return result;
}
