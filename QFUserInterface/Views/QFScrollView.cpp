/*
 * Lays out a scroll view out of a document clip view, optional scrollers, ruler clip views, a
 * horizontal client strip and auxiliary views beside the scrollers. Every setter changes one part
 * and then calls tile, which recomputes all frames from the bounds, the appearance metrics and the
 * parts present. The scrollers and rulers are linked both ways with the document clip view, so
 * setters unlink the old part before replacing it. Owned parts are encoded and decoded in one
 * fixed order, and the auxiliary views are held only as back references.
 */
#include "QFUserInterface/Views/QFScrollView.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Controls/QFButton.h"
#include "QFUserInterface/Controls/QFScroller.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/Views/QFClipView.h"
#include "QFUserInterface/Views/QFRulerView.h"

namespace {

// A new scroll view and its document clip view both start as squares of this side.
constexpr float kInitialSize = 200.0f;
// A scroller keeps at least this much of its length beside an auxiliary view.
constexpr float kAuxiliaryMargin = 45.0f;
constexpr float kValidationBadgeMargin = 4.0f;
// Autoresizing of the parts: 1 flexible left margin, 2 width, 8 top margin, 16 height.
constexpr int32_t kClipViewMask = 18;
// Decomposed by the bits above: 18 is width and height; 10 is width and top margin, keeping the
// horizontal scroller at the bottom; 17 is left margin and height, keeping the vertical scroller
// at the right; 9 is left and top margin; 1 and 8 are one margin each.
constexpr int32_t kHorizontalScrollerMask = 10;
constexpr int32_t kVerticalScrollerMask = 17;
constexpr int32_t kHorizontalRulerMask = 2;
constexpr int32_t kVerticalRulerMask = 16;
constexpr int32_t kVerticalBottomMask = 9;
constexpr int32_t kVerticalTopMask = 1;
constexpr int32_t kHorizontalRightMask = 9;
constexpr int32_t kHorizontalLeftMask = 8;

// The zoom images are shared by all scroll views and stay cached until the task's termination
// handler releases them.
QFImage* gZoomInImage = nullptr;
QFImage* gZoomOutImage = nullptr;
bool gZoomHandlerRegistered = false;

// Clearing the flag lets the next initObject register the handler again, so the images are
// released again at that task's end.
void releaseZoomImages(void*)
{
    QFRelease(gZoomInImage);
    QFRelease(gZoomOutImage);
    gZoomHandlerRegistered = false;
}

QFColor* zoomKeyColor()
{
    return QFColor::createWithRedGreenBlue(0, 1, 0);
}

// The drawn stand-in of a zoom image: a black polygon on the key colour.
QFImage* drawnZoomImage(const QFPoint (&corners)[5])
{
    // The image is created owned, and that reference goes to the cache slot in zoomImage.
    QFImage* image = QFNew<QFImage>();
    image->initClearedWithSize(10, 10, 32, false, zoomKeyColor());
    image->lockFocus();
    QFGraphicsContext* gc = image->getGraphicsContext();
    gc->setLineWidth(0);
    gc->setColor(QFColor::createWithRedGreenBlue(0, 0, 0));
    gc->beginPath();
    gc->moveTo(corners[0].x, corners[0].y);
    for (int32_t i = 1; i < 5; i++)
        gc->lineTo(corners[i].x, corners[i].y);
    gc->closePath();
    gc->fillPath();
    gc->strokePath();
    gc->endPath();
    image->unlockFocus();
    return image;
}

QFImage* zoomImage(QFImage*& slot, int32_t id, const QFPoint (&corners)[5])
{
    // Fills the slot only on the first request: a stored image is retained first, and only if none
    // exists under that id is the polygon drawn instead.
    if (!slot) {
        slot = QFRetain(QFImage::getImageWithId(id, zoomKeyColor()));
        if (!slot)
            slot = drawnZoomImage(corners);
    }
    return slot;
}

QFButton* newZoomButton(QFImage* image, const char* action, QFClipView* clipView, QFRect frame)
{
    // Autoreleased, so the holder view it is added to decides how long it lives; it sends its
    // action to the document clip view.
    QFButton* button = QFAutorelease(QFNew<QFButton>());
    button->setBorderStyle(6);
    button->setImage(image);
    button->setBordered(true);
    button->setContinuous(true);
    button->setFrame(frame);
    button->setActionName(QFString::createWithCString(action));
    button->setResponder(clipView);
    return button;
}

void setEdited(QFObject* object, bool value, const char* key)
{
    // Reports the coming value under the key, wrapped as a number, before the edit applies it.
    object->willSetValueForKey(QFNumber::createWithBool(value), QFString::createWithCString(key));
}

} // namespace

