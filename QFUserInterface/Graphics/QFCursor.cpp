#include "QFUserInterface/Graphics/QFCursor.h"

#include "QFUserInterface/Graphics/QFImage.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFCursor* QFCursor::createWithImageAndHotSpot(QFImage* image, float x, float y)
{
    QFCursor* cursor = QFAutorelease(QFNew<QFCursor>());
    cursor->setImage(image);
    cursor->_hotSpotX = x;
    cursor->_hotSpotY = y;
    return cursor;
}

QFClassDescription* QFCursor::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFCursor", "QFObject", &QFMakeBare<QFCursor> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFCursor::releaseObjects()
{
    QFRelease(_image);
    QFObject::releaseObjects();
}

void QFCursor::setImage(QFImage* image)
{
    QFAssign(_image, image);
}
