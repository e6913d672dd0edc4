#pragma once

#include "Platform/Dialogs/QFPlatformAlert.h"
#include "Platform/Dialogs/QFPlatformPanel.h"

#include <cstdint>
#include <string>
#include <vector>

class QFFilePath;
class QFFont;
class QFList;
class QFString;

// The arithmetic behind the application's alert and file panels (QFApplication::runAlertPanel,
// runOpenPanel, runSavePanel): the alert's layout, the file dialogs' filters and the save
// panel's extension rule. The window-system layer draws and runs what these describe.

/** The alert's inside before it grows: 190 by 48 dialog units in the system font's base units
 *  (8 by 16 pixels). */
inline constexpr int32_t kQFAlertWidth = 380;
inline constexpr int32_t kQFAlertHeight = 96;
inline constexpr int32_t kQFAlertMinimumButtonWidth = 66;
inline constexpr int32_t kQFAlertButtonHeight = 22;
/** Characters per estimated line of alert text. */
inline constexpr int32_t kQFAlertCharactersPerLine = 50;

/**
 * The alert's layout: the text's extra lines are its length / 50 plus its line feeds; from one
 * extra line on, the window grows by the font's height for each extra line but the first (G).
 * The icon stands at 16,14 (32 by 32), the text at 60,14 (305 by G + 30); each button is its
 * title's width in the font plus 20 (66 at least) by 22, at G + 60, the buttons centred with 4
 * pixels between them. `buttons` holds one to three titles, the first the default; the font
 * is the system's dialog font (QFFont::getSystemFont), kept by the layout.
 */
QFPlatformAlertLayout QFMakeAlertLayout(QFString* title, QFString* text, const std::vector<QFString*>& buttons, QFFont* font);

/**
 * The file dialogs' filter as the system took it: pairs of display text and pattern, each
 * ending with a zero byte, then one more zero. Combined (open panels) with two extensions or
 * more, the first pair is every "*.ext" joined by ";"; then one pair "*.ext" per extension in
 * order. Without extensions (null or an empty list) it is "*.*" with an empty pattern. The
 * extensions are QFString elements.
 */
std::string QFMakeFileDialogFilter(QFList* extensions, bool combined);
/** The pairs of such a filter, as the panel's choices. */
std::vector<QFPlatformPanelFilter> QFPanelFiltersFromFilter(const std::string& filter);

/** The default extensions of the file types (QFFileType elements) in their order, each once
 *  (without regard to ASCII case); a new autoreleased list of QFString. */
QFList* QFDefaultExtensionsOfFileTypes(QFList* fileTypes);

/**
 * The save panel's answer with its extension settled: with file types (QFFileType elements;
 * null or empty keeps any name), a path whose extension names no registered type of the list
 * and equals none of their default extensions (without regard to ASCII case) gets the first
 * default extension appended. Autoreleased; the path itself when it is kept.
 */
QFFilePath* QFSavePanelPathWithExtension(QFFilePath* chosen, QFList* fileTypes);
