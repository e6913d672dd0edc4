/*
 * Draws a titled border around grouped subviews through the current appearance and keeps its title
 * localized. The appearance supplies the border drawing, the content rectangle inside the border
 * and the larger display frame that takes in the title, so each of these needs a current
 * appearance; without one, getDisplayFrame falls back to the plain frame and
 * getContentRectForFrame to the rectangle it was given. Subviews are drawn under a clip to the
 * bounds, and localization swaps the title before the subviews are localized.
 */
#include "QFUserInterface/Views/QFBoxView.h"

#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"

QFClassDescription* QFBoxView::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // The member table drives archiving: the border style as an integer, the tile and title as
        // objects, the localizing flag as a boolean.
        QF_ATTRIBUTE(QFBoxView, _borderStyle, 'i'),
        QF_TO_ONE(QFBoxView, _backgroundTile, "QFImage"),
        QF_OBJECT_ATTRIBUTE(QFBoxView, _title, "QFString"),
        QF_ATTRIBUTE(QFBoxView, _localizesTitle, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFBoxView", "QFView", &QFMakeBare<QFBoxView>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

void QFBoxView::releaseObjects()
{
    QFRelease(_title);
    QFRelease(_backgroundTile);
    QFView::releaseObjects();
}

void QFBoxView::setBorderStyle(int32_t style)
{
    setNeedsDisplay();
    _borderStyle = style;
}

void QFBoxView::setTitle(QFString* title)
{
    // Pointer identity catches the same object and two nulls; isEqual catches equal strings held
    // by different objects. Either way nothing is retained anew and nothing is redisplayed.
    if (title == _title || (title && _title && _title->isEqual(title)))
        return;
    QFAssign(_title, title);
    setNeedsDisplay();
}

QFRect QFBoxView::getContentRectForFrame(QFRect rect)
{
    QFAppearance* a = QFAppearance::getCurrentAppearance();
    QFAssertOr(a, return rect);
    return a->getContentRectForControlType(_borderStyle, rect);
}

void QFBoxView::drawRect(QFRect)
{
    QFAssertOr(QFAppearance::getCurrentAppearance(), return);
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (gc)
        QFAppearance::getCurrentAppearance()->drawBorderWithTitle(gc, _borderStyle, getBounds(), _title);
}

void QFBoxView::drawSubviews(QFRect rect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (!gc) {
        QFView::drawSubviews(rect);
        return;
    }
    gc->saveGraphicsState();
    // The save/restore pair keeps this clip from leaking into whatever is drawn after the box's
    // subviews.
    gc->clipToRect(getBounds());
    QFView::drawSubviews(rect);
    gc->restoreGraphicsState();
}

QFRect QFBoxView::getDisplayFrame()
{
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    return appearance ? appearance->getTitledBorderRect(_borderStyle, _frame, _title) : _frame;
}

void QFBoxView::localize(QFObject* localeSource, QFString* table)
{
    if (_title && _localizesTitle) {
        auto* locale = dynamic_cast<QFLocale*>(localeSource);
        // A localeSource that is not a QFLocale falls back to the current locale.
        if (!locale)
            locale = QFLocale::getCurrentLocale();
        QFString* translation = locale ? locale->getLocalizedString(_title, table) : nullptr;
        // Only a translation that differs from the title replaces it, and through setTitle so the
        // box redisplays; the subviews are localized afterwards in either case.
        if (translation && !translation->isEqual(_title))
            setTitle(translation);
    }
    QFView::localize(localeSource, table);
}
