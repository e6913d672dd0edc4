#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFFont;
class QFString;

/**
 * What a font is, in a form archives and UI files keep: family name, em height in pixels and
 * style flags (1 bold, 2 italic). The font itself is resolved through QFFont's caches on first
 * request and kept until the description changes.
 *
 * Ownership: retains its name and its font. User-interface thread only.
 *
 *     QFFontDescription* d = QFAutorelease(QFNew<QFFontDescription>());
 *     d->setName(QFSTR("Tahoma"));
 *     d->setHeight(11);
 *     QFFont* font = d->getFont(); // null when no font can be made
 */
class QFFontDescription : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Each setter lets go of the resolved font first. */
    void setName(QFString* name);
    void setHeight(float height);
    void setStyle(int32_t flags);
    QFString* getName() { return _name; }
    float getHeight() const { return _height; }
    int32_t getStyle() const { return _style; }
    /** The resolved font, else QFFont::getFontWithNameFlagsSize of the values, kept; null
     *  without a name or when no font can be made. */
    QFFont* getFont();

private:
    QFString* _name = nullptr;
    float _height = 0;
    int32_t _style = 0;
    QFFont* _font = nullptr;
};
