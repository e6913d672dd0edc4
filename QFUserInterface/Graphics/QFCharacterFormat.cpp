/*
 * Holds a text run's font, colour and rendering style, and describes them to the object system.
 * getClassDescription lists the archived members: the colour, the style and the font description,
 * but not the font. The method table lets "setFont" and "getFont" be called by name. The font
 * follows the description: setFont stores both, and after unarchiving, awakeAfterUnarchiving and
 * getFont resolve the font from the description. New formats get one shared black colour and the
 * process default style.
 */
#include "QFUserInterface/Graphics/QFCharacterFormat.h"

#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFFontDescription.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"

namespace {

// Read only by initObject, so a change affects only formats initialized afterwards.
int32_t gDefaultRenderingStyle = 0;

// Both invokeSelectorWithArguments and respondsToSelector look selectors up in this one table.
constexpr QFMethodRow<QFCharacterFormat> kMethods[] {
    QF_METHOD(QFCharacterFormat, setFont),
    QF_METHOD(QFCharacterFormat, getFont),
};

} // namespace

QFClassDescription* QFCharacterFormat::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // The font itself is not archived; it is rebuilt from _fontDescription.
        QF_TO_ONE(QFCharacterFormat, _textColor, "QFColor"),
        QF_ATTRIBUTE(QFCharacterFormat, _renderingStyle, 'i'),
        QF_TO_ONE(QFCharacterFormat, _fontDescription, "QFFontDescription"),
    };
    static constexpr QFClassRecord kRecord { "QFCharacterFormat", "QFObject", &QFMakeBare<QFCharacterFormat>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

intptr_t QFCharacterFormat::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFCharacterFormat>* row = QFFindMethod<QFCharacterFormat>(kMethods, selector))
        return row->invoke(this, arguments);
    // Selectors not in the table go on to QFObject.
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFCharacterFormat::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFCharacterFormat>(kMethods, selector) || QFObject::respondsToSelector(selector);
}

void QFCharacterFormat::initObject()
{
    QFObject::initObject();
    // Made once and retained for the life of the process; every new format shares this one black
    // colour.
    static QFColor* const black = QFRetain(QFColor::createWithRedGreenBlue(0, 0, 0));
    QFAssign(_textColor, black);
    _renderingStyle = gDefaultRenderingStyle;
}

void QFCharacterFormat::releaseObjects()
{
    QFRelease(_font);
    QFRelease(_textColor);
    QFRelease(_fontDescription);
    QFObject::releaseObjects();
}

void QFCharacterFormat::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    QFAssertOr(_fontDescription, return);
    // If the description gives no font, _font stays unset and getFont tries again on later calls.
    if (QFFont* font = _fontDescription->getFont())
        setFont(font);
}

bool QFCharacterFormat::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    if (!other || !isMemberOfClassOfObject(other))
        return false;
    auto* format = static_cast<QFCharacterFormat*>(other);
    QFFont* otherFont = format->getFont();
    // Two fonts match when they are the same pointer, or both are non-null and isEqual; one null
    // and one non-null differ.
    if (_font != otherFont && (!_font || !otherFont || !_font->isEqual(otherFont)))
        return false;
    QFColor* otherColor = format->getTextColor();
    return _textColor == otherColor || (_textColor && otherColor && _textColor->isEqual(otherColor));
}

void QFCharacterFormat::initWithFont(QFFont* font)
{
    // A null font skips initialization entirely, including initObject.
    QFAssertOr(font, return);
    initObject();
    setFont(font);
}

void QFCharacterFormat::setFont(QFFont* font)
{
    QFAssign(_font, font);
    // The description follows the font so that archives match it; a null font clears the
    // description too.
    QFAssign(_fontDescription, font ? font->getFontDescription() : nullptr);
    formatDidChange();
}

QFFont* QFCharacterFormat::getFont()
{
    // Resolves the font lazily and caches it; a description that gives no font leaves it null, and
    // the next call tries again.
    if (!_font && _fontDescription)
        QFAssign(_font, _fontDescription->getFont());
    return _font;
}

void QFCharacterFormat::formatDidChange() {}

void QFCharacterFormat::setTextColor(QFColor* color)
{
    // Unlike setFont, this does not call formatDidChange.
    QFAssign(_textColor, color);
}

QFColor* QFCharacterFormat::getTextColor()
{
    return _textColor;
}

int32_t QFCharacterFormat::getRenderingStyle()
{
    return _renderingStyle;
}

void QFCharacterFormat::setRenderingStyle(int32_t style)
{
    _renderingStyle = style;
}

int32_t QFCharacterFormat::getDefaultRenderingStyle()
{
    return gDefaultRenderingStyle;
}

void QFCharacterFormat::setDefaultRenderingStyle(int32_t style)
{
    // Formats that already exist keep their style.
    gDefaultRenderingStyle = style;
}
