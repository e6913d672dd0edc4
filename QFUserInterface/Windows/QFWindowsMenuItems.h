#pragma once

#include <cstdint>

class QFMenu;
class QFMenuItem;
class QFString;

/**
 * Writes the native item of a framework menu item into the native menu (the mirror) of `menu`,
 * or of the item's own menu when `menu` is null; nothing without either. A position of 0 or
 * more inserts a new native item there; a negative one updates the native item whose data is
 * this menu item, and nothing when there is none. The text is the title and, when the key
 * equivalent is a key description, a tab and its short-cut text (QFWindowsGetShortCutText); an
 * item without a title is a separator; a submenu item names the submenu's native menu, any
 * other its command identifier. Answers 1 when an item was written, else 0.
 */
int32_t QFWindowsAddMenuItem(QFMenu* menu, QFMenuItem* item, int32_t position);

/** The key description of a key equivalent as menus show it: the command modifier reads as the
 *  control modifier, and every "-" but a last one is "+" ("Command-Shift-S" gives
 *  "Control+Shift+S", "Command--" gives "Control+-"). Null when it is no key description. */
QFString* QFWindowsGetShortCutText(QFString* keyEquivalent);
