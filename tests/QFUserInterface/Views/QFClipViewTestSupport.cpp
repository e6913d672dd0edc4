/*
 * Provides the scrolling tests with a document view that paints a distinct colour into every 8 × 8
 * cell and counts the events it receives, and with a fake window that hosts a root view and reads
 * back its pixels. The window's constructor installs the headless display before it creates the
 * host and child windows, and its destructor takes them down in reverse order. `pixels` reads the
 * same backing surface that `pixel` does, one value per whole pixel.
 */
#include "QFClipViewTestSupport.h"

#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include <cmath>

namespace {

constexpr uint32_t kScrollingTestHost = 0x01e00067;
constexpr int32_t kScrollingTestCell = 8;

} // namespace

void QFScrollingTestDocument::drawRect(QFRect rect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    // The range covers every cell the rectangle touches: floor for the first cell, ceil for the
    // end, which is exclusive. For x = 10 and width 20, firstX = 1 and lastX = ceil(30 / 8) = 4,
    // so cells 1 to 3 cover 8 to 32.
    const int32_t firstX = int32_t(std::floor(rect.x / kScrollingTestCell));
    const int32_t firstY = int32_t(std::floor(rect.y / kScrollingTestCell));
    const int32_t lastX = int32_t(std::ceil((rect.x + rect.width) / kScrollingTestCell));
    const int32_t lastY = int32_t(std::ceil((rect.y + rect.height) / kScrollingTestCell));
    for (int32_t cy = firstY; cy < lastY; cy++) {
        for (int32_t cx = firstX; cx < lastX; cx++) {
            // The colour depends only on the cell's document coordinates, so drawing the same cell
            // again always gives the same colour. Red and green repeat every 32 cells, and blue
            // mixes both indices modulo 17.
            gc->setColor(QFColor::createWithRedGreenBlue(float(cx % 32) / 31, float(cy % 32) / 31, float((cx * 7 + cy * 3) % 17) / 16));
            gc->fillRect(float(cx * kScrollingTestCell), float(cy * kScrollingTestCell), kScrollingTestCell, kScrollingTestCell);
        }
    }
}

void QFScrollingTestDocument::handleEvent(QFEvent* event)
{
    // The count goes up before the base class handles the event, so an event the view passes on
    // still counts.
    forwardedEvents++;
    QFView::handleEvent(event);
}

QFScrollingTestWindow::QFScrollingTestWindow()
    : display(QFPlatformKeyboard::createFromNames("us"))
{
    // Installed first, because creating the foreign host and the child window below goes through
    // the headless display.
    QFPlatformDisplay::installHeadless(&display);
    appearance = QFNew<QFAppearance>();
    QFAppearance::setCurrentAppearance(appearance);
    // The host window sits at 100, 50 and measures 400 × 300. The child is placed at 10, 20 inside
    // it, and the root view takes the child's 300 × 200 size.
    display.addForeignWindow(kScrollingTestHost, 0, { 100, 50, 400, 300 });
    native = QFPlatformNativeWindow::createChild(display, kScrollingTestHost, { 10, 20, 300, 200 }, nullptr);
    root = QFNew<QFScrollingTestRoot>();
    root->setFrame(0, 0, 300, 200);
    root->setNativeWindow(native.get());
}

QFScrollingTestWindow::~QFScrollingTestWindow()
{
    // The root view is detached from the native window before either of them is released, and the
    // display is uninstalled last.
    root->setNativeWindow(nullptr);
    QFRelease(root);
    native.reset();
    QFAppearance::setCurrentAppearance(nullptr);
    QFRelease(appearance);
    QFPlatformDisplay::installHeadless(nullptr);
}

std::vector<uint32_t> QFScrollingTestWindow::pixels(QFRect rect)
{
    std::vector<uint32_t> values;
    // The bounds are truncated to int and the end is exclusive: {2, 3, 2, 2} yields (2,3), (3,3),
    // (2,4), (3,4). A zero width or height yields an empty vector.
    for (int32_t y = int32_t(rect.y); y < int32_t(rect.y + rect.height); y++) {
        for (int32_t x = int32_t(rect.x); x < int32_t(rect.x + rect.width); x++)
            values.push_back(pixel(x, y));
    }
    return values;
}
