/*
 * Keeps a command's name, sending menu item and user information, each retained through QFAssign
 * and released in releaseObjects; the control is a plain pointer that is never retained or
 * released.
 */
#include "QFUserInterface/Services/QFAction.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Services/QFMenuItem.h"

QFAction* QFAction::createWithName(QFString* name)
{
    // The creation reference goes to the autorelease pool, so the caller does not release the
    // action.
    QFAction* action = QFAutorelease(QFNew<QFAction>());
    action->setName(name);
    return action;
}

QFClassDescription* QFAction::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAction", "QFObject", &QFMakeBare<QFAction> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAction::releaseObjects()
{
    QFRelease(_name);
    QFRelease(_menuItem);
    QFRelease(_userInfo);
    QFObject::releaseObjects();
}

void QFAction::setName(QFString* name)
{
    QFAssign(_name, name);
}

QFString* QFAction::getName()
{
    // An explicit name wins, so after setName(nullptr) the action follows its menu item's action
    // name again.
    if (_name)
        return _name;
    return _menuItem ? _menuItem->getActionName() : nullptr;
}

void QFAction::setMenuItem(QFMenuItem* menuItem)
{
    QFAssign(_menuItem, menuItem);
}

void QFAction::setUserInfo(QFDictionary* userInfo)
{
    QFAssign(_userInfo, userInfo);
}