QFClassDescription* QFScrollView::getClassDescription()
{
    // To-one members are owned and match the releases in releaseObjects; the four auxiliary views
    // are back references and are never released here.
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFScrollView, _clipView, "QFClipView"),
        QF_TO_ONE(QFScrollView, _horizontalScroller, "QFScroller"),
        QF_TO_ONE(QFScrollView, _verticalScroller, "QFScroller"),
        QF_TO_ONE(QFScrollView, _horizontalRulerClipView, "QFClipView"),
        QF_TO_ONE(QFScrollView, _verticalRulerClipView, "QFClipView"),
        QF_TO_ONE(QFScrollView, _verticalClient, "QFClipView"),
        QF_TO_ONE(QFScrollView, _horizontalClient, "QFClipView"),
        QF_TO_ONE(QFScrollView, _rulerAuxiliaryView, "QFView"),
        QF_BACK_REFERENCE(QFScrollView, _verticalBottomAuxiliaryView, "QFView"),
        QF_BACK_REFERENCE(QFScrollView, _verticalTopAuxiliaryView, "QFView"),
        QF_BACK_REFERENCE(QFScrollView, _horizontalRightAuxiliaryView, "QFView"),
        QF_BACK_REFERENCE(QFScrollView, _horizontalLeftAuxiliaryView, "QFView"),
        QF_ATTRIBUTE(QFScrollView, _borderStyle, 'i'),
        QF_ATTRIBUTE(QFScrollView, _keepsSpaceForWindowResizeButton, 'b'),
        QF_ATTRIBUTE(QFScrollView, _reserved, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFScrollView", "QFView", &QFMakeBare<QFScrollView>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

void QFScrollView::initObject()
{
    QFView::initObject();
    // Registration needs a current task; without one it is tried again by the next scroll view
    // created.
    if (!gZoomHandlerRegistered) {
        if (QFTask* task = QFTask::getCurrentTask()) {
            task->addTerminationHandler(&releaseZoomImages, nullptr);
            gZoomHandlerRegistered = true;
        }
    }
    setFrame(0, 0, kInitialSize, kInitialSize);
    setAutoresizesSubviews(true);
    _borderStyle = 0;
    _keepsSpaceForWindowResizeButton = false;
    // The document clip view is created owned and never maintains scroller or ruler geometry
    // itself, because tile sets its frame.
    _clipView = QFNew<QFClipView>();
    _clipView->setMaintainsVerticalScrollerGeometry(false);
    _clipView->setMaintainsHorizontalScrollerGeometry(false);
    _clipView->setMaintainsVerticalRulerGeometry(false);
    _clipView->setMaintainsHorizontalRulerGeometry(false);
    _clipView->setHasBoxView(false);
    _clipView->setEnclosingFrame(0, 0, kInitialSize, kInitialSize);
    _clipView->setAutoresizingMask(kClipViewMask);
    addSubview(_clipView);
    _reserved = false;
}

void QFScrollView::releaseObjects()
{
    QFRelease(_validationError);
    QFRelease(_clipView);
    // Each scroller is cut off from the clip view before its release, so no scroller keeps
    // pointing at the released clip view.
    for (QFScroller** slot : { &_horizontalScroller, &_verticalScroller }) {
        if (*slot)
            (*slot)->setClipView(nullptr);
        QFRelease(*slot);
    }
    QFRelease(_horizontalRulerClipView);
    QFRelease(_verticalRulerClipView);
    QFRelease(_verticalClient);
    QFRelease(_horizontalClient);
    QFRelease(_rulerAuxiliaryView);
    QFView::releaseObjects();
}

void QFScrollView::initWithCoder(QFCoder* coder)
{
    QFView::initWithCoder(coder);
    // Parts held already are dropped first so that the decoded ones take their slots.
    QFRelease(_clipView);
    QFRelease(_horizontalScroller);
    QFRelease(_verticalScroller);
    QFRelease(_horizontalRulerClipView);
    QFRelease(_verticalRulerClipView);
    QFRelease(_verticalClient);
    QFRelease(_horizontalClient);
    QFRelease(_rulerAuxiliaryView);
    // The read order must match the write order in encodeWithCoder exactly, since each object is
    // read by position; the same class name appears several times.
    auto* clipView = static_cast<QFClipView*>(coder->decodeObjectOfClass("QFClipView"));
    auto* horizontalScroller = static_cast<QFScroller*>(coder->decodeObjectOfClass("QFScroller"));
    auto* verticalScroller = static_cast<QFScroller*>(coder->decodeObjectOfClass("QFScroller"));
    auto* horizontalRulerClip = static_cast<QFClipView*>(coder->decodeObjectOfClass("QFClipView"));
    auto* verticalRulerClip = static_cast<QFClipView*>(coder->decodeObjectOfClass("QFClipView"));
    auto* verticalClient = static_cast<QFClipView*>(coder->decodeObjectOfClass("QFClipView"));
    auto* horizontalClient = static_cast<QFClipView*>(coder->decodeObjectOfClass("QFClipView"));
    auto* rulerAuxiliary = static_cast<QFView*>(coder->decodeObjectOfClass("QFView"));
    // The auxiliary views are assigned without a retain, matching their back-reference role.
    _verticalBottomAuxiliaryView = static_cast<QFView*>(coder->decodeObjectOfClass("QFView"));
    _verticalTopAuxiliaryView = static_cast<QFView*>(coder->decodeObjectOfClass("QFView"));
    _horizontalRightAuxiliaryView = static_cast<QFView*>(coder->decodeObjectOfClass("QFView"));
    _horizontalLeftAuxiliaryView = static_cast<QFView*>(coder->decodeObjectOfClass("QFView"));
    _clipView = QFRetain(clipView);
    _horizontalScroller = QFRetain(horizontalScroller);
    _verticalScroller = QFRetain(verticalScroller);
    _horizontalRulerClipView = QFRetain(horizontalRulerClip);
    _verticalRulerClipView = QFRetain(verticalRulerClip);
    _verticalClient = QFRetain(verticalClient);
    _horizontalClient = QFRetain(horizontalClient);
    _rulerAuxiliaryView = QFRetain(rulerAuxiliary);
    // The int and the two bools come after all twelve objects, in the order they are encoded.
    _borderStyle = coder->decodeInt();
    _keepsSpaceForWindowResizeButton = coder->decodeBool();
    _reserved = coder->decodeBool();
}

void QFScrollView::encodeWithCoder(QFCoder* coder)
{
    QFView::encodeWithCoder(coder);
    // Null parts are still encoded, so each of the twelve positions is always written and the
    // decoder can read by position.
    for (QFObject* object : { static_cast<QFObject*>(_clipView), static_cast<QFObject*>(_horizontalScroller),
             static_cast<QFObject*>(_verticalScroller), static_cast<QFObject*>(_horizontalRulerClipView),
             static_cast<QFObject*>(_verticalRulerClipView), static_cast<QFObject*>(_verticalClient),
             static_cast<QFObject*>(_horizontalClient), static_cast<QFObject*>(_rulerAuxiliaryView),
             static_cast<QFObject*>(_verticalBottomAuxiliaryView), static_cast<QFObject*>(_verticalTopAuxiliaryView),
             static_cast<QFObject*>(_horizontalRightAuxiliaryView), static_cast<QFObject*>(_horizontalLeftAuxiliaryView) })
        coder->encodeObject(object);
    coder->encodeInt(_borderStyle);
    coder->encodeBool(_keepsSpaceForWindowResizeButton);
    coder->encodeBool(_reserved);
}

namespace {

// These entries let the six methods be called by name through invokeSelectorWithArguments; the
// entries marked edit announce the change before applying it.
constexpr QFMethodRow<QFScrollView> kScrollViewMethods[] {
    QF_UNANNOUNCED_METHOD_NAMED(QFScrollView, "_editHasVerticalScroller", &QFScrollView::editHasVerticalScroller),
    QF_UNANNOUNCED_METHOD_NAMED(QFScrollView, "_editHasHorizontalScroller", &QFScrollView::editHasHorizontalScroller),
    QF_UNANNOUNCED_METHOD_NAMED(QFScrollView, "_editBorderStyle", &QFScrollView::editBorderStyle),
    QF_UNANNOUNCED_METHOD_NAMED(QFScrollView, "_editKeepsSpaceForWindowResizeButton", &QFScrollView::editKeepsSpaceForWindowResizeButton),
    QF_UNANNOUNCED_METHOD_NAMED(QFScrollView, "setHasHorizontalScroller", &QFScrollView::setHasHorizontalScroller),
    QF_UNANNOUNCED_METHOD_NAMED(QFScrollView, "setHasVerticalScroller", &QFScrollView::setHasVerticalScroller),
};

} // namespace

intptr_t QFScrollView::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // A selector not in the table goes to QFView.
    if (const QFMethodRow<QFScrollView>* row = QFFindMethod<QFScrollView>(kScrollViewMethods, selector))
        return row->invoke(this, arguments);
    return QFView::invokeSelectorWithArguments(selector, arguments);
}

