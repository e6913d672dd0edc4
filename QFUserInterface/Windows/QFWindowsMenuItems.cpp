/*
 * Turns framework menu items into native menu item records and writes them into a menu's native
 * mirror, either inserting at a given position or overwriting the native item that already carries
 * the same menu item as its data. The item text is the title plus, when the key equivalent parses
 * as a key description, a tab and a short-cut label made by rewriting that description's modifier
 * word and separators.
 */
#include "QFUserInterface/Windows/QFWindowsMenuItems.h"

#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Windows/QFNativeMenu.h"

#include <string>
#include <string_view>

namespace {

std::u16string charactersOf(QFString* text)
{
    std::u16string characters;
    if (!text)
        return characters;
    // Copies UTF-16 code units one at a time; a null string gives an empty result.
    characters.reserve(size_t(text->getLength()));
    for (int32_t i = 0; i < text->getLength(); i++)
        characters.push_back(text->getCharacterAtIndex(i));
    return characters;
}

} // namespace

QFString* QFWindowsGetShortCutText(QFString* keyEquivalent)
{
    // A key equivalent that does not parse gives null, so the caller adds no tab or short-cut
    // text.
    if (!QFEvent::parseKeyDescription(keyEquivalent, nullptr, nullptr))
        return nullptr;
    QFString* description = QFEvent::createKeyEventWithKeyDescription(keyEquivalent)->getKeyDescription();
    std::u16string text = charactersOf(description);
    // The command modifier is the key labelled Control.
    static constexpr std::u16string_view kCommand = u"Command-";
    static constexpr std::u16string_view kControl = u"Control-";
    // The next search starts past the inserted word so it is never scanned again; both words are
    // eight units long, so the offsets match.
    for (size_t at = text.find(kCommand); at != std::u16string::npos; at = text.find(kCommand, at + kControl.size()))
        text.replace(at, kCommand.size(), kControl);
    // Joined by "+"; a last "-" is the minus key itself.
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] == u'-')
            text[i] = u'+';
    }
    return QFString::createWithCharactersAndLength(text.data(), int32_t(text.size()));
}

int32_t QFWindowsAddMenuItem(QFMenu* menu, QFMenuItem* item, int32_t position)
{
    if (!item)
        return 0;
    if (!menu)
        menu = item->getMenu();
    if (!menu)
        return 0;
    QFNativeMenu* native = menu->getNativeMenu();

    QFNativeMenuItemRecord record;
    record.itemData = item;
    QFString* title = item->getTitle();
    // A missing or empty title makes a separator with no text.
    if (!title || title->getLength() == 0) {
        record.separator = true;
    } else {
        record.text = charactersOf(title);
        if (QFString* shortCut = QFWindowsGetShortCutText(item->getKeyEquivalent())) {
            record.text.push_back(u'\t');
            record.text += charactersOf(shortCut);
        }
    }
    // The buffer holds its characters and a terminator.
    if (record.text.size() > size_t(kQFNativeMenuItemTextLimit - 1))
        record.text.resize(size_t(kQFNativeMenuItemTextLimit - 1));
    // A submenu item links the child's native menu instead of a command identifier, and the mask
    // tells the native side which of those fields to read.
    if (QFMenu* submenu = item->getSubmenu()) {
        record.submenu = submenu->getNativeMenu();
        record.mask = QFNativeMenuItemSubmenu | QFNativeMenuItemType | QFNativeMenuItemData;
    } else {
        record.commandId = item->getCommandId();
        record.mask = QFNativeMenuItemId | QFNativeMenuItemType | QFNativeMenuItemData;
    }

    if (position >= 0) {
        native->insertItem(position, record);
        return 1;
    }
    // For a negative position the first native item whose data is this menu item is overwritten;
    // with no match nothing is written and 0 comes back.
    for (int32_t i = 0; i < native->getItemCount(); i++) {
        if (native->getItem(i)->itemData == item)
            return native->setItem(i, record) ? 1 : 0;
    }
    return 0;
}
