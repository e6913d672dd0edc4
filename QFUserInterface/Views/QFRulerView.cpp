/*
 * Draws a placeholder ruler and works out its role from where it sits in the view tree. A ruler is
 * the document of a ruler clip view whose master is the document's clip view, so every question it
 * asks goes through that master. Orientation comes from comparing the ruler with the rulers the
 * master has registered. Drawing depends on that orientation: with neither role, only the grey
 * background is painted.
 */
#include "QFUserInterface/Views/QFRulerView.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Views/QFClipView.h"
#include "QFUserInterface/Views/QFScrollView.h"

namespace {

constexpr float kBaseThickness = 15.0f;
constexpr float kPlaceholderGrey = 0.333f;
// The placeholder divides the ruler into this many parts, a tick at each end.
constexpr float kTickParts = 20.0f;
// Ticks start this far in from the top (horizontal) or left (vertical) edge and run to the
// baseline, which sits 2 in from the opposite edge.
constexpr float kTickTop = 8.0f;

} // namespace

QFClassDescription* QFRulerView::getClassDescription()
{
    // Registers the class under QFView, with a bare factory the class system uses to make
    // instances.
    static constexpr QFClassRecord kRecord { "QFRulerView", "QFView", &QFMakeBare<QFRulerView> };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

void QFRulerView::initObject()
{
    QFView::initObject();
    // A fresh ruler is therefore 15 by 15; the scroll view's layout later sizes the ruler's clip
    // view from this frame.
    const float t = getRuleThickness();
    setFrame(0, 0, t, t);
}

float QFRulerView::getRuleThickness()
{
    return kBaseThickness;
}

QFClipView* QFRulerView::getClipView()
{
    // The enclosing clip view is the ruler's own clip view, and its master is the document's clip
    // view, which is what this answers.
    auto* enclosing = dynamic_cast<QFClipView*>(getEnclosingClipView());
    return enclosing ? enclosing->getMasterClipView() : nullptr;
}

bool QFRulerView::isHorizontalRuler()
{
    QFAssertOr(getClipView(), return false);
    // Compares against the ruler the master has registered, so a ruler set on neither axis answers
    // false to both checks.
    return getClipView()->getHorizontalRulerView() == this;
}

bool QFRulerView::isVerticalRuler()
{
    QFAssertOr(getClipView(), return false);
    return getClipView()->getVerticalRulerView() == this;
}

QFView* QFRulerView::getClientView()
{
    // The master's document is preferred; the enclosing scroll view's document is used only when
    // the master is missing or has no document.
    if (QFClipView* clipView = getClipView()) {
        if (QFView* document = clipView->getDocumentView())
            return document;
    }
    auto* scrollView = dynamic_cast<QFScrollView*>(getEnclosingScrollView());
    return scrollView ? scrollView->getDocumentView() : nullptr;
}

void QFRulerView::drawRect(QFRect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (!gc)
        return;
    const QFRect b = getBounds();
    // The grey fill covers the whole bounds even when the ruler has no role; outside a clip view
    // the role checks assert and answer false, so drawing stops after this fill.
    gc->setColor(QFColor::createWithRedGreenBlue(kPlaceholderGrey, kPlaceholderGrey, kPlaceholderGrey));
    gc->fillRect(b.x, b.y, b.width, b.height);
    gc->setLineWidth(1);
    const bool horizontal = isHorizontalRuler();
    const bool vertical = isVerticalRuler();
    if (!horizontal && !vertical)
        return;
    gc->setColor(QFColor::createWithRedGreenBlue(0, 0, 0));
    const float length = horizontal ? b.width : b.height;
    // The baseline runs along the edge next to the document, 2 in from the bottom of a horizontal
    // ruler or from the right of a vertical one.
    if (horizontal)
        gc->drawLine(b.x, b.y + b.height - 2, b.x + b.width - 1, b.y + b.height - 2);
    else
        gc->drawLine(b.x + b.width - 2, b.y, b.x + b.width - 2, b.y + b.height - 1);
    // A ruler of no length has no spacing to step by: it draws no ticks.
    const float step = length / kTickParts;
    if (step <= 0)
        return;
    // With length 200 the step is 10, so d takes -1, 9, up to 199, giving 21 ticks; the last one
    // meets the end of the baseline at offset width minus 1.
    for (float d = -1; d < length; d += step) {
        if (horizontal)
            gc->drawLine(b.x + d, b.y + kTickTop, b.x + d, b.y + b.height - 2);
        else
            gc->drawLine(b.x + kTickTop, b.y + d, b.x + b.width - 2, b.y + d);
    }
}