void QFScrollView::editHasVerticalScroller(bool flag)
{
    setEdited(this, flag, "hasVerticalScroller");
    setHasVerticalScroller(flag);
}

void QFScrollView::editHasHorizontalScroller(bool flag)
{
    setEdited(this, flag, "hasHorizontalScroller");
    setHasHorizontalScroller(flag);
}

void QFScrollView::editBorderStyle(int32_t style)
{
    // Unlike the bool edits, the style is wrapped as an int number.
    willSetValueForKey(QFNumber::createWithInt(style), QFSTR("borderStyle"));
    setBorderStyle(style);
}

void QFScrollView::editKeepsSpaceForWindowResizeButton(bool flag)
{
    setEdited(this, flag, "keepsSpaceForWindowResizeButton");
    setKeepsSpaceForWindowResizeButton(flag);
}

// The document view and scrollers.

void QFScrollView::setDocumentView(QFView* view)
{
    // Without a document clip view the document cannot be set or read, and the getter answers
    // null.
    QFAssertOr(_clipView, return);
    _clipView->setDocumentView(view);
}

QFView* QFScrollView::getDocumentView()
{
    QFAssertOr(_clipView, return nullptr);
    return _clipView->getDocumentView();
}

void QFScrollView::setHasHorizontalScroller(bool flag)
{
    // Asking for a scroller that exists already, or removing one that is absent, changes nothing
    // but still re-tiles.
    if (flag && !_horizontalScroller) {
        QFScroller* scroller = QFAutorelease(QFNew<QFScroller>());
        setHorizontalScroller(scroller);
        addSubview(scroller);
    } else if (!flag && _horizontalScroller) {
        // It is removed before setHorizontalScroller drops the reference that this scroll view
        // holds.
        if (_isSubview(_horizontalScroller))
            removeSubview(_horizontalScroller);
        setHorizontalScroller(nullptr);
    }
    // This second tile is needed because tile counts a scroller only once it is a subview, which
    // it was not during the tile inside setHorizontalScroller.
    tile();
}

