#pragma once

#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>

class QFCharacterFormat;
class QFParagraphLayout;
class QFString;
struct QFLayoutRun;

// Text functions that paragraph layouts measure and draw with.

/** Prepares measuring: without a current graphics context the process's 48 × 48 measuring
 *  image becomes current; then the current context's state is saved. */
void QFTextBeginMeasuring();
/** Restores the state QFTextBeginMeasuring saved and gives up the measuring image's focus. */
void QFTextEndMeasuring();
/**
 * The advance of the character before `next` and the font's line height. Kerning and
 * ligatures are off, so a character's width does not depend on its neighbour: widths are
 * cached per font and UTF-16 unit. Surrogates and combining marks, which form one glyph with
 * their neighbour, are measured as the pair.
 */
QFSize QFTextMeasureCharacter(QFCharacterFormat* format, char16_t character, char16_t next);
/** Line feed, U+2028 and U+2029 break with length 1; a carriage return with length 2 before a
 *  line feed, else 1. The length is written only for a carriage return, when asked for. */
bool QFTextIsLineBreak(char16_t character, char16_t next, int32_t* length);
/** Draws the run's characters of the string in the format's font and colour, its baseline at
 *  `baselineY`, into the layout's graphics context. Rendering style 1 draws grey antialiased
 *  glyphs, 2 unantialiased hinted ones; other styles keep the context's. */
void QFTextDrawRun(QFParagraphLayout* layout, QFCharacterFormat* format, QFString* string, const QFLayoutRun& run, float x,
    float baselineY);
/** Empties the width cache and frees the measuring image; the termination handler calls it. */
void QFTextReleaseMeasuring();
