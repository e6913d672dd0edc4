#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFClassDescription;
class QFImage;

/**
 * A cursor: an image and its hot spot, the pixel that points. Windows show cursors made from
 * standard images numbered 1000 and above, whose white is their key colour.
 *
 * Ownership: the cursor retains its image. User-interface thread only.
 *
 *     QFCursor* hand = QFCursor::createWithImageAndHotSpot(QFImage::getStandardImageWithId(1003), 6, 6);
 */
class QFCursor : public QFObject {
public:
    /** A new autoreleased cursor. */
    static QFCursor* createWithImageAndHotSpot(QFImage* image, float x, float y);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    QFImage* getImage() { return _image; }
    void setImage(QFImage* image);
    float getHotSpotX() const { return _hotSpotX; }
    float getHotSpotY() const { return _hotSpotY; }

private:
    QFImage* _image = nullptr;
    float _hotSpotX = 0;
    float _hotSpotY = 0;
};
