/*
 * Implements the area a typographic layout fills with lines: a size, a list of lines it owns, and
 * an unretained back pointer to its layout. Each layout pass clears and refills the lines and asks
 * getLineRectForProposedRect for every line's rectangle, so the container's width is what limits
 * how long a line can be. The member table lets the size, lines and layout reference be archived.
 */
#include "QFUserInterface/Text/QFLayoutContainer.h"

#include "QFUserInterface/Text/QFLayoutLine.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* QFLayoutContainer::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFLayoutContainer, _size, 'S'),
        QF_TO_MANY(QFLayoutContainer, _lines, "QFLayoutLine"),
        QF_BACK_REFERENCE(QFLayoutContainer, _layout, "QFTypographicLayout"),
    };
    static constexpr QFClassRecord kRecord { "QFLayoutContainer", "QFObject", &QFMakeBare<QFLayoutContainer>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFLayoutContainer::initObject()
{
    QFObject::initObject();
    // The list is made only when none is present, so an existing list is never replaced.
    if (!_lines)
        _lines = QFNew<QFList>();
}

void QFLayoutContainer::releaseObjects()
{
    QFRelease(_lines);
    // Not retained, so it is only cleared.
    _layout = nullptr;
    QFObject::releaseObjects();
}

void QFLayoutContainer::setSize(float width, float height)
{
    _size = QFSize { width, height };
}

void QFLayoutContainer::setWidth(float width)
{
    _size.width = width;
}

void QFLayoutContainer::addLine(QFLayoutLine* object)
{
    QFAssertOr(_lines, return);
    QFAssertOr(object, return);
    _lines->addObject(object);
}

void QFLayoutContainer::removeAllLines()
{
    QFAssertOr(_lines, return);
    _lines->removeAllObjects();
}

void QFLayoutContainer::setLayout(QFTypographicLayout* layout)
{
    _layout = layout;
}

QFRect QFLayoutContainer::getLineRectForProposedRect(float x, float y, float width, float height)
{
    QFRect rect { x, y, width, height };
    // Only the width is clamped: a 500-wide proposal in a 200-wide container becomes 200 wide,
    // while x, y and height pass through unchanged.
    if (_size.width != kQFUnboundedLayoutWidth && rect.width > _size.width)
        rect.width = _size.width;
    return rect;
}
