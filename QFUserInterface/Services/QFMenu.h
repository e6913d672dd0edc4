#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>
#include <memory>

class QFList;
class QFNativeMenu;
class QFMenuItem;
class QFString;
class QFMenu;

/** Shows a menu popped up at a screen location and runs it; set by whatever draws menus (and by
 *  tests). Gets the menu's arguments as popUpAtLocation got them. */
using QFMenuPopUpHook = void (*)(QFMenu* menu, QFPoint location, int32_t item, float dx, float dy, void* context);

/**
 * A menu: its items in order, and whether it enables them by asking the chain whether their
 * actions are taken (automatic enabling, on by default). A menu is an in-memory list of item
 * records; every visible menu is drawn by the framework.
 *
 * Ownership: the menu retains its items and tells each it holds it; a submenu knows the item it
 * hangs from without retaining it. Thread: the user-interface thread. Raises
 * "QFAssertionException" for a missing item and an index out of range.
 *
 *     QFMenu* menu = QFAutorelease(QFNew<QFMenu>());
 *     menu->addItemWithTitleActionKeyEquivalent(QFSTR("Undo"), QFSTR("QFUndo"), QFSTR("Command-Z"));
 */
class QFMenu : public QFObject {
public:
    QFMenu();
    ~QFMenu() override;

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** Process-wide; null: pop-ups are logged and not shown. */
    static void setPopUpHook(QFMenuPopUpHook hook, void* context);
    /** Pops the menu up at the screen location; the item to place under it (-1: none) and the
     *  offsets go with it. */
    virtual void popUpAtLocation(QFPoint location, int32_t item, float dx, float dy);

    int32_t getNumberOfItems();
    QFMenuItem* getItemAtIndex(int32_t index);
    /** Null for an empty menu. */
    QFMenuItem* getLastItem();
    int32_t getIndexOfItem(QFMenuItem* item);
    void addItem(QFMenuItem* item);
    /** An index equal to the count appends. */
    void insertItemAtIndex(QFMenuItem* item, int32_t index);
    void removeItem(QFMenuItem* item);
    void removeAllItems();
    /** A new separator item at the end; not retained for the caller. */
    QFMenuItem* addSeparatorItem();
    /** A new item at the end with the title, action and key description (null: none); not
     *  retained for the caller. */
    QFMenuItem* addItemWithTitleActionKeyEquivalent(QFString* title, QFString* actionName, QFString* keyEquivalent);

    void setAutoenablesItems(bool autoenables) { _autoenablesItems = autoenables; }
    bool autoenablesItems() const { return _autoenablesItems; }
    /** Whether a chosen item's action is sent after the menu has closed rather than at once. */
    void setSendsActionsAsynchronously(bool flag) { _sendsActionsAsynchronously = flag; }
    bool sendsActionsAsynchronously() const { return _sendsActionsAsynchronously; }
    /** The item whose submenu this is; null for a top menu. */
    QFMenuItem* getSupermenuItem() { return _supermenuItem; }
    void setSupermenuItem(QFMenuItem* item) { _supermenuItem = item; }
    /** The native menu handle: the in-memory mirror of the native items, made on first use. */
    QFNativeMenu* getNativeMenu();

private:
    QFList* _items = nullptr;
    QFMenuItem* _supermenuItem = nullptr;
    bool _autoenablesItems = true;
    bool _sendsActionsAsynchronously = false;
    std::unique_ptr<QFNativeMenu> _nativeMenu;
};
