#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>
#include <memory>
#include <string>

class QFClassDescription;
class QFFontDescription;
class QFPlatformFont;
class QFPlatformFontSystem;
class QFString;

/**
 * A font: one face of the Platform font system at an em size in pixels and a style (1 bold,
 * 2 italic), with the cell metrics and measurements that text placement uses.
 *
 * Fonts are shared: every font comes from a process-wide cache, so equal requests answer the
 * same object. Named fonts are keyed "family.flags.size" ("Arial.1.12.000000", printed without
 * the C locale); system and variable-pitch fonts by their size truncated to an integer. The
 * caches are emptied by a termination handler of the current task (the last plug-in instance
 * going), not by static destructors, since hosts unload the library.
 *
 * The stock fonts of the original platform are a table here: the default GUI font is
 * "MS Shell Dlg" at 11 pixels, the variable-pitch font "MS Sans Serif" at 11 pixels, both
 * resolved through the Platform aliases.
 *
 * Measuring needs no drawing target. Texts reach Platform/Text as UTF-8, lone surrogates as
 * U+FFFD. A size that is not a finite number above 0 gives no font (null, nothing cached).
 *
 * Ownership: the caches retain their fonts; the font system lives for the process. User-
 * interface thread only.
 *
 *     QFFont* label = QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 1, 12);
 *     QFSize size = label->getSizeOfString(QFSTR("Play"));
 */
class QFFont : public QFObject {
public:
    QFFont();
    ~QFFont() override;

    /** A new font over the Platform font, which it keeps; null for none. The caller owns it.
     *  Not cached. */
    static QFFont* newWithPlatformFont(std::unique_ptr<QFPlatformFont> font);

    /** The folder of the font faces, read when the first font is made: the "Fonts" folder
     *  beside the module unless set before (tests set the build's). */
    static void setFontFolder(const std::string& folder);
    /** The process's font system, made on first use; null when the faces cannot be read. */
    static QFPlatformFontSystem* getFontSystem();

    /** The cached font of the family (an unknown one is the generic sans-serif), flags AND 3
     *  and em size; null for a null name, a size that is not positive and finite, or when the
     *  font cannot be made. */
    static QFFont* getFontWithNameFlagsSize(QFString* name, int32_t flags, float size);
    /** Arial for 0 < size < 12, else the default GUI font at the size (its own size for 0),
     *  cached by the truncated size: the first request of a key decides the font. */
    static QFFont* getSystemFontOfSize(float size);
    static QFFont* getSystemFont();
    /** The current appearance's user font; null while there is no current appearance. */
    static QFFont* getUserFont();
    /** The variable-pitch stock font at the size (its own size for 0), cached by the truncated size. */
    static QFFont* getVariableFontOfSize(float size);
    /** Empties and releases the caches; the termination handler calls it. */
    static void releaseCaches();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Makes this the current context's font, which must exist. */
    void setInCurrentContext();
    /** The em size in pixels. */
    float getPointSize();
    /** The cell ascent: usWinAscent × size / unitsPerEm. */
    float getAscender();
    /** The size less the ascender. */
    float getDescender();
    /** The family as asked for (autoreleased). */
    QFString* getFamilyName();
    /** 1 when bold, plus 2 when italic. */
    int32_t getTraits();
    /** The cached font of the same family and traits at the size, which must be above 0. */
    QFFont* getFontWithSize(float size);
    /** The cached font of the same family and size with the traits added; the font's own traits
     *  when the requested ones share a bit with them. */
    QFFont* getFontByAddingTraits(int32_t traits);
    /** The advance width of the text and its height in whole lines (line height =
     *  (usWinAscent + usWinDescent) × size / unitsPerEm); (0, size) for a null or empty text. */
    QFSize getSizeOfString(QFString* string);
    /** The size of one UTF-16 unit as it stands before the next one (a space for 0). The first
     *  half of a surrogate pair measures the pair, any low surrogate 0 wide (the second half of
     *  a pair cannot be told from a lone one), a lone high one U+FFFD. */
    QFSize getSizeOfCharacter(char16_t character, char16_t next);
    /** The family, size and traits as a description, made on first request and kept. */
    QFFontDescription* getFontDescription();
    QFPlatformFont* getPlatformFont() const { return _platformFont.get(); }

private:
    std::unique_ptr<QFPlatformFont> _platformFont;
    QFFontDescription* _description = nullptr;
};

/** The font unchanged; table data fields call it before drawing text. */
QFFont* QFFontForDrawingSize(QFFont* font, float width, float height);
