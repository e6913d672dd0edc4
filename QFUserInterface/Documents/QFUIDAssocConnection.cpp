/*
 * Holds an association object in addition to what its base connection holds, and connects or
 * disconnects it by invoking operations by name, so any object that offers those operations will
 * do. Only non-keyed coders archive the association, writing it after the base's fields.
 * setAssociation fills all three references at once and marks the connection as one to establish.
 */
#include "QFUserInterface/Documents/QFUIDAssocConnection.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

namespace {

// The association's operation without arguments, when it offers one of that name.
void performOnAssociation(QFObject* association, const char* selector)
{
    // A null association, or one without the operation, is skipped silently, so establish and
    // disconnect then do nothing.
    if (association && association->respondsToSelector(selector))
        association->invokeSelectorWithArguments(selector, nullptr);
}

} // namespace

QFClassDescription* QFUIDAssocConnection::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFUIDAssocConnection, _association, "QFObject"),
    };
    static constexpr QFClassRecord kRecord { "QFUIDAssocConnection", "QFUIDObjectConnection", &QFMakeBare<QFUIDAssocConnection>,
                                             kMembers };
    static QFClassSlot slot;
    return slot.describe<QFUIDObjectConnection>(kRecord, this);
}

void QFUIDAssocConnection::releaseObjects()
{
    QFRelease(_association);
    QFUIDObjectConnection::releaseObjects();
}

void QFUIDAssocConnection::initWithCoder(QFCoder* coder)
{
    QFUIDObjectConnection::initWithCoder(coder);
    // Keyed unarchivers leave _association untouched. Non-keyed decoding must read it in the same
    // place that encodeWithCoder writes it, after the base's fields.
    if (coder && !coder->isKeyedUnarchiver())
        QFAssign(_association, coder->decodeObject());
}

void QFUIDAssocConnection::encodeWithCoder(QFCoder* coder)
{
    QFUIDObjectConnection::encodeWithCoder(coder);
    if (coder && !coder->isKeyedArchiver())
        coder->encodeObject(_association);
}

void QFUIDAssocConnection::setAssociation(QFObject* association, QFObject* object, QFObject* target)
{
    QFAssign(_association, association);
    QFAssign(_object, object);
    QFAssign(_target, target);
    // Both flags are set whatever the arguments are, including null ones.
    _ownsTarget = true;
    _needsToBeEstablished = true;
}

void QFUIDAssocConnection::establish()
{
    performOnAssociation(_association, "establishConnection");
}

void QFUIDAssocConnection::disconnect()
{
    performOnAssociation(_association, "breakConnection");
}
