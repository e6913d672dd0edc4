/*
 * Keeps a tab stop's location and type as two plain fields behind virtual accessors. initObject
 * resets both to zero after the base initialisation, and the class is registered as a QFObject
 * subclass with a bare factory.
 */
#include "QFUserInterface/Text/QFParagraphTab.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* QFParagraphTab::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFParagraphTab", "QFObject", &QFMakeBare<QFParagraphTab> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFParagraphTab::initObject()
{
    QFObject::initObject();
    _location = 0.0f;
    _tabType = 0;
}

void QFParagraphTab::setLocation(float location)
{
    _location = location;
}

float QFParagraphTab::getLocation()
{
    return _location;
}

void QFParagraphTab::setTabType(int32_t type)
{
    _tabType = type;
}

int32_t QFParagraphTab::getTabType()
{
    return _tabType;
}
