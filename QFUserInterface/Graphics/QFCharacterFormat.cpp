#include "QFUserInterface/Graphics/QFCharacterFormat.h"

#include "QFFoundation/Objects/QFClassDescription.h"

namespace {

int32_t gDefaultRenderingStyle = 0;

} // namespace

QFClassDescription* QFCharacterFormat::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFCharacterFormat", "QFObject", &QFMakeBare<QFCharacterFormat> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

int32_t QFCharacterFormat::getDefaultRenderingStyle()
{
    return gDefaultRenderingStyle;
}

void QFCharacterFormat::setDefaultRenderingStyle(int32_t style)
{
    gDefaultRenderingStyle = style;
}
