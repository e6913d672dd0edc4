#include "QFUserInterface/Text/QFTextView.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* QFTextView::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFTextView, _isFieldEditor, 'b'),
        QF_ATTRIBUTE(QFTextView, _isEditable, 'b'),
        QF_ATTRIBUTE(QFTextView, _isSelectable, 'b'),
        QF_ATTRIBUTE(QFTextView, _isHorizontallyResizable, 'b'),
        QF_ATTRIBUTE(QFTextView, _isVerticallyResizable, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFTextView", "QFView", &QFMakeBare<QFTextView>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}
