/*
 * Tests the Windows menu helpers. QFWindowsGetShortCutText turns a key-equivalent string into the
 * text shown after a tab in a native item. QFWindowsAddMenuItem inserts or updates a QFMenuItem's
 * record in its menu's QFNativeMenu, returning 1 when it did so and 0 otherwise. Records are read
 * back through getItem and compared field by field, with their UTF-16 text flattened to ASCII by a
 * local helper.
 */
#include "QFUserInterface/Windows/QFWindowsMenuItems.h"

#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Windows/QFNativeMenu.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Non-ASCII UTF-16 units become '?', so the comparisons here only hold for ASCII titles.
std::string nativeMenuText(const QFNativeMenuItemRecord* record)
{
    std::string text;
    for (char16_t unit : record->text)
        text.push_back(unit < 0x80 ? char(unit) : '?');
    return text;
}

QFMenu* newNativeTestMenu()
{
    // Wrapped in QFAutorelease, so the tests never release the menu themselves.
    return QFAutorelease(QFNew<QFMenu>());
}

} // namespace

TEST(QFWindowsMenuItemsTest, ShortCutTextsShowTheCommandModifierAsControlJoinedByPlus)
{
    struct Case {
        const char* keyEquivalent;
        const char* shown; // null: no short cut
    };
    // Each hyphen between parts becomes a plus, and Command becomes Control. In Command-- the
    // final hyphen is the key itself, and a repeated Control is kept twice rather than merged.
    const Case cases[] {
        { "Command-S", "Control+S" },
        { "Command-Shift-F10", "Control+Shift+F10" },
        { "Alt-Left", "Alt+Left" },
        { "Command--", "Control+-" },
        { "Control-Command-Z", "Control+Control+Z" },
        { "Return (Num)", "Return (Num)" },
        { "NoSuchKey", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        QFString* shown = QFWindowsGetShortCutText(QFString::createWithCString(c.keyEquivalent));
        // An unknown key name or an empty string yields null rather than an empty text.
        if (!c.shown) {
            EXPECT_EQ(shown, nullptr) << c.keyEquivalent;
            continue;
        }
        ASSERT_NE(shown, nullptr) << c.keyEquivalent;
        EXPECT_STREQ(shown->getCString(), c.shown) << c.keyEquivalent;
    }
    EXPECT_EQ(QFWindowsGetShortCutText(nullptr), nullptr);
}

TEST(QFWindowsMenuItemsTest, ItemsAreInsertedWithTheirTextIdentifierOrSubmenuAndSeparatorsWithout)
{
    QFMenu* menu = newNativeTestMenu();
    QFMenuItem* save = menu->addItemWithTitleActionKeyEquivalent(QFSTR("Save"), QFSTR("QFSaveDocument"), QFSTR("Command-S"));
    QFMenuItem* separator = menu->addSeparatorItem();
    QFMenuItem* recent = menu->addItemWithTitleActionKeyEquivalent(QFSTR("Open Recent"), nullptr, nullptr);
    QFMenu* submenu = newNativeTestMenu();
    recent->setSubmenu(submenu);

    // Inserting recent at 1 and then the separator at 1 pushes recent down, giving Save,
    // separator, Open Recent at indexes 0, 1, 2.
    EXPECT_EQ(QFWindowsAddMenuItem(menu, save, 0), 1);
    // With a null menu, the item's own menu, set when the item was added to it, receives the
    // record.
    EXPECT_EQ(QFWindowsAddMenuItem(nullptr, recent, 1), 1) << "the item's own menu";
    EXPECT_EQ(QFWindowsAddMenuItem(menu, separator, 1), 1);
    QFNativeMenu* native = menu->getNativeMenu();
    ASSERT_EQ(native->getItemCount(), 3);

    const QFNativeMenuItemRecord* first = native->getItem(0);
    EXPECT_EQ(first->itemData, save);
    EXPECT_EQ(nativeMenuText(first), "Save\tControl+S");
    EXPECT_EQ(first->commandId, save->getCommandId());
    // An item with a command carries the Id bit; the item with a submenu carries the Submenu bit
    // instead, and its command id is 0.
    EXPECT_EQ(first->mask, uint32_t(QFNativeMenuItemId | QFNativeMenuItemType | QFNativeMenuItemData));
    EXPECT_FALSE(first->separator);

    const QFNativeMenuItemRecord* second = native->getItem(1);
    EXPECT_EQ(second->itemData, separator);
    EXPECT_TRUE(second->separator);
    EXPECT_EQ(nativeMenuText(second), "");

    const QFNativeMenuItemRecord* third = native->getItem(2);
    EXPECT_EQ(nativeMenuText(third), "Open Recent");
    EXPECT_EQ(third->submenu, submenu->getNativeMenu());
    EXPECT_EQ(third->commandId, 0);
    EXPECT_EQ(third->mask, uint32_t(QFNativeMenuItemSubmenu | QFNativeMenuItemType | QFNativeMenuItemData));

    QFMenuItem* loose = QFAutorelease(QFNew<QFMenuItem>());
    loose->setTitle(QFSTR("Nowhere"));
    // An item created on its own belongs to no menu, so with a null menu there is nowhere to
    // insert it.
    EXPECT_EQ(QFWindowsAddMenuItem(nullptr, loose, 0), 0) << "no menu to put it in";
    EXPECT_EQ(QFWindowsAddMenuItem(menu, nullptr, 0), 0);
}

TEST(QFWindowsMenuItemsTest, UpdatingFindsTheItemsOwnNativeItemAndChangesNothingWithoutOne)
{
    QFMenu* menu = newNativeTestMenu();
    QFMenuItem* undo = menu->addItemWithTitleActionKeyEquivalent(QFSTR("Undo"), QFSTR("QFUndo"), QFSTR("Command-Z"));
    QFMenuItem* redo = menu->addItemWithTitleActionKeyEquivalent(QFSTR("Redo"), QFSTR("QFRedo"), nullptr);
    ASSERT_EQ(QFWindowsAddMenuItem(menu, undo, 0), 1);

    // Position -1 updates the item's existing record in place instead of inserting, and returns 0
    // for an item that has no record yet.
    EXPECT_EQ(QFWindowsAddMenuItem(menu, redo, -1), 0) << "redo has no native item";
    ASSERT_EQ(menu->getNativeMenu()->getItemCount(), 1);
    EXPECT_EQ(nativeMenuText(menu->getNativeMenu()->getItem(0)), "Undo\tControl+Z");

    undo->setTitle(QFSTR("Undo Typing"));
    EXPECT_EQ(QFWindowsAddMenuItem(menu, undo, -1), 1);
    ASSERT_EQ(menu->getNativeMenu()->getItemCount(), 1) << "updated in place";
    EXPECT_EQ(nativeMenuText(menu->getNativeMenu()->getItem(0)), "Undo Typing\tControl+Z");

    // The text buffer holds 255 characters and the terminator.
    undo->setTitle(QFString::createWithCString(std::string(300, 'x').c_str()));
    EXPECT_EQ(QFWindowsAddMenuItem(menu, undo, -1), 1);
    // The 300 x's plus the tab and short cut are cut to 255 units, because the buffer keeps its
    // last slot for the terminator.
    EXPECT_EQ(menu->getNativeMenu()->getItem(0)->text.size(), 255u);
}

} // namespace FENNIC_TEST_UNIT
