/*
 * Builds notifications from a name, sender and user info. Replaced names and senders go to the
 * autorelease pool instead of being released at once, while user info is swapped through QFAssign.
 * releaseObjects checks the sender with QFObjectIsValid before releasing any of the three.
 */
#include "QFFoundation/Notifications/QFNotification.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstdint>

QFNotification* QFNotification::createWithNameSenderAndUserInfo(QFString* name, QFObject* sender, QFDictionary* userInfo)
{
    // The object is handed to the pool only after the setters have retained all three values.
    QFNotification* notification = QFNew<QFNotification>();
    notification->setName(name);
    notification->setSender(sender);
    notification->setUserInfo(userInfo);
    return QFAutorelease(notification);
}

QFClassDescription* QFNotification::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFNotification", "QFObject", &QFMakeBare<QFNotification> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFNotification::releaseObjects()
{
    // Only the sender is checked, yet the result decides whether the name and user info are
    // released too.
    if (!QFObjectIsValid(_sender)) {
        QFLog("Notification is refering to a damaged sender. Skipping release...");
    } else {
        QFRelease(_sender);
        QFRelease(_name);
        QFRelease(_userInfo);
    }
    QFObject::releaseObjects();
}

QFString* QFNotification::getObjectDescription()
{
    QFString* sender = _sender ? _sender->getDescription() : QFSTR("anyone");
    QFString* userInfo = _userInfo ? _userInfo->getDescription() : QFSTR("no special information");
    return QFString::createWithFormat("%@ from %@ with %@", _name, sender, userInfo);
}

QFString* QFNotification::getDescription()
{
    // The whole address: "%x" alone would cut a 64-bit address to its low half.
    return QFString::createWithFormat("0x%llx %@", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)), _name);
}

void QFNotification::setName(QFString* name)
{
    // Setting the same object again returns early, so it is neither autoreleased nor retained a
    // second time.
    if (name == _name)
        return;
    QFAutorelease(_name);
    _name = QFRetain(name);
}

void QFNotification::setSender(QFObject* sender)
{
    if (sender == _sender)
        return;
    QFAutorelease(_sender);
    _sender = QFRetain(sender);
}

void QFNotification::setUserInfo(QFDictionary* userInfo)
{
    // User info has no same-object check here; QFAssign alone handles the swap.
    QFAssign(_userInfo, userInfo);
}
