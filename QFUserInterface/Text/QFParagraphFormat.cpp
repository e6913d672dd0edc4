/*
 * Implements a paragraph's alignment, line spacing, default character format and tab list as plain
 * stored values; setters store and getters return without validating or notifying anything. The
 * default character format is retained and swapped through QFAssign. The tab list is created once
 * in initObject and then changed in place, so getTabs keeps returning the same list object. The
 * member table archives all four values.
 */
#include "QFUserInterface/Text/QFParagraphFormat.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Text/QFParagraphTab.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* QFParagraphFormat::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFParagraphFormat, _textAlignment, 'i'),
        QF_ATTRIBUTE(QFParagraphFormat, _lineSpacing, 'f'),
        QF_TO_ONE(QFParagraphFormat, _defaultCharacterFormat, "QFCharacterFormat"),
        QF_TO_MANY(QFParagraphFormat, _tabs, "QFParagraphTab"),
    };
    static constexpr QFClassRecord kRecord { "QFParagraphFormat", "QFObject", &QFMakeBare<QFParagraphFormat>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFParagraphFormat::initObject()
{
    QFObject::initObject();
    _textAlignment = 0;
    // These are set again here even though the members have the same initializers, so initObject
    // always leaves alignment 0 and spacing 2.
    _lineSpacing = 2.0f;
    if (!_tabs)
        _tabs = QFNew<QFList>();
}

void QFParagraphFormat::releaseObjects()
{
    QFRelease(_defaultCharacterFormat);
    QFRelease(_tabs);
    QFObject::releaseObjects();
}

void QFParagraphFormat::setTextAlignment(int32_t alignment)
{
    _textAlignment = alignment;
}

int32_t QFParagraphFormat::getTextAlignment()
{
    return _textAlignment;
}

void QFParagraphFormat::setDefaultCharacterFormat(QFCharacterFormat* format)
{
    QFAssign(_defaultCharacterFormat, format);
}

QFCharacterFormat* QFParagraphFormat::getDefaultCharacterFormat()
{
    return _defaultCharacterFormat;
}

void QFParagraphFormat::setLineSpacing(float spacing)
{
    _lineSpacing = spacing;
}

float QFParagraphFormat::getLineSpacing()
{
    return _lineSpacing;
}

void QFParagraphFormat::addTab(QFParagraphTab* tab)
{
    _tabs->addObject(tab);
}

void QFParagraphFormat::removeTab(QFParagraphTab* tab)
{
    _tabs->removeObject(tab);
}

void QFParagraphFormat::setTabs(QFList* tabs)
{
    // The format keeps its own list object; only that list's contents are replaced from the
    // argument.
    _tabs->setObjectsFromList(tabs);
}

QFList* QFParagraphFormat::getTabs()
{
    return _tabs;
}

QFParagraphFormat* QFParagraphFormat::getParagraphFormat()
{
    return this;
}
