#pragma once

#include "QFUserInterface/Views/QFView.h"

#include <cstdint>

class QFImage;

/** How an image view fits its image into its bounds. */
enum QFImageScaling : int32_t {
    QFImageScaleNone = 0,          // natural size at the top-left corner
    QFImageScaleProportionally = 1, // as large as fits, keeping the proportions
    QFImageScaleToFit = 2,         // stretched to the bounds on both axes
};

/**
 * A view that shows one image: at its natural size, proportionally fitted or stretched to the
 * bounds (setImageScaling). The border style is kept for the appearance that draws borders.
 * A sheet's background is such a view, stretched under the sheet's controls.
 *
 * Ownership: retains its image. User-interface thread only.
 *
 *     QFImageView* view = QFAutorelease(QFNew<QFImageView>());
 *     view->setImage(image);
 *     view->setImageScaling(QFImageScaleToFit);
 */
class QFImageView : public QFView {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    QFImage* getImage() { return _image; }
    /** Retained; the view is redisplayed. */
    void setImage(QFImage* image);
    int32_t getBorderStyle() const { return _borderStyle; }
    void setBorderStyle(int32_t style);
    int32_t getImageScaling() const { return _imageScaling; }
    void setImageScaling(int32_t scaling);

    void drawRect(QFRect rect) override;
    /** Where the image lands in the bounds under the current scaling. */
    QFRect getImageRect();

private:
    QFImage* _image = nullptr;
    int32_t _borderStyle = 0;
    int32_t _imageScaling = QFImageScaleNone;
};
