#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFDictionary;
class QFMenuItem;
class QFView;
class QFString;

/**
 * A named command on its way along the responder chain (QFResponder::performAction): a menu
 * command, a short cut, a timer's action. It carries its name and, when it came from one, the
 * menu item that sent it, and user information for the receiver ("keyPressed" for short cuts).
 *
 * Ownership: retains its name, menu item and user information. Thread: the user-interface thread.
 *
 *     responder->performAction(QFAction::createWithName(QFSTR("QFToolBoxWillOpen")));
 */
class QFAction : public QFObject {
public:
    /** A new autoreleased action with that name. */
    static QFAction* createWithName(QFString* name);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void setName(QFString* name);
    /** The name given, else the sending menu item's action name; null without either. */
    QFString* getName();
    void setMenuItem(QFMenuItem* menuItem);
    QFMenuItem* getMenuItem() { return _menuItem; }
    void setUserInfo(QFDictionary* userInfo);
    QFDictionary* getUserInfo() { return _userInfo; }
    /** The control that sent the action; not retained, it outlives the sending. */
    void setControl(QFView* control) { _control = control; }
    QFView* getControl() { return _control; }

private:
    QFString* _name = nullptr;
    QFMenuItem* _menuItem = nullptr;
    QFDictionary* _userInfo = nullptr;
    QFView* _control = nullptr;
};