void QFScrollView::setHasVerticalScroller(bool flag)
{
    if (flag && !_verticalScroller) {
        QFScroller* scroller = QFAutorelease(QFNew<QFScroller>());
        setVerticalScroller(scroller);
        addSubview(scroller);
    } else if (!flag && _verticalScroller) {
        if (_isSubview(_verticalScroller))
            removeSubview(_verticalScroller);
        setVerticalScroller(nullptr);
    }
    tile();
}

void QFScrollView::setHorizontalScroller(QFScroller* scroller)
{
    QFAssertOr(_clipView, return);
    // The old scroller and the clip view are unlinked both ways before QFAssign replaces the
    // reference.
    if (_horizontalScroller) {
        _horizontalScroller->setClipView(nullptr);
        _clipView->setHorizontalScroller(nullptr);
    }
    QFAssign(_horizontalScroller, scroller);
    if (scroller) {
        scroller->setClipView(_clipView);
        // This installs the scroller but does not add it as a subview; until a caller adds it,
        // tile ignores it.
        scroller->setAutoresizingMask(kHorizontalScrollerMask);
        _clipView->setHorizontalScroller(scroller);
    }
    tile();
}

void QFScrollView::setVerticalScroller(QFScroller* scroller)
{
    QFAssertOr(_clipView, return);
    if (_verticalScroller) {
        _verticalScroller->setClipView(nullptr);
        _clipView->setVerticalScroller(nullptr);
    }
    QFAssign(_verticalScroller, scroller);
    if (scroller) {
        scroller->setClipView(_clipView);
        scroller->setAutoresizingMask(kVerticalScrollerMask);
        _clipView->setVerticalScroller(scroller);
    }
    tile();
}

// Rulers and clients.

