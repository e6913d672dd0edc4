/*
 * Keeps a menu's items in a retained list and keeps each item's back link to the menu in step:
 * inserting sets it, and removing one item, removing all or releasing the menu clears it. The
 * native mirror is made on first request and owned through a unique pointer. Popping up is handed
 * to one process-wide hook and context kept in file statics; without a hook the request is only
 * logged.
 */
#include "QFUserInterface/Services/QFMenu.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Windows/QFNativeMenu.h"

QFMenu::QFMenu() = default;

QFMenu::~QFMenu() = default;

QFClassDescription* QFMenu::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMenu", "QFObject", &QFMakeBare<QFMenu> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFMenu::initObject()
{
    QFObject::initObject();
    _items = QFNew<QFList>();
}

void QFMenu::releaseObjects()
{
    // Guarded for a menu whose list was never made; otherwise every item's back link is cleared
    // before the list is released.
    if (_items)
        removeAllItems();
    QFRelease(_items);
    _nativeMenu.reset();
    QFObject::releaseObjects();
}

QFNativeMenu* QFMenu::getNativeMenu()
{
    if (!_nativeMenu)
        _nativeMenu = std::make_unique<QFNativeMenu>();
    return _nativeMenu.get();
}

int32_t QFMenu::getNumberOfItems()
{
    return _items->getCount();
}

QFMenuItem* QFMenu::getItemAtIndex(int32_t index)
{
    QFAssertOr(index >= 0 && index < _items->getCount(), return nullptr);
    return static_cast<QFMenuItem*>(_items->getObjectAtIndex(index));
}

QFMenuItem* QFMenu::getLastItem()
{
    return static_cast<QFMenuItem*>(_items->getLastObject());
}

int32_t QFMenu::getIndexOfItem(QFMenuItem* item)
{
    return _items->getIndexOfObjectIdenticalTo(item);
}

void QFMenu::addItem(QFMenuItem* item)
{
    // Appending is insertion at the count, so both paths share the same checks.
    insertItemAtIndex(item, _items->getCount());
}

void QFMenu::insertItemAtIndex(QFMenuItem* item, int32_t index)
{
    QFAssertOr(item != 0, return);
    QFAssertOr(index >= 0 && index <= _items->getCount(), return);
    _items->insertObjectAtIndex(item, index);
    // The back link is set only after the insert; a failed assertion leaves both the list and the
    // item unchanged.
    item->setMenu(this);
}

void QFMenu::removeItem(QFMenuItem* item)
{
    const int32_t index = _items->getIndexOfObjectIdenticalTo(item);
    QFAssertOr(index >= 0, return);
    // The back link is cleared before the list drops its reference to the item.
    item->setMenu(nullptr);
    _items->removeObjectAtIndex(index);
}

void QFMenu::removeAllItems()
{
    for (int32_t i = _items->getCount() - 1; i >= 0; i--)
        static_cast<QFMenuItem*>(_items->getObjectAtIndex(i))->setMenu(nullptr);
    _items->removeAllObjects();
}

QFMenuItem* QFMenu::addSeparatorItem()
{
    // A separator is an ordinary item with the separator action name and no title or key.
    return addItemWithTitleActionKeyEquivalent(nullptr, QFMenuItem::getSeparatorItemActionName(), nullptr);
}

QFMenuItem* QFMenu::addItemWithTitleActionKeyEquivalent(QFString* title, QFString* actionName, QFString* keyEquivalent)
{
    // The scoped release drops the creation reference on return; the menu's list then holds the
    // item, so the returned pointer stays valid while the item is in the menu.
    QFScopedRelease<QFMenuItem> item(QFNew<QFMenuItem>());
    item->setTitle(title);
    item->setActionName(actionName);
    item->setKeyEquivalent(keyEquivalent);
    addItem(item.get());
    return item.get();
}

namespace {

QFMenuPopUpHook gPopUpHook = nullptr;
void* gPopUpContext = nullptr;

} // namespace

void QFMenu::setPopUpHook(QFMenuPopUpHook hook, void* context)
{
    // Replaces any earlier hook for every menu; the context is passed back unchanged on each
    // pop-up.
    gPopUpHook = hook;
    gPopUpContext = context;
}

void QFMenu::popUpAtLocation(QFPoint location, int32_t item, float dx, float dy)
{
    if (!gPopUpHook) {
        QFLog("QFMenu: no pop-up menus to show a menu with.");
        return;
    }
    gPopUpHook(this, location, item, dx, dy, gPopUpContext);
}
