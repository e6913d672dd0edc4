/*
 * Implements the per-line record that a paragraph layout fills. The member table archives the
 * rectangle, metrics and character range, and records the container as a to-one reference and the
 * paragraph layout as a back reference. Runs live in a by-value storage that getRun indexes
 * directly.
 */
#include "QFUserInterface/Text/QFLayoutLine.h"

#include "QFUserInterface/Text/QFLayoutContainer.h"

#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* QFLayoutLine::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFLayoutLine, _rect, 'R'),
        QF_ATTRIBUTE(QFLayoutLine, _ascender, 'f'),
        QF_ATTRIBUTE(QFLayoutLine, _descender, 'f'),
        QF_ATTRIBUTE(QFLayoutLine, _characterRange, 'C'),
        QF_TO_ONE(QFLayoutLine, _container, "QFLayoutContainer"),
        QF_BACK_REFERENCE(QFLayoutLine, _paragraphLayout, "QFParagraphLayout"),
    };
    static constexpr QFClassRecord kRecord { "QFLayoutLine", "QFObject", &QFMakeBare<QFLayoutLine>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFLayoutLine::releaseObjects()
{
    QFRelease(_runs);
    QFRelease(_container);
    // The paragraph layout is a back reference: never retained, so never released.
    _paragraphLayout = nullptr;
    QFObject::releaseObjects();
}

QFLayoutRun& QFLayoutLine::getRun(int32_t index)
{
    // There is no range check here: the index must be below _runCount, because the storage may
    // hold more elements than are in use.
    return *static_cast<QFLayoutRun*>(_runs->getElementAtIndex(index));
}
