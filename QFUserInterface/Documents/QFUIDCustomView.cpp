/*
 * Placeholder classes for document objects of custom classes. QFUIDCustomObject adds nothing
 * beyond its class description. QFUIDCustomView draws a grey box with a title. Each drawRect asks
 * createTitle afresh, and createTitle posts a notification synchronously so that observers can
 * write a "title" into a new dictionary before it is read.
 */
#include "QFUserInterface/Documents/QFUIDCustomView.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

namespace {

// Space kept between each edge of the bounds and the title's rectangle.
constexpr float kTitleInset = 4.0f;
constexpr int32_t kCentredTitle = 2;

} // namespace

QFClassDescription* QFUIDCustomObject::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFUIDCustomObject", "QFObject", &QFMakeBare<QFUIDCustomObject> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFClassDescription* QFUIDCustomView::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFUIDCustomView", "QFView", &QFMakeBare<QFUIDCustomView> };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

QFString* QFUIDCustomView::createTitle()
{
    // Each call uses a new dictionary, and posting with QFPostNow means observers have run before
    // the lookup below.
    QFDictionary* info = QFAutorelease(QFNew<QFDictionary>());
    QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("QFUIDWillShowTitleForObjectNotification"), this,
                                                                        info, QFPostNow);
    // A value under "title" that is not a string is ignored, just like a missing one.
    auto* title = dynamic_cast<QFString*>(info->getObjectForKey(QFSTR("title")));
    return title ? title : QFSTR("Custom View");
}

void QFUIDCustomView::drawRect(QFRect)
{
    QFString* title = createTitle();
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    // The title is fetched first, so observers are notified even when nothing can be drawn.
    if (!gc || !appearance)
        return;
    const QFRect bounds = getBounds();
    QFColor* dark = appearance->getDarkGrayColor();
    QFColor* light = appearance->getLightGrayColor();
    // Saving and restoring the state keeps this method's clip, colour and font from leaking into
    // later drawing.
    gc->saveGraphicsState();
    gc->clipToRect(bounds);
    // The fill is drawn only when both greys exist; a blend factor of 0.5 gives the colour midway
    // between them.
    if (dark && light) {
        gc->setColor(QFColor::createByBlending(dark, light, 0.5f));
        gc->fillRect(bounds.x, bounds.y, bounds.width, bounds.height);
    }
    if (dark) {
        gc->setColor(dark);
        gc->setLineWidth(1);
        gc->strokeRect(bounds.x, bounds.y, bounds.width, bounds.height);
    }
    // The title is always drawn in black, whatever the appearance.
    gc->setColor(QFColor::createWithRedGreenBlue(0, 0, 0));
    gc->setFont(appearance->getSystemFont());
    // With bounds (0, 0, 100, 40), the title goes into (4, 4, 92, 32).
    gc->drawStringInRect(title, bounds.x + kTitleInset, bounds.y + kTitleInset, bounds.width - 2 * kTitleInset,
                         bounds.height - 2 * kTitleInset, kCentredTitle);
    gc->restoreGraphicsState();
}
