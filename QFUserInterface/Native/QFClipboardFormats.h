#pragma once

#include <cstdint>

class QFData;
class QFString;
class QFWindowsDataObject;

// Clipboard format names and numbers, reading a data object or the system clipboard, putting a
// data object on the system clipboard, and the conversions between the framework's drag
// operations and the system's drop effects.
//
// Format numbers are 16 bits: the sixteen standard names ("CF_TEXT" 1 ... "CF_LOCALE" 16) keep
// the system's numbers; any other name is registered with the window-system layer once
// (QFPlatformClipboardFormats.h) and remembered here. The system clipboard is the one of the
// display an editor holds (QFPlatformDisplay::getCurrent); without one, reads answer null and
// publishing fails.
//
// User-interface thread only.
//
//     uint16_t number = QFClipboardFormatForName(QFSTR("QFObjectIDsPboardType"));
//     QFString* name = QFClipboardFormatName(number); // "QFObjectIDsPboardType"

/** The framework's drag operations, as bits. */
inline constexpr int32_t QFDragOperationNone = 0;
inline constexpr int32_t QFDragOperationCopy = 1;
inline constexpr int32_t QFDragOperationLink = 2;
inline constexpr int32_t QFDragOperationGeneric = 4;
inline constexpr int32_t QFDragOperationMove = 16;

/** 0 for a null name and for a name the system refuses (not remembered then). */
uint16_t QFClipboardFormatForName(QFString* name);
/** The name of a number, autoreleased; null when the system knows none. */
QFString* QFClipboardFormatName(uint16_t format);

/**
 * A new autoreleased copy of the bytes of the type: with a data object, of the first format
 * it enumerates in a memory block under the type's number; without one, of the system
 * clipboard's format (an empty one answers null). Null for a type without a number, and when
 * nothing is there.
 */
QFData* QFReadPasteboardData(QFWindowsDataObject* dataObject, QFString* type);

/** Offers a snapshot of the data object's formats on the system clipboard, in their order (the
 *  object itself is not kept); null empties it. False without a display, or when the window
 *  system does not give the clipboard. */
bool QFSetClipboardDataObject(QFWindowsDataObject* dataObject);

/** The operations a drop target allows for the effects the drag offers: copy 1, move 16, link
 *  2, copy and move generic (4), none 0, any other combination generic. */
int32_t QFDragOperationsForDropEffects(uint32_t effects);
/** The effect of the operation a target answered: copy for 1, link for 2, move for 4 and 16,
 *  else none. */
uint32_t QFDropEffectForDragOperation(int32_t operation);
/** The effects a drag the framework starts allows: generic allows every one; otherwise copy,
 *  move and link each allow their own. */
uint32_t QFDropEffectsForDragOperations(int32_t operations);
