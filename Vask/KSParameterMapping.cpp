#include "Vask/KSParameterMapping.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "Vask/KSProgram.h"

QFClassDescription* KSParameterMapping::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(KSParameterMapping, _target, 'i'),
        QF_ATTRIBUTE(KSParameterMapping, _minKey, 'i'),
        QF_ATTRIBUTE(KSParameterMapping, _maxKey, 'i'),
        QF_BACK_REFERENCE(KSParameterMapping, _program, "KSProgram"),
    };
    static constexpr QFClassRecord kRecord { "KSParameterMapping", "QFObject", &QFMakeBare<KSParameterMapping>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void KSParameterMapping::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->encodeInt(_target);
    coder->encodeInt(_minKey);
    coder->encodeInt(_maxKey);
    coder->encodeObjectReference(_program);
}

void KSParameterMapping::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    _target = coder->decodeInt();
    _minKey = coder->decodeInt();
    _maxKey = coder->decodeInt();
    _program = QFDecodeObjectOfClass<KSProgram>(coder, "KSProgram");
}

void KSParameterMapping::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    QFList* siblings = _program ? _program->getParameterMappings() : nullptr;
    if (!siblings || !siblings->containsObjectIdenticalTo(this))
        _program = nullptr;
}
