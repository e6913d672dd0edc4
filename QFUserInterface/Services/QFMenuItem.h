#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFMenu;
class QFResponder;
class QFString;

/**
 * One entry of a menu: a title, the action it sends, its key equivalent as a key description
 * ("Command-S"), a tag, enabled and checked states and, for a submenu entry, its submenu. Each
 * item gets its own command identifier, from 1031 on, by which the system's menu reports it.
 * A separator is an item with the action name "QFSeparatorItemActionName".
 *
 * Ownership: retains its title, action name, key equivalent and submenu; its menu and its
 * responder are not retained (the menu owns its items). Thread: the user-interface thread.
 */
class QFMenuItem : public QFObject {
public:
    static QFString* getSeparatorItemActionName();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    void setTitle(QFString* title);
    QFString* getTitle() { return _title; }
    void setActionName(QFString* actionName);
    QFString* getActionName() { return _actionName; }
    void setKeyEquivalent(QFString* keyEquivalent);
    QFString* getKeyEquivalent() { return _keyEquivalent; }
    void setTag(intptr_t tag) { _tag = tag; }
    intptr_t getTag() const { return _tag; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    void setChecked(bool checked) { _checked = checked; }
    bool isChecked() const { return _checked; }
    /** The responder the action goes to instead of the key window's chain. */
    void setResponder(QFResponder* responder) { _responder = responder; }
    QFResponder* getResponder() { return _responder; }
    bool isSeparatorItem();

    void setSubmenu(QFMenu* submenu);
    QFMenu* getSubmenu() { return _submenu; }
    bool hasSubmenu() const { return _submenu != nullptr; }
    /** The menu holding the item; set by the menu. */
    QFMenu* getMenu() { return _menu; }
    void setMenu(QFMenu* menu) { _menu = menu; }
    int32_t getCommandId() const { return _commandId; }

private:
    QFString* _title = nullptr;
    QFString* _actionName = nullptr;
    QFString* _keyEquivalent = nullptr;
    intptr_t _tag = 0;
    bool _enabled = true;
    bool _checked = false;
    QFResponder* _responder = nullptr;
    QFMenu* _submenu = nullptr;
    QFMenu* _menu = nullptr;
    int32_t _commandId = 0;
};