QFClipView* QFScrollView::_makeRulerClipView(QFRulerView* ruler, int32_t mask, QFClipView* master)
{
    // The ruler clip view is returned owned and its reference goes into the caller's slot; like
    // the document clip view, it maintains no geometry itself.
    QFClipView* rulerClip = QFNew<QFClipView>();
    rulerClip->setMaintainsVerticalScrollerGeometry(false);
    rulerClip->setMaintainsHorizontalScrollerGeometry(false);
    rulerClip->setMaintainsVerticalRulerGeometry(false);
    rulerClip->setMaintainsHorizontalRulerGeometry(false);
    rulerClip->setDocumentView(ruler);
    // The master link ties the ruler's scrolling to the document clip view along one axis.
    rulerClip->setMasterClipView(master);
    rulerClip->setFrame(ruler->getFrame());
    rulerClip->setEnclosingFrame(ruler->getFrame());
    rulerClip->setAutoresizingMask(mask);
    addSubview(rulerClip);
    return rulerClip;
}

void QFScrollView::_detachRulerClipView(QFClipView*& slot)
{
    if (!slot)
        return;
    // The master link is cut first so the document clip view no longer drives a clip view that is
    // going away.
    slot->setMasterClipView(nullptr);
    if (_isSubview(slot))
        removeSubview(slot);
    QFRelease(slot);
}

void QFScrollView::setHorizontalRulerView(QFRulerView* ruler)
{
    // The document clip view drops its record of the ruler only after the old ruler clip view is
    // detached; passing null just removes the ruler.
    if (_horizontalRulerClipView) {
        _detachRulerClipView(_horizontalRulerClipView);
        _clipView->setHorizontalRulerView(nullptr);
    }
    if (ruler) {
        _horizontalRulerClipView = _makeRulerClipView(ruler, kHorizontalRulerMask, _clipView);
        _clipView->setHorizontalRulerView(ruler);
    }
    tile();
}

void QFScrollView::setVerticalRulerView(QFRulerView* ruler)
{
    if (_verticalRulerClipView) {
        _detachRulerClipView(_verticalRulerClipView);
        _clipView->setVerticalRulerView(nullptr);
    }
    if (ruler) {
        _verticalRulerClipView = _makeRulerClipView(ruler, kVerticalRulerMask, _clipView);
        _clipView->setVerticalRulerView(ruler);
    }
    tile();
}

QFRulerView* QFScrollView::getHorizontalRulerView()
{
    return _horizontalRulerClipView ? dynamic_cast<QFRulerView*>(_horizontalRulerClipView->getDocumentView()) : nullptr;
}

QFRulerView* QFScrollView::getVerticalRulerView()
{
    return _verticalRulerClipView ? dynamic_cast<QFRulerView*>(_verticalRulerClipView->getDocumentView()) : nullptr;
}

void QFScrollView::setHorizontalClient(QFClipView* client)
{
    if (_horizontalClient) {
        // The old client stays alive until the current pool drains.
        QFAutorelease(QFRetain(_horizontalClient));
        // The client's own vertical ruler clip view is also a subview of this scroll view and is
        // taken out along with the client.
        if (QFClipView* oldRulerClip = _horizontalClient->getVerticalRulerClipView()) {
            if (_isSubview(oldRulerClip))
                removeSubview(oldRulerClip);
        }
        if (_isSubview(_horizontalClient))
            removeSubview(_horizontalClient);
    }
    QFAssign(_horizontalClient, client);
    if (client) {
        client->setMaintainsVerticalScrollerGeometry(false);
        client->setMaintainsHorizontalScrollerGeometry(false);
        client->setMaintainsVerticalRulerGeometry(false);
        client->setMaintainsHorizontalRulerGeometry(false);
        addSubview(client);
        QFRulerView* ruler = client->getVerticalRulerView();
        // A client that has a vertical ruler but no ruler clip view gets one here, with the client
        // as master, so that ruler scrolls with the client.
        if (ruler && !client->getVerticalRulerClipView()) {
            QFClipView* rulerClip = QFNew<QFClipView>();
            rulerClip->setMaintainsVerticalScrollerGeometry(false);
            rulerClip->setMaintainsHorizontalScrollerGeometry(false);
            rulerClip->setMaintainsVerticalRulerGeometry(false);
            rulerClip->setMaintainsHorizontalRulerGeometry(false);
            rulerClip->setFrame(ruler->getBounds());
            rulerClip->setDocumentView(ruler);
            rulerClip->setMasterClipView(client);
            addSubview(rulerClip);
            // This method keeps no reference to the new ruler clip view after adding it; tile
            // reaches it only through the client.
            QFRelease(rulerClip);
        }
    }
    // The document clip view is told about the client even when it is null.
    _clipView->setHorizontalClient(client);
    tile();
}

