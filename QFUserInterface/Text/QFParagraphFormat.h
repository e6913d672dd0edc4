#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFCharacterFormat;
class QFClassDescription;
class QFList;
class QFParagraphTab;

/**
 * How a paragraph is aligned and spaced, and the character format of text that has none of its
 * own. Alignment: 0 left, 1 right, 2 centred, 3 justified (the line breaker reads the low four
 * bits). The line spacing is added below every line. The default character format's font also
 * gives the caret height of an empty text.
 *
 * Changing a member tells no layout: the layout's owner invalidates it.
 *
 * Ownership: retains its default character format and owns its tab list. User-interface thread
 * only.
 *
 *     QFParagraphFormat* format = QFAutorelease(QFNew<QFParagraphFormat>());
 *     format->setTextAlignment(2);
 *     format->setDefaultCharacterFormat(characterFormat);
 */
class QFParagraphFormat : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    /** Alignment 0, line spacing 2, no default character format, an empty tab list. */
    void initObject() override;
    void releaseObjects() override;

    virtual void setTextAlignment(int32_t alignment);
    virtual int32_t getTextAlignment();
    /** Retains the new format and releases the old one. */
    virtual void setDefaultCharacterFormat(QFCharacterFormat* format);
    virtual QFCharacterFormat* getDefaultCharacterFormat();
    virtual void setLineSpacing(float spacing);
    virtual float getLineSpacing();
    virtual void addTab(QFParagraphTab* tab);
    virtual void removeTab(QFParagraphTab* tab);
    /** Replaces the tabs with the list's elements. */
    virtual void setTabs(QFList* tabs);
    /** The format's own tab list. */
    virtual QFList* getTabs();
    /** The receiver. */
    virtual QFParagraphFormat* getParagraphFormat();

private:
    int32_t _textAlignment = 0;
    float _lineSpacing = 2.0f;
    QFCharacterFormat* _defaultCharacterFormat = nullptr;
    QFList* _tabs = nullptr;
};
