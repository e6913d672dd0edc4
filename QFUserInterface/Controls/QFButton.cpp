/*
 * A push button drawn as the appearance's bezel when bordered, with its image centred over it;
 * pressing highlights it and a release inside the bounds sends the control's action through
 * performClick. Mouse down, drag and up share only the highlighted flag: down sets it, drags keep
 * it in step with whether the pointer is inside, and up clears it.
 */
#include "QFUserInterface/Controls/QFButton.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include <cmath>

QFClassDescription* QFButton::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFButton, _borderStyle, 'i'),
        QF_TO_ONE(QFButton, _image, "QFImage"),
        QF_ATTRIBUTE(QFButton, _bordered, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFButton", "QFControl", &QFMakeBare<QFButton>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFControl>(kRecord, this);
}

void QFButton::initObject()
{
    QFControl::initObject();
    // Set after the base initialisation, so this is the type the appearance is given when drawing.
    _controlType = QFControlTypePushButton;
}

void QFButton::releaseObjects()
{
    QFRelease(_image);
    QFControl::releaseObjects();
}

void QFButton::setBorderStyle(int32_t style)
{
    _borderStyle = style;
    setNeedsDisplay();
}

void QFButton::setImage(QFImage* image)
{
    QFAssign(_image, image);
    setNeedsDisplay();
}

void QFButton::setBordered(bool flag)
{
    _bordered = flag;
    setNeedsDisplay();
}

void QFButton::drawRect(QFRect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    if (!gc)
        return;
    const QFRect bounds = getBounds();
    if (_bordered && appearance)
        appearance->drawControl(gc, _controlType, bounds, _borderStyle, 0, isEnabled(), isHighlighted(), false);
    if (_image) {
        const QFSize size = _image->getSize();
        // Centres by the floored half of the spare room: bounds 40 wide and an image 17 wide give
        // floor(11.5) = 11.
        _image->compositeToPoint(std::floor((bounds.width - size.width) / 2), std::floor((bounds.height - size.height) / 2), 2);
    }
}

void QFButton::mouseDown(float, float, int32_t, int32_t)
{
    setHighlighted(true);
}

void QFButton::mouseDragged(float x, float y, float, float, int32_t)
{
    setHighlighted(QFPointInRect({ x, y }, getBounds()));
}

void QFButton::mouseUp(float x, float y, int32_t)
{
    setHighlighted(false);
    // The highlight is dropped before the click, so the action runs while isHighlighted is already
    // false.
    if (QFPointInRect({ x, y }, getBounds()))
        performClick();
}