// Auxiliary views.

void QFScrollView::setRulerAuxiliaryView(QFView* view)
{
    // The ruler auxiliary view is owned and fills the corner where the two rulers meet; mask 0
    // keeps it fixed.
    if (_rulerAuxiliaryView && _rulerAuxiliaryView->getSuperview())
        _rulerAuxiliaryView->removeFromSuperview();
    QFAssign(_rulerAuxiliaryView, view);
    if (view) {
        addSubview(view);
        view->setAutoresizingMask(0);
    }
    tile();
}

void QFScrollView::_setAuxiliaryView(QFView*& slot, QFView* view, int32_t mask)
{
    if (slot && slot->getSuperview())
        slot->removeFromSuperview();
    // The slot takes no reference, as a back reference; whoever owns the view keeps it alive.
    slot = view;
    if (view) {
        addSubview(view);
        view->setAutoresizingMask(mask);
    }
    tile();
}

void QFScrollView::setVerticalBottomAuxiliaryView(QFView* view)
{
    _setAuxiliaryView(_verticalBottomAuxiliaryView, view, kVerticalBottomMask);
}

void QFScrollView::setVerticalTopAuxiliaryView(QFView* view)
{
    _setAuxiliaryView(_verticalTopAuxiliaryView, view, kVerticalTopMask);
}

void QFScrollView::setHorizontalRightAuxiliaryView(QFView* view)
{
    _setAuxiliaryView(_horizontalRightAuxiliaryView, view, kHorizontalRightMask);
}

void QFScrollView::setHorizontalLeftAuxiliaryView(QFView* view)
{
    _setAuxiliaryView(_horizontalLeftAuxiliaryView, view, kHorizontalLeftMask);
}

// Border, zoom buttons, validation.

void QFScrollView::setBorderStyle(int32_t style)
{
    _borderStyle = style;
    tile();
}

void QFScrollView::setHasBorder(bool flag)
{
    // Turning the border on picks style 2 only when there is no border; a nonzero style already
    // set stays as it is.
    if (flag && _borderStyle == 0)
        setBorderStyle(2);
    else if (!flag && _borderStyle != 0)
        setBorderStyle(0);
}

void QFScrollView::setKeepsSpaceForWindowResizeButton(bool flag)
{
    _keepsSpaceForWindowResizeButton = flag;
    tile();
}

QFImage* QFScrollView::getZoomInImage()
{
    static constexpr QFPoint kCorners[5] { { 0, 9 }, { 3, 0 }, { 5, 5 }, { 7, 3 }, { 9, 9 } };
    // Image id 1 is looked up first, and these corners are drawn only when no such image exists.
    return zoomImage(gZoomInImage, 1, kCorners);
}

QFImage* QFScrollView::getZoomOutImage()
{
    static constexpr QFPoint kCorners[5] { { 2, 8 }, { 4, 3 }, { 5, 7 }, { 6, 5 }, { 7, 8 } };
    return zoomImage(gZoomOutImage, 2, kCorners);
}

void QFScrollView::addZoomButtons()
{
    // Only scrollers present now get buttons; a scroller added later has none.
    QFImage* zoomIn = getZoomInImage();
    QFImage* zoomOut = getZoomOutImage();
    if (_horizontalScroller) {
        const float s = _horizontalScroller->getFrame().height;
        QFView* holder = QFAutorelease(QFNew<QFView>());
        // The holder is two scroller thicknesses long: with s at 16 it is 32 by 16, with buttons
        // at x 0 and 16, stacked instead for the vertical scroller.
        holder->setFrame(0, 0, 2 * s, s);
        holder->addSubview(newZoomButton(zoomIn, "QFZoomInHorizontally", _clipView, { 0, 0, s, s }));
        holder->addSubview(newZoomButton(zoomOut, "QFZoomOutHorizontally", _clipView, { s, 0, s, s }));
        setHorizontalRightAuxiliaryView(holder);
    }
    if (_verticalScroller) {
        const float s = _verticalScroller->getFrame().width;
        QFView* holder = QFAutorelease(QFNew<QFView>());
        holder->setFrame(0, 0, s, 2 * s);
        holder->addSubview(newZoomButton(zoomIn, "QFZoomInVertically", _clipView, { 0, 0, s, s }));
        holder->addSubview(newZoomButton(zoomOut, "QFZoomOutVertically", _clipView, { 0, s, s, s }));
        setVerticalBottomAuxiliaryView(holder);
    }
}

