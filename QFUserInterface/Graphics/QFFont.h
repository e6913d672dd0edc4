#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <memory>

class QFClassDescription;
class QFPlatformFont;

/**
 * A font: one face of the Platform font system at an em size in pixels, with the cell metrics
 * that text placement uses. Graphics contexts draw text in their state's font.
 *
 * This is the part of the font the graphics context needs; the process-wide font caches and
 * their look-ups by name and size build on it.
 *
 * Ownership: the font keeps its Platform font; the font system that made it must outlive it.
 * User-interface thread only.
 *
 *     QFFont* font = QFFont::newWithPlatformFont(fonts->createFont("Tahoma", 11, false, false));
 *     font->setInCurrentContext();
 */
class QFFont : public QFObject {
public:
    QFFont();
    ~QFFont() override;

    /** A new font over the Platform font, which it keeps; null for none. The caller owns it. */
    static QFFont* newWithPlatformFont(std::unique_ptr<QFPlatformFont> font);

    QFClassDescription* getClassDescription() override;

    /** Makes this the current context's font, which must exist. */
    void setInCurrentContext();
    /** The em size in pixels. */
    float getPointSize();
    /** The cell ascent: usWinAscent × size / unitsPerEm. */
    float getAscender();
    /** The size less the ascender. */
    float getDescender();
    QFPlatformFont* getPlatformFont() const { return _platformFont.get(); }

private:
    std::unique_ptr<QFPlatformFont> _platformFont;
};
