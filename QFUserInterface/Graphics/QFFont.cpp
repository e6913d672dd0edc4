#include "QFUserInterface/Graphics/QFFont.h"

#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "Platform/Text/QFPlatformFont.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFFont::QFFont() = default;

QFFont::~QFFont() = default;

QFClassDescription* QFFont::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFont", "QFObject", &QFMakeBare<QFFont> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFFont* QFFont::newWithPlatformFont(std::unique_ptr<QFPlatformFont> font)
{
    if (!font)
        return nullptr;
    auto* made = QFNew<QFFont>();
    made->_platformFont = std::move(font);
    return made;
}

void QFFont::setInCurrentContext()
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    QFAssertOr(gc, return);
    gc->setFont(this);
}

float QFFont::getPointSize()
{
    QFAssertOr(_platformFont, return 0.0f);
    return float(_platformFont->getSize());
}

float QFFont::getAscender()
{
    QFAssertOr(_platformFont, return 0.0f);
    return float(_platformFont->getAscent());
}

float QFFont::getDescender()
{
    return getPointSize() - getAscender();
}
