#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QFMenuItem;
class QFNativeMenu;

/** What a native menu item record says, and which of its fields a change sets. */
enum QFNativeMenuItemMask : uint32_t {
    QFNativeMenuItemId = 0x2,
    QFNativeMenuItemSubmenu = 0x4,
    QFNativeMenuItemType = 0x10,
    QFNativeMenuItemData = 0x20,
};

/** One item of a native menu: its text (at most kQFNativeMenuItemTextLimit - 1 characters), a
 *  separator or not, and either a command identifier or a submenu; the item data names the
 *  framework's menu item, which it does not retain. */
struct QFNativeMenuItemRecord {
    uint32_t mask = 0;
    QFMenuItem* itemData = nullptr;
    std::u16string text;
    bool separator = false;
    int32_t commandId = 0;
    QFNativeMenu* submenu = nullptr;
};

/** The text buffer of a native item: its characters and the terminator. */
inline constexpr int32_t kQFNativeMenuItemTextLimit = 256;

/**
 * The in-memory mirror of a native menu: the item records the window system's menu would hold,
 * by position. Every visible menu is drawn by the framework from its own QFMenu; the mirror
 * keeps what the platform glue writes, so that its rules can be read back.
 *
 * Ownership: a QFMenu owns its mirror. User-interface thread only.
 */
class QFNativeMenu {
public:
    int32_t getItemCount() const { return int32_t(_items.size()); }
    /** Null outside 0..count-1. */
    const QFNativeMenuItemRecord* getItem(int32_t position) const;
    /** At the position; past the end appends. */
    void insertItem(int32_t position, const QFNativeMenuItemRecord& record);
    /** Takes the fields the record's mask names; false outside 0..count-1. */
    bool setItem(int32_t position, const QFNativeMenuItemRecord& record);
    void removeAllItems() { _items.clear(); }

private:
    std::vector<QFNativeMenuItemRecord> _items;
};