void QFScrollView::setShowsValidationError(bool flag, QFObject* error)
{
    // A call with an unchanged flag returns here, so the error object is left as it was too.
    if (flag == _showsValidationError)
        return;
    _showsValidationError = flag;
    // The area invalidated is the bounds grown by 4 on each side.
    setNeedsDisplayInRect(QFExpandRect(getBounds(), kValidationBadgeMargin));
    QFAssign(_validationError, error);
}

// Layout.

void QFScrollView::tile()
{
    // Frames are worked out in one fixed order: border, scrollers, rulers, auxiliary views,
    // client, and finally the document clip view, which takes whatever is left.
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    QFRect r = getBounds();
    float b = 0;
    // b is the top inset of the bordered content, and the rulers and ruler auxiliary view are
    // placed at it; without a border it stays 0.
    if (_borderStyle && appearance) {
        r = appearance->getContentRectForControlType(_borderStyle, r);
        b = r.y;
    }
    // Without an appearance both scroller thicknesses fall back to 16.
    const float v = appearance ? appearance->getVerticalScrollerWidth() : 16.0f;
    const float h = appearance ? appearance->getHorizontalScrollerHeight() : 16.0f;
    QFRect hs = r;
    QFRect vs = r;
    const bool hasH = _isSubview(_horizontalScroller);
    const bool hasV = _isSubview(_verticalScroller);
    if (hasH) {
        // Example with bounds 200 by 200, no border, 16-thick scrollers: hs becomes 0, 184, 200,
        // 16 and the content height 184.
        hs = { r.x, r.y + r.height - h, r.width, h };
        r.height -= h;
    }
    if (hasV) {
        // vs keeps the height from before the horizontal scroller was taken off, so it runs the
        // full height: 184, 0, 16, 200 in the example, and the content is now 184 by 184.
        vs = { r.x + r.width - v, r.y, v, vs.height };
        r.width -= v;
    }
    // The inset pushes both scrollers outward by o onto the border, each lengthened by 2o along
    // its axis.
    const float o = _borderStyle && appearance ? appearance->getScrollViewBorderInset() : 0.0f;
    if (o != 0) {
        hs = { hs.x - o, hs.y + o, hs.width + 2 * o, hs.height };
        vs = { vs.x + o, vs.y - o, vs.width, vs.height + 2 * o };
    }
    // With both scrollers the corner goes to the vertical one, so the horizontal one shrinks to
    // 184 in the example.
    if (_horizontalScroller && ((hasH && hasV) || _keepsSpaceForWindowResizeButton))
        hs.width -= v;
    // Only when space is kept for the resize button does the vertical scroller also stop short,
    // leaving the corner to neither scroller.
    if (_verticalScroller && _keepsSpaceForWindowResizeButton && hasV)
        vs.height -= h;
    // The rulers are cut from the content first; with 15-thick rulers the 184 by 184 content
    // becomes 15, 15, 169, 169.
    if (_horizontalRulerClipView) {
        const float height = _horizontalRulerClipView->getFrame().height;
        r.y += height;
        r.height -= height;
    }
    if (_verticalRulerClipView) {
        const float width = _verticalRulerClipView->getFrame().width;
        r.x += width;
        r.width -= width;
    }
    // Each ruler spans only the content along its axis: horizontal 15, 0, 169, 15 and vertical 0,
    // 15, 15, 169 in the example.
    if (_horizontalRulerClipView) {
        const QFRect f { r.x, b, r.width, _horizontalRulerClipView->getFrame().height };
        _horizontalRulerClipView->setFrame(f);
        _horizontalRulerClipView->setEnclosingFrame(f);
    }
    if (_verticalRulerClipView) {
        const QFRect f { b, r.y, _verticalRulerClipView->getFrame().width, r.height };
        _verticalRulerClipView->setFrame(f);
        _verticalRulerClipView->setEnclosingFrame(f);
    }
    if (hasH) {
        QFRect t = hs;
        if (QFView* left = _horizontalLeftAuxiliaryView) {
            const float w = left->getFrame().width;
            // An auxiliary view is placed only if the scroller keeps more than 45 beside it: a
            // 32-long holder next to a 184 scroller fits, leaving the scroller 152.
            if (hs.width > w + kAuxiliaryMargin) {
                t.x = hs.x + w;
                t.width -= w;
                left->setFrame(hs.x, hs.y, w, hs.height);
            } else {
                // A view that does not fit is moved out of sight rather than removed, so a later
                // tile can show it again.
                left->moveOutOfSight();
            }
        }
        if (QFView* right = _horizontalRightAuxiliaryView) {
            const float w = right->getFrame().width;
            if (t.width > w + kAuxiliaryMargin) {
                t.width -= w;
                right->setFrame(hs.x + hs.width - w, hs.y, w, hs.height);
            } else {
                right->moveOutOfSight();
            }
        }
        _horizontalScroller->setFrame(t);
    } else {
        // Without a horizontal scroller its auxiliary views are hidden; the vertical ones, by
        // contrast, are left where they were.
        for (QFView* aux : { _horizontalLeftAuxiliaryView, _horizontalRightAuxiliaryView }) {
            if (aux)
                aux->moveOutOfSight();
        }
    }
    if (hasV) {
        QFRect t = vs;
        if (QFView* top = _verticalTopAuxiliaryView) {
            const float ht = top->getFrame().height;
            if (vs.height > ht + kAuxiliaryMargin) {
                t.y = vs.y + ht;
                t.height -= ht;
                top->setFrame(vs.x, vs.y, vs.width, ht);
            } else {
                top->moveOutOfSight();
            }
        }
        if (QFView* bottom = _verticalBottomAuxiliaryView) {
            const float hb = bottom->getFrame().height;
            if (t.height > hb + kAuxiliaryMargin) {
                t.height -= hb;
                bottom->setFrame(vs.x, vs.y + vs.height - hb, vs.width, hb);
            } else {
                bottom->moveOutOfSight();
            }
        }
        _verticalScroller->setFrame(t);
    }
    // The corner view shows only when both rulers exist, sized to the vertical ruler's width and
    // the horizontal ruler's height.
    if (_rulerAuxiliaryView) {
        if (_horizontalRulerClipView && _verticalRulerClipView)
            _rulerAuxiliaryView->setFrame(b, b, _verticalRulerClipView->getFrame().width, _horizontalRulerClipView->getFrame().height);
        else
            _rulerAuxiliaryView->moveOutOfSight();
    }
    // The client keeps its own height and takes the top strip of the content, pushing the document
    // clip view down by that height.
    if (_horizontalClient) {
        const float c = _horizontalClient->getFrame().height;
        _horizontalClient->setFrame(r.x, r.y, r.width, c);
        r.y += c;
        r.height -= c;
        // The client's ruler takes the top of the vertical ruler's strip, and the vertical ruler
        // is shortened by the same height so the two stack.
        if (QFClipView* clientRulerClip = _horizontalClient->getVerticalRulerClipView()) {
            if (_verticalRulerClipView) {
                const QFRect l = _verticalRulerClipView->getFrame();
                clientRulerClip->setFrame(l.x, l.y, l.width, c);
                _verticalRulerClipView->setFrame(l.x, l.y + c, l.width, l.height - c);
            } else {
                clientRulerClip->moveOutOfSight();
            }
        }
    }
    // The remaining rectangle goes to the document clip view, which then adjusts to its document's
    // frame.
    if (_clipView) {
        _clipView->setEnclosingFrame(r);
        _clipView->reflectDocumentViewFrame();
    }
}

void QFScrollView::frameDidChange()
{
    QFView::frameDidChange();
    // Every resize re-tiles, so the parts follow the new bounds.
    tile();
}

void QFScrollView::drawRect(QFRect)
{
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (_borderStyle && appearance && gc)
        appearance->drawBorder(gc, _borderStyle, getBounds());
}

void QFScrollView::drawSubviews(QFRect rect)
{
    // The error mark is drawn after the subviews, so it lies over them.
    QFView::drawSubviews(rect);
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (_showsValidationError && appearance && gc)
        appearance->drawErrorMark(gc, 0, getVisibleRect());
}

bool QFScrollView::canBecomeKeyView()
{
    QFView* document = _clipView ? _clipView->getDocumentView() : nullptr;
    // The scroll view is a key view only when its document exists and accepts keyboard focus.
    return QFView::canBecomeKeyView() && document && document->acceptsKeyboardFocus();
}

void QFScrollView::takeKeyboardFocus()
{
    QFView::takeKeyboardFocus();
    // Focus is passed on to the document, so typing reaches the document rather than the scroll
    // view.
    if (QFView* document = _clipView ? _clipView->getDocumentView() : nullptr)
        document->takeKeyboardFocus();
}
