/*
 * Registers the completer base with inert behaviour: handleKey declines every key, so the text
 * view handles each one itself, and hideList has nothing to close.
 */
#include "QFUserInterface/Text/QFTextAutoCompleter.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* QFTextAutoCompleter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFTextAutoCompleter", "QFObject", &QFMakeBare<QFTextAutoCompleter> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

bool QFTextAutoCompleter::handleKey(QFTextView*, QFString*, int32_t)
{
    return false;
}

void QFTextAutoCompleter::hideList()
{
}
