/*
 * Describes, archives and restores a parameter mapping. initWithCoder reads all four values first
 * and assigns none of them until the coder reports no error and the target and both keys pass
 * their checks, so a failed decode leaves the defaults 0, 36 and 72 and no program.
 * awakeAfterUnarchiving then drops the back link unless that program's list holds this very
 * mapping.
 */
#include "Vask/KSParameterMapping.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "Vask/KSProgram.h"

QFClassDescription* KSParameterMapping::getClassDescription()
{
    // The three ints are described as 'i' attributes, and the program as a back reference named by
    // class.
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
    const int32_t target = coder->decodeInt();
    const int32_t minKey = coder->decodeInt();
    const int32_t maxKey = coder->decodeInt();
    // The program comes back as a reference restricted to KSProgram, and is only checked once the
    // coder has no error.
    auto* program = QFDecodeObjectOfClass<KSProgram>(coder, "KSProgram");
    if (coder->getError())
        return;
    // Only the targets 0 to 4 of KSParameterTarget pass; for example, 5 fails the run.
    if (target < KSParameterTargetNone || target > KSParameterTargetFormant) {
        coder->recordFailure("A parameter mapping has target %d, which does not exist.", target);
        return;
    }
    // Each key is checked on its own against 0 to 127; for example, a zone of 36 to 128 fails.
    if (minKey < 0 || minKey > 127 || maxKey < 0 || maxKey > 127) {
        coder->recordFailure("A parameter mapping's zone %d to %d lies outside the keys 0 to 127.", minKey, maxKey);
        return;
    }
    _target = target;
    _minKey = minKey;
    _maxKey = maxKey;
    _program = program;
}

void KSParameterMapping::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    QFList* siblings = _program ? _program->getParameterMappings() : nullptr;
    // The list is searched by identity, so an equal but different mapping in the program does not
    // keep the link.
    if (!siblings || !siblings->containsObjectIdenticalTo(this))
        _program = nullptr;
}
