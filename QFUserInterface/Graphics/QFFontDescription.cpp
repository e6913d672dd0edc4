/*
 * Keeps a font's name, height and style as archived members listed in its class record. It
 * resolves them on demand into a retained QFFont from QFFont's named cache. Each setter drops the
 * resolved font, so the next getFont looks it up again with the current values.
 */
#include "QFUserInterface/Graphics/QFFontDescription.h"

#include "QFUserInterface/Graphics/QFFont.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFFontDescription::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // The name is a to-one QFString relation; height and style are plain attributes, typed by
        // their codes.
        QF_TO_ONE(QFFontDescription, _name, "QFString"),
        QF_ATTRIBUTE(QFFontDescription, _height, 'f'),
        QF_ATTRIBUTE(QFFontDescription, _style, 'i'),
    };
    static constexpr QFClassRecord kRecord { "QFFontDescription", "QFObject", &QFMakeBare<QFFontDescription>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFFontDescription::releaseObjects()
{
    QFRelease(_name);
    QFRelease(_font);
    QFObject::releaseObjects();
}

void QFFontDescription::setName(QFString* name)
{
    QFRelease(_font);
    QFAssign(_name, name);
}

void QFFontDescription::setHeight(float height)
{
    QFRelease(_font);
    _height = height;
}

void QFFontDescription::setStyle(int32_t flags)
{
    QFRelease(_font);
    _style = flags;
}

QFFont* QFFontDescription::getFont()
{
    if (!_font && _name)
        _font = QFRetain(QFFont::getFontWithNameFlagsSize(_name, _style, _height));
    return _font;
}
