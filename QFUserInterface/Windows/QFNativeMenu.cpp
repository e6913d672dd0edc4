/*
 * Keeps a native menu's item records in a vector indexed by position. Reads and updates are
 * checked against the count, insertion clamps its position, and updates copy only the field groups
 * the record's mask names.
 */
#include "QFUserInterface/Windows/QFNativeMenu.h"

#include <algorithm>
#include <cstddef>

const QFNativeMenuItemRecord* QFNativeMenu::getItem(int32_t position) const
{
    if (position < 0 || position >= getItemCount())
        return nullptr;
    return &_items[size_t(position)];
}

void QFNativeMenu::insertItem(int32_t position, const QFNativeMenuItemRecord& record)
{
    // A negative position or one past the end appends; with 3 items, position 7 inserts at 3.
    const size_t at = position < 0 ? _items.size() : std::min(size_t(position), _items.size());
    _items.insert(_items.begin() + std::ptrdiff_t(at), record);
}

bool QFNativeMenu::setItem(int32_t position, const QFNativeMenuItemRecord& record)
{
    if (position < 0 || position >= getItemCount())
        return false;
    QFNativeMenuItemRecord& item = _items[size_t(position)];
    // The item's mask gathers every group ever set; text and separator travel together under the
    // type bit.
    item.mask |= record.mask;
    if (record.mask & QFNativeMenuItemData)
        item.itemData = record.itemData;
    if (record.mask & QFNativeMenuItemType) {
        item.text = record.text;
        item.separator = record.separator;
    }
    if (record.mask & QFNativeMenuItemId)
        item.commandId = record.commandId;
    if (record.mask & QFNativeMenuItemSubmenu)
        item.submenu = record.submenu;
    return true;
}
