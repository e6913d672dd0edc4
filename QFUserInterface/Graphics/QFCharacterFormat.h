#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFColor;
class QFFont;
class QFFontDescription;
class QFStorage;

/**
 * The format of a run of text: its font (kept in archives as a QFFontDescription), text colour
 * and rendering style (0 the default, grey antialiasing; 1 grey antialiasing; 2 unantialiased,
 * fully hinted glyphs). A new format is black in the process-wide default style, which the
 * plug-in sets to 2 at launch. Its font is resolved from the description on demand.
 *
 * Ownership: retains its font, colour and description. User-interface thread only.
 *
 *     QFCharacterFormat* format = QFAutorelease(QFNew<QFCharacterFormat>());
 *     format->initWithFont(QFFont::getSystemFont());
 */
class QFCharacterFormat : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Takes the description's font when it gives one; raises "QFAssertionException" without a
     *  description. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    /** The same fonts (this one's against the other's getFont) and equal colours; the
     *  rendering style is not compared. */
    bool isEqual(QFObject* other) override;
    /** "setFont" and "getFont" are callable by name. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    virtual void initWithFont(QFFont* font);
    /** Keeps the font and its description, then tells formatDidChange. */
    virtual void setFont(QFFont* font);
    virtual QFFont* getFont();
    /** A hook for formats that lay text out again. */
    virtual void formatDidChange();
    virtual void setTextColor(QFColor* color);
    virtual QFColor* getTextColor();
    virtual int32_t getRenderingStyle();
    virtual void setRenderingStyle(int32_t style);
    QFFontDescription* getFontDescription() { return _fontDescription; }

    static int32_t getDefaultRenderingStyle();
    static void setDefaultRenderingStyle(int32_t style);

private:
    QFFont* _font = nullptr;
    QFColor* _textColor = nullptr;
    int32_t _renderingStyle = 0;
    QFFontDescription* _fontDescription = nullptr;
};
