#include "QFFoundation/Objects/QFObject.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

// Automatic coding: with keyed coders a class whose description declares members is coded
// from its declarations. Positional coders get nothing from the root: classes code by hand.

void QFObject::initWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    if (!coder->isKeyedUnarchiver() || !supportsAutomaticCoding())
        return;
    decodeValuesWithCoder(coder);
    // Ends the object's decoding at the coder's frame, so no override goes on by hand.
    QFExceptionRaiseWithName(QFSTR("QFCodingDoneSignal"));
}

void QFObject::encodeWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    if (!coder->isKeyedArchiver() || !supportsAutomaticCoding())
        return;
    encodeValuesWithCoder(coder);
    QFExceptionRaiseWithName(QFSTR("QFCodingDoneSignal"));
}

QFList* QFObject::getArchivedKeys(QFCoder*)
{
    QFClassDescription* description = getClassDescription();
    return description ? description->getArchivedKeys() : nullptr;
}

void QFObject::decodeValuesWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    QFList* keys = getArchivedKeys(coder);
    for (int32_t i = 0; keys && i < keys->getCount(); i++) {
        auto* key = static_cast<QFString*>(keys->getObjectAtIndex(i));
        if (coder->hasObjectForKey(key))
            _setValueForKeyDirectly(coder->decodeObjectForKey(key), key, false);
    }
}

void QFObject::encodeValuesWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    QFClassDescription* description = getClassDescription();
    QFList* keys = getArchivedKeys(coder);
    for (int32_t i = 0; description && keys && i < keys->getCount(); i++) {
        auto* key = static_cast<QFString*>(keys->getObjectAtIndex(i));
        QFObject* value = _getValueForKeyDirectly(key);
        QFRelationship* relationship = description->getAttributeForKey(key) ? nullptr : description->getRelationshipForKey(key);
        // What the object owns goes into the archive with it; what it only points at is
        // archived only where something else owns it.
        if (relationship && !relationship->sourceOwnsDestination())
            coder->encodeObjectReferenceForKey(value, key);
        else
            coder->encodeObjectForKey(value, key);
    }
}
