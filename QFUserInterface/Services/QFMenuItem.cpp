/*
 * Implements a menu entry that retains its title, action name, key equivalent and submenu, and
 * takes a process-wide command number when it is initialized. A separator is recognised only by
 * comparing the action name with a fixed string. The item and its submenu keep a two-way link:
 * setSubmenu and releaseObjects clear the old submenu's back pointer before letting it go, so a
 * submenu is not left pointing at an item that no longer holds it.
 */
#include "QFUserInterface/Services/QFMenuItem.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Services/QFMenu.h"

#include <atomic>

namespace {

// The system's menus report a command by this number; the lower ones are the system's own.
constexpr int32_t kFirstCommandId = 1031;

// Relaxed ordering is enough because only the uniqueness of each fetched value matters: the first
// item initialized gets 1031, the next 1032, across threads too.
std::atomic<int32_t> gNextCommandId { kFirstCommandId };

} // namespace

QFString* QFMenuItem::getSeparatorItemActionName()
{
    return QFSTR("QFSeparatorItemActionName");
}

QFClassDescription* QFMenuItem::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMenuItem", "QFObject", &QFMakeBare<QFMenuItem> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFMenuItem::initObject()
{
    QFObject::initObject();
    _commandId = gNextCommandId.fetch_add(1, std::memory_order_relaxed);
}

void QFMenuItem::releaseObjects()
{
    QFRelease(_title);
    QFRelease(_actionName);
    QFRelease(_keyEquivalent);
    // The back pointer is cleared before the release so a submenu kept alive elsewhere does not
    // keep referring to this item.
    if (_submenu)
        _submenu->setSupermenuItem(nullptr);
    QFRelease(_submenu);
    QFObject::releaseObjects();
}

void QFMenuItem::setTitle(QFString* title)
{
    QFAssign(_title, title);
}

void QFMenuItem::setActionName(QFString* actionName)
{
    QFAssign(_actionName, actionName);
}

void QFMenuItem::setKeyEquivalent(QFString* keyEquivalent)
{
    QFAssign(_keyEquivalent, keyEquivalent);
}

bool QFMenuItem::isSeparatorItem()
{
    // An item without an action name is never a separator.
    return _actionName && _actionName->isEqual(getSeparatorItemActionName());
}

void QFMenuItem::setSubmenu(QFMenu* submenu)
{
    // Setting the same submenu again changes nothing.
    if (submenu == _submenu)
        return;
    if (_submenu)
        _submenu->setSupermenuItem(nullptr);
    QFAssign(_submenu, submenu);
    if (_submenu)
        _submenu->setSupermenuItem(this);
}
