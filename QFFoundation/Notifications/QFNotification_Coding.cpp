/*
 * Writes and reads a notification's name, sender and user info after the base object's own fields.
 * initWithCoder has to read them back in exactly the order encodeWithCoder writes them.
 */
#include "QFFoundation/Notifications/QFNotification.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Strings/QFString.h"

void QFNotification::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->encodeObject(_name);
    // The sender is archived only where something else archives it in full.
    coder->encodeObjectReference(_sender);
    coder->encodeObject(_userInfo);
}

void QFNotification::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    QFAssign(_name, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    // Unlike the name and the user info, the sender is decoded without a class check.
    QFAssign(_sender, coder->decodeObject());
    QFAssign(_userInfo, QFDecodeObjectOfClass<QFDictionary>(coder, "QFDictionary"));
}
