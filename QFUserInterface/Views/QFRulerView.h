#pragma once

#include "QFUserInterface/Views/QFView.h"

class QFClipView;

/**
 * The base of the rulers: a strip above (horizontal) or left of (vertical) a scrolled document.
 * It is the document view of a ruler clip view whose master is the document's clip view; the
 * master keeps it as long as the document and scrolls it along one axis. Its role follows from
 * where it is installed. The base draws a neutral placeholder of 21 ticks; editors replace it.
 *
 * User-interface thread only.
 */
class QFRulerView : public QFView {
public:
    QFClassDescription* getClassDescription() override;
    /** A fresh ruler is a square of its thickness. */
    void initObject() override;

    /** Height of a horizontal ruler, width of a vertical one: 15 in the base. */
    virtual float getRuleThickness();
    /** The master of the clip view enclosing the ruler; null outside one or without master. */
    QFClipView* getClipView();
    /** Both need a clip view (an assertion failure otherwise, answering false). */
    bool isHorizontalRuler();
    bool isVerticalRuler();
    /** The document of the clip view, else of the enclosing scroll view; null without either. */
    QFView* getClientView();
    void drawRect(QFRect rect) override;
};
