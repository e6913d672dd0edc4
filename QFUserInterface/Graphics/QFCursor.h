#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <memory>

class QFClassDescription;
class QFImage;
class QFPlatformCursor;
class QFPlatformDisplay;
class QFPlatformNativeWindow;

/**
 * A cursor: an image and its hot spot, the pixel that points. Windows show cursors made from
 * standard images numbered 1000 and above, whose white is their key colour.
 *
 * On the window system a cursor is a pointer shape with full alpha made from the image as it
 * draws (its key colour transparent) with the hot spot truncated to whole pixels; a cursor
 * without an image is the theme's arrow ("left_ptr"). An image that gives no shape (empty, or a
 * server that refuses it) logs "QFCursor: Cannot load CURS resource %i." with the image's
 * resource number plus 1000 and shows the arrow, so the pointer never disappears.
 *
 * Ownership: the cursor retains its image and keeps its pointer shape, made on first use for a
 * display, until the image changes or the cursor is released. User-interface thread only.
 *
 *     QFCursor* hand = QFCursor::createWithImageAndHotSpot(QFImage::getStandardImageWithId(1003), 6, 6);
 *     hand->setInWindow(*nativeWindow);
 */
class QFCursor : public QFObject {
public:
    /** A new autoreleased cursor. */
    static QFCursor* createWithImageAndHotSpot(QFImage* image, float x, float y);

    QFCursor();
    ~QFCursor() override;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    QFImage* getImage() { return _image; }
    void setImage(QFImage* image);
    float getHotSpotX() const { return _hotSpotX; }
    float getHotSpotY() const { return _hotSpotY; }

    /** The pointer shape on the display (see above), made once per display; null only when the
     *  display is lost or has not even the arrow. */
    const QFPlatformCursor* getPlatformCursor(QFPlatformDisplay& display);
    /** Shows the cursor over the window. */
    void setInWindow(QFPlatformNativeWindow& window);

private:
    QFImage* _image = nullptr;
    float _hotSpotX = 0;
    float _hotSpotY = 0;
    std::unique_ptr<QFPlatformCursor> _platformCursor;
    QFPlatformDisplay* _platformDisplay = nullptr; // the display _platformCursor was made on
};
