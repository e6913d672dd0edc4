/*
 * Shows a view controller's view as a sheet at the top of the root view, centred across, and takes
 * it away again. beginSheet puts a filled background subview under the sheet. When sliding is on
 * and there is a graphics context, it draws the sheet once into an image and paints growing slices
 * of it straight to the window, then installs the controller's view. endSheet uninstalls first,
 * then plays shrinking slices over a picture of the root view without the sheet. Two process-wide
 * settings switch the sliding and let a callback see each step's height.
 */
#include "QFUserInterface/Views/QFRootView.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Controls/QFImageView.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include <cmath>

namespace {

bool gSheetAnimationDisabled = false; // kept inverted: sheets slide from the start
void (*gSheetStepObserver)(float height) = nullptr;

// Heights shown while a sheet slides in grow by this much per step.
constexpr float kSheetInStep = 6.0f;
// And shrink by this much while it slides out.
constexpr float kSheetOutStep = 20.0f;

// Each slice is flushed before the next is drawn, and the observer then sees the height it showed.
void flushStep(QFGraphicsContext* gc, float height)
{
    gc->flush();
    if (gSheetStepObserver)
        gSheetStepObserver(height);
}

} // namespace

void QFRootView::setSheetAnimationEnabled(bool flag)
{
    gSheetAnimationDisabled = !flag;
}

void QFRootView::setSheetStepObserver(void (*observer)(float height))
{
    gSheetStepObserver = observer;
}

QFView* QFRootView::getSheetView()
{
    return _sheetController ? _sheetController->getView() : nullptr;
}

// Renders the view and its subviews into a new autoreleased image of its bounds size. A view under
// one pixel either way gets null, which skips the slide.
QFImage* QFRootView::_drawViewIntoImage(QFView* view)
{
    const QFRect bounds = view->getBounds();
    if (bounds.width < 1 || bounds.height < 1)
        return nullptr;
    QFImage* image = QFAutorelease(QFNew<QFImage>());
    image->initOffscreenWithSize(bounds.width, bounds.height, 32, false);
    image->lockFocus();
    view->drawRect(bounds);
    view->drawSubviews(bounds);
    image->unlockFocus();
    return image;
}

void QFRootView::beginSheet(QFViewController* controller)
{
    // Only one sheet at a time: beginSheet is refused while a controller is held.
    QFAssertOr(_sheetController == 0, return);
    QFAssertOr(controller && controller->getView(), return);
    _sheetController = QFRetain(controller);
    QFView* sheet = controller->getView();
    const QFRect s = sheet->getFrame();
    // Example: a 600-wide root view and a 301-wide sheet give x = floor(149.5) = 149.
    const float x = std::floor((_frame.width - s.width) * 0.5f);

    // The sheet's own background, under everything it shows.
    if (s.width >= 1 && s.height >= 1) {
        QFImage* background = QFNew<QFImage>();
        background->initOffscreenWithSize(s.width, s.height, 32, false);
        if (QFAppearance* appearance = QFAppearance::getCurrentAppearance()) {
            background->lockFocus();
            appearance->fillBackground(background->getGraphicsContext(), background->getBounds(), background->getBounds());
            background->unlockFocus();
        }
        QFImageView* backgroundView = QFNew<QFImageView>();
        backgroundView->setImage(background);
        backgroundView->setBorderStyle(1);
        backgroundView->setImageScaling(QFImageScaleToFit);
        backgroundView->setFrame(sheet->getBounds());
        // Place -1 puts it under the sheet's other subviews.
        sheet->addSubviewPositioned(backgroundView, -1, nullptr);
        QFRelease(background);
        QFRelease(backgroundView);
    }

    QFGraphicsContext* gc = getGraphicsContext();
    QFImage* picture = !gSheetAnimationDisabled && gc ? _drawViewIntoImage(sheet) : nullptr;
    if (picture) {
        // The last step shows the whole sheet.
        float height = s.height <= 10 ? s.height : std::fmod(s.height - 11, kSheetInStep) + 5;
        lockFocus();
        for (; height <= s.height; height += kSheetInStep) {
            // Each step shows the sheet's bottom rows at the top edge, so the sheet appears to
            // slide down.
            picture->drawRectAtPoint({ 0, s.height - height, s.width, height }, x, 0);
            flushStep(gc, height);
        }
        unlockFocus();
        // The slide bypassed the tree, so the area is invalidated for the next paint pass to
        // redraw.
        setNeedsDisplayInRect({ x, 0, s.width, s.height });
    }
    controller->installViewInView(this, x, 0, s.width, s.height);
}

void QFRootView::endSheet()
{
    QFAssertOr(_sheetController, return);
    QFView* sheet = _sheetController->getView();
    // Held across uninstallView, which may let go of the view, so its frame and picture can still
    // be taken.
    QFRetain(sheet);
    _sheetController->uninstallView();
    QFGraphicsContext* gc = getGraphicsContext();
    if (!gSheetAnimationDisabled && gc && sheet) {
        const QFRect s = sheet->getFrame();
        // The root view's picture must include the window background, so the flag is forced on for
        // that drawing and then restored.
        const bool background = _backgroundNeedsDisplay;
        _backgroundNeedsDisplay = true;
        QFImage* rootPicture = _drawViewIntoImage(this);
        _backgroundNeedsDisplay = background;
        QFImage* sheetPicture = _drawViewIntoImage(sheet);
        if (rootPicture && sheetPicture) {
            lockFocus();
            // Example: a sheet 100 high shows 100, 80, 60, 40 and 20, then the root view's picture
            // alone.
            for (float n = s.height; n > 9; n -= kSheetOutStep) {
                // The root view's picture is redrawn over the sheet's area first, erasing the
                // previous, taller slice.
                rootPicture->drawRectAtPoint(s, s.x, s.y);
                sheetPicture->drawRectAtPoint({ 0, s.height - n, s.width, n }, s.x, s.y);
                flushStep(gc, n);
            }
            rootPicture->drawRectAtPoint(s, s.x, s.y);
            unlockFocus();
        }
        // Invalidated whether or not both pictures could be made.
        setNeedsDisplay();
    }
    QFRelease(sheet);
    QFRelease(_sheetController);
}
