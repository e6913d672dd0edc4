// The clip view's data, its accessories in the superview, the layout and the drawing.

#include "QFUserInterface/Views/QFClipView.h"

#include "Platform/Scheme/QFPlatformSystemScheme.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Controls/QFButton.h"
#include "QFUserInterface/Controls/QFScroller.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Views/QFBoxView.h"
#include "QFUserInterface/Views/QFRulerView.h"
#include "QFUserInterface/Windows/QFWindow.h"

namespace {


// Lets _editDocumentView be invoked by name through invokeSelectorWithArguments; this table is
// consulted before the superclass's.
constexpr QFMethodRow<QFClipView> kClipViewMethods[] {
    QF_UNANNOUNCED_METHOD_NAMED(QFClipView, "_editDocumentView", &QFClipView::editDocumentView),
};

// An all-zero rectangle counts as an enclosing frame the archive did not supply.
bool isZeroRect(QFRect r)
{
    return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0;
}

float thicknessOf(QFRulerView* ruler)
{
    // A missing ruler contributes no thickness, so the layout arithmetic can add it
    // unconditionally.
    return ruler ? ruler->getRuleThickness() : 0.0f;
}

} // namespace

QFClassDescription* QFClipView::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // releaseObjects releases exactly the to-one members; the back references (zoom buttons,
        // master, corner view, clients) are never released here, and their setters store them
        // without QFAssign.
        QF_TO_ONE(QFClipView, _docView, "QFView"),
        QF_TO_ONE(QFClipView, _hScroller, "QFScroller"),
        QF_TO_ONE(QFClipView, _vScroller, "QFScroller"),
        QF_BACK_REFERENCE(QFClipView, _vZoomInButton, "QFButton"),
        QF_BACK_REFERENCE(QFClipView, _vZoomOutButton, "QFButton"),
        QF_BACK_REFERENCE(QFClipView, _hZoomInButton, "QFButton"),
        QF_BACK_REFERENCE(QFClipView, _hZoomOutButton, "QFButton"),
        QF_TO_ONE(QFClipView, _hRulerView, "QFRulerView"),
        QF_TO_ONE(QFClipView, _vRulerView, "QFRulerView"),
        QF_BACK_REFERENCE(QFClipView, _master, "QFClipView"),
        QF_ATTRIBUTE(QFClipView, _enclosingFrame, 'R'),
        QF_ATTRIBUTE(QFClipView, _autoscrollingEnabled, 'b'),
        QF_TO_ONE(QFClipView, _backgroundColor, "QFColor"),
        QF_BACK_REFERENCE(QFClipView, _cornerView, "QFView"),
        QF_BACK_REFERENCE(QFClipView, _verticalClient, "QFClipView"),
        QF_BACK_REFERENCE(QFClipView, _horizontalClient, "QFClipView"),
        QF_TO_ONE(QFClipView, _boxView, "QFBoxView"),
        QF_ATTRIBUTE(QFClipView, _isWindowAligned, 'b'),
        QF_ATTRIBUTE(QFClipView, _isForwardingDraggingInfoToDocumentView, 'b'),
        QF_ATTRIBUTE(QFClipView, _isForwardingMouseEventsToDocumentView, 'b'),
        QF_ATTRIBUTE(QFClipView, _maintainsVerticalScrollerGeometry, 'b'),
        QF_ATTRIBUTE(QFClipView, _maintainsHorizontalScrollerGeometry, 'b'),
        QF_ATTRIBUTE(QFClipView, _maintainsVerticalRulerGeometry, 'b'),
        QF_ATTRIBUTE(QFClipView, _maintainsHorizontalRulerGeometry, 'b'),
        QF_ATTRIBUTE(QFClipView, _drawsBackground, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFClipView", "QFView", &QFMakeBare<QFClipView>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

void QFClipView::releaseObjects()
{
    // A scroller is unhooked only while it still points at this view, so one already given to
    // another clip view keeps that link.
    for (QFScroller* scroller : { _hScroller, _vScroller }) {
        if (scroller && scroller->getClipView() == this)
            scroller->setClipView(nullptr);
    }
    QFRelease(_docView);
    QFRelease(_backgroundColor);
    QFRelease(_boxView);
    QFRelease(_hScroller);
    QFRelease(_vScroller);
    QFRelease(_hRulerView);
    QFRelease(_vRulerView);
    QFView::releaseObjects();
}

void QFClipView::decodeValuesWithCoder(QFCoder* coder)
{
    QFView::decodeValuesWithCoder(coder);
    // An archive without an enclosing frame gets the decoded frame, so the first tile starts from
    // the view's real position rather than from a zero rectangle.
    if (isZeroRect(_enclosingFrame))
        _enclosingFrame = _frame;
}

intptr_t QFClipView::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Selectors listed in kClipViewMethods are served here; every other selector goes on to
    // QFView.
    if (const QFMethodRow<QFClipView>* row = QFFindMethod<QFClipView>(kClipViewMethods, selector))
        return row->invoke(this, arguments);
    return QFView::invokeSelectorWithArguments(selector, arguments);
}

// The document view.

void QFClipView::setDocumentView(QFView* view)
{
    // The old document view is removed only if it still has a superview; the new one is added
    // before the assignment, and QFAssign's reference keeps a view set twice alive across its
    // removal and re-adding.
    if (_docView && _docView->getSuperview())
        _docView->removeFromSuperview();
    if (view)
        addSubview(view);
    QFAssign(_docView, view);
    reflectDocumentViewFrame();
}

void QFClipView::editDocumentView(QFView* view)
{
    // The editing variant announces the change for the key docView before touching the tree, goes
    // through the editSubviews methods, and removes the old view only when this clip view is its
    // superview, unlike setDocumentView, which removes it from any superview.
    willSetValueForKey(view, QFSTR("docView"));
    if (_docView && _docView->getSuperview() == this)
        editSubviewsByRemovingView(_docView);
    if (view)
        editSubviewsByAddingView(view);
    QFAssign(_docView, view);
    reflectDocumentViewFrame();
}

// Layout.

float QFClipView::getScrollerThickness()
{
    // Read from the platform on every call, so all frames below follow the current system metric.
    return float(QFPlatformGetSystemMetric(QFPlatformSystemMetricHorizontalScrollArrowWidth));
}

QFRect QFClipView::_layoutRect()
{
    // Layout happens inside the box's border when there is a box, otherwise in the whole enclosing
    // frame.
    return _boxView ? _boxView->getContentRectForFrame(_enclosingFrame) : _enclosingFrame;
}

QFRect QFClipView::_horizontalZoomOutFrame(QFRect e)
{
    const float s = getScrollerThickness();
    // Example with s = 16 and e = (0, 0, 200, 100): f = (184, 85, 17, 15), one pixel wider and
    // shorter than the thickness and reaching one pixel into the scroller's row; a sizable window
    // moves x to 168, and a view not aligned to the window moves it two more, to 166.
    QFRect f { e.x + e.width - s, e.y + e.height - s + 1, s + 1, s - 1 };
    QFWindow* window = findWindow();
    if (window && (window->isWidthSizable() || window->isHeightSizable()))
        f.x -= s; // room for the window's resize grip
    if (!_isWindowAligned)
        f.x -= 2;
    return f;
}

QFRect QFClipView::_verticalZoomOutFrame(QFRect e)
{
    const float s = getScrollerThickness();
    // Example with s = 16 and e = (0, 0, 200, 100): a 16 by 16 square at x 184, y 69, or y 70 when
    // the view is window aligned, just above the horizontal scroller's row.
    return { e.x + e.width - s, e.y + e.height - 2 * s + 1 + (_isWindowAligned ? 1 : 0), s, s };
}

QFRect QFClipView::_horizontalScrollerFrame(QFRect e)
{
    const float s = getScrollerThickness();
    float width = e.width;
    // Each horizontal zoom button takes the zoom-out frame's width less one pixel, which is s,
    // since that frame is s + 1 wide.
    if (_hZoomInButton)
        width -= _horizontalZoomOutFrame(e).width - 1;
    if (_hZoomOutButton)
        width -= _horizontalZoomOutFrame(e).width - 1;
    // The vertical scroller's column is kept free only when this view also lays out that scroller.
    if (_maintainsVerticalScrollerGeometry && _vScroller)
        width -= s;
    return { e.x, e.y + e.height - s, width, s };
}

QFRect QFClipView::_verticalScrollerFrame(QFRect e)
{
    const float s = getScrollerThickness();
    float height = e.height;
    // A maintained horizontal scroller shortens the vertical one by s - 1, letting the two overlap
    // by a pixel.
    if (_maintainsHorizontalScrollerGeometry && _hScroller)
        height -= s - 1;
    // Each vertical zoom button removes its height less one, that is s - 1.
    for (QFButton* button : { _vZoomInButton, _vZoomOutButton }) {
        if (button)
            height -= _verticalZoomOutFrame(e).height - 1;
    }
    // Whatever lays the horizontal scroller out, the vertical one stops a pixel short of it.
    if (_hScroller)
        height -= 1;
    // Example with e = (0, 0, 200, 100), s = 16, a maintained horizontal scroller and no buttons:
    // height = 100 - 15 - 1 = 84, giving (184, 0, 16, 84).
    return { e.x + e.width - s, e.y, s, height };
}

QFRect QFClipView::_horizontalRulerClipFrame(QFRect e)
{
    // The strip runs along the top at the ruler's thickness, narrowed for a maintained vertical
    // scroller and moved right past a vertical ruler so that the two rulers never overlap.
    QFRect f { e.x, e.y, e.width, thicknessOf(_hRulerView) };
    if (_vScroller && _maintainsVerticalScrollerGeometry)
        f.width -= getScrollerThickness();
    if (_vRulerView) {
        const float tv = thicknessOf(_vRulerView);
        f.x += tv;
        f.width -= tv;
    }
    return f;
}

QFRect QFClipView::_verticalRulerClipFrame(QFRect e)
{
    QFRect f { e.x, e.y, thicknessOf(_vRulerView), e.height };
    // Unlike the horizontal strip, this one is shortened for any horizontal scroller, maintained
    // or not, and starts below the horizontal ruler.
    if (_hScroller)
        f.height -= getScrollerThickness();
    if (_hRulerView) {
        const float th = thicknessOf(_hRulerView);
        f.y += th;
        f.height -= th;
    }
    return f;
}

void QFClipView::setEnclosingFrame(float x, float y, float width, float height)
{
    // Callers place the outer frame; the inner frame and every accessory follow from tile.
    _enclosingFrame = { x, y, width, height };
    tile();
}

void QFClipView::tile()
{
    // A clip view that has a master is laid out by that master's tile, so it never tiles itself.
    if (_master)
        return;
    QFRect r = _enclosingFrame;
    if (_boxView) {
        _boxView->setFrame(_enclosingFrame);
        r = _boxView->getContentRectForFrame(_enclosingFrame);
    }
    // e stays the full layout rectangle for every accessory's frame, while r shrinks step by step
    // into this view's own frame.
    const QFRect e = r;
    if (_hScroller && _maintainsHorizontalScrollerGeometry) {
        const QFRect f = _horizontalScrollerFrame(e);
        _hScroller->setFrame(f);
        // The content ends where the horizontal scroller begins; below, the width likewise ends at
        // the vertical scroller's left edge.
        r.height = f.y - r.y;
    }
    if (_vScroller && _maintainsVerticalScrollerGeometry) {
        const QFRect f = _verticalScrollerFrame(e);
        _vScroller->setFrame(f);
        r.width = f.x - r.x;
    }
    QFClipView* hRulerClip = getHorizontalRulerClipView();
    if (hRulerClip && _maintainsHorizontalRulerGeometry) {
        const QFRect f = _horizontalRulerClipFrame(e);
        hRulerClip->setFrame(f);
        // The horizontal ruler strip is taken off the top of the content.
        r.height -= f.height;
        r.y += f.height;
    }
    if (_vRulerView && _maintainsVerticalRulerGeometry) {
        // A maintained vertical ruler must already sit in a ruler clip view; if it does not,
        // tiling stops here and this view's frame is left as it was.
        QFAssertOr(getVerticalRulerClipView(), return);
        QFClipView* vRulerClip = getVerticalRulerClipView();
        const QFRect f = _verticalRulerClipFrame(e);
        vRulerClip->setFrame(f);
        r.width -= f.width;
        r.x += f.width;
        // A client's own vertical ruler sits above this one.
        QFClipView* clientRulerClip = _horizontalClient && _horizontalClient->getVerticalRulerView()
            ? _horizontalClient->getVerticalRulerClipView()
            : nullptr;
        // Example: a ruler clip at (0, 20, 16, 80) and a client 30 high give the ruler clip (0,
        // 50, 16, 50) and the client's ruler clip (0, 20, its own width, 30).
        if (clientRulerClip) {
            const QFRect l = vRulerClip->getFrame();
            const float c = _horizontalClient->getEnclosingFrame().height;
            vRulerClip->setFrame(l.x, l.y + c, l.width, l.height - c);
            clientRulerClip->setFrame(l.x, l.y, clientRulerClip->getFrame().width, c);
        }
    }
    // The corner view fills the square where the two rulers meet, and only when this view lays out
    // both of them.
    if (_cornerView && _hRulerView && _vRulerView && _maintainsHorizontalRulerGeometry && _maintainsVerticalRulerGeometry)
        _cornerView->setFrame(e.x, e.y, thicknessOf(_vRulerView), thicknessOf(_hRulerView));
    const float s = getScrollerThickness();
    const QFRect vZoomOut = _verticalZoomOutFrame(e);
    const QFRect hZoomOut = _horizontalZoomOutFrame(e);
    if (_vZoomOutButton)
        _vZoomOutButton->setFrame(vZoomOut);
    if (_vZoomInButton)
        _vZoomInButton->setFrame(vZoomOut.x, vZoomOut.y - s, vZoomOut.width, vZoomOut.height);
    if (_hZoomOutButton)
        _hZoomOutButton->setFrame(hZoomOut);
    if (_hZoomInButton)
        _hZoomInButton->setFrame(hZoomOut.x - s, hZoomOut.y, hZoomOut.width, hZoomOut.height);
    // A horizontal client keeps its own enclosing height and takes the full-width top of what is
    // left; the rest becomes this view's frame.
    if (_horizontalClient && _maintainsVerticalRulerGeometry) {
        const float c = _horizontalClient->getEnclosingFrame().height;
        _horizontalClient->setFrame(r.x, r.y, r.width, c);
        r.height -= c;
        r.y += c;
    }
    setFrame(r);
    // The document view hears of the resize only after this view has its final frame.
    if (_docView)
        _docView->superviewDidResize();
}

void QFClipView::moveFrameBy(float dx, float dy)
{
    // Moves go through the enclosing frame so that every accessory moves along with the view.
    setEnclosingFrame(_enclosingFrame.x + dx, _enclosingFrame.y + dy, _enclosingFrame.width, _enclosingFrame.height);
}

void QFClipView::resizeWithOldSuperviewSize(float oldWidth, float oldHeight, float newWidth, float newHeight)
{
    // Ruler clips of a master that lays out rulers are placed by the master's tile, so they ignore
    // superview resizing.
    if (_master && (_master->_maintainsHorizontalRulerGeometry || _master->_maintainsVerticalRulerGeometry))
        return;
    // The enclosing frame, not the inner one, follows the superview.
    const QFRect inner = _frame;
    // The frame is swapped for the duration of the call so the superclass's autoresizing acts on
    // the enclosing frame; the inner frame is restored and then recomputed by tile.
    _frame = _enclosingFrame;
    QFView::resizeWithOldSuperviewSize(oldWidth, oldHeight, newWidth, newHeight);
    _enclosingFrame = _frame;
    _frame = inner;
    tile();
    reflectDocumentViewFrame();
}

// Any subview may resize; resizeByDelta does nothing, so this view's own layout stays driven by
// tile alone.
bool QFClipView::canResizeSubview(QFView*, float, float, QFView*)
{
    return true;
}

void QFClipView::resizeByDelta(QFView*, float, float, QFView*)
{
}

// Scrollers.

void QFClipView::_installScroller(QFScroller*& slot, QFScroller* scroller, bool maintained)
{
    // Installing the scroller already in the slot does nothing.
    if (scroller == slot)
        return;
    bool tookPlace = false;
    // The old scroller is detached and taken out of the tree only when this view maintains its
    // geometry; tookPlace records that it held a place in a superview, and only then does the new
    // one take that place and get tiled.
    if (slot && maintained) {
        slot->setClipView(nullptr);
        if (slot->getSuperview()) {
            slot->removeFromSuperview();
            tookPlace = true;
        }
    }
    // Assigning before the null check lets a null scroller clear and release the slot.
    QFAssign(slot, scroller);
    if (!scroller)
        return;
    scroller->setClipView(this);
    // Every installed scroller gets the same action name, whichever direction it scrolls.
    scroller->setActionName(QFSTR("QFClipViewScrollerAction"));
    if (tookPlace && _superview) {
        _superview->addSubview(scroller);
        tile();
    }
}

void QFClipView::setHorizontalScroller(QFScroller* scroller)
{
    _installScroller(_hScroller, scroller, _maintainsHorizontalScrollerGeometry);
}

void QFClipView::setVerticalScroller(QFScroller* scroller)
{
    _installScroller(_vScroller, scroller, _maintainsVerticalScrollerGeometry);
}

void QFClipView::_setHasScroller(QFScroller*& slot, bool flag, bool horizontal)
{
    if (flag && !slot) {
        // A made scroller gets its frame from the layout rectangle and joins the superview at
        // once, whether or not its geometry is maintained.
        slot = QFNew<QFScroller>();
        const QFRect e = _layoutRect();
        slot->setFrame(horizontal ? _horizontalScrollerFrame(e) : _verticalScrollerFrame(e));
        slot->setClipView(this);
        slot->setActionName(QFSTR("QFClipViewScrollerAction"));
        if (_superview)
            _superview->addSubview(slot);
    } else if (!flag && slot) {
        // Removal goes through the scroller's actual superview, which need not be this view's.
        if (QFView* superview = slot->getSuperview())
            superview->removeSubview(slot);
        slot->setClipView(nullptr);
        QFRelease(slot);
    }
    // Tiling and reflecting run even when flag already matched the current state.
    tile();
    reflectDocumentViewFrame();
}

void QFClipView::setHasHorizontalScroller(bool flag)
{
    _setHasScroller(_hScroller, flag, true);
}

void QFClipView::setHasVerticalScroller(bool flag)
{
    _setHasScroller(_vScroller, flag, false);
}

// Zoom buttons.

void QFClipView::_setButton(QFButton*& slot, QFButton* button)
{
    if (slot == button)
        return;
    if (slot) {
        // The old button loses this view as its responder only if it still has it, and leaves the
        // tree only if it sits in this view's superview.
        if (slot->getResponder() == this)
            slot->setResponder(nullptr);
        if (_superview && slot->getSuperview() == _superview)
            slot->removeFromSuperview();
    }
    // A button set while there is no superview is stored only; setSuperview adds it and makes this
    // view its responder later.
    slot = button;
    if (button && _superview) {
        _superview->addSubview(button);
        button->setResponder(this);
        tile();
    }
}

void QFClipView::setVerticalZoomInButton(QFButton* button)
{
    _setButton(_vZoomInButton, button);
}

void QFClipView::setVerticalZoomOutButton(QFButton* button)
{
    _setButton(_vZoomOutButton, button);
}

void QFClipView::setHorizontalZoomInButton(QFButton* button)
{
    _setButton(_hZoomInButton, button);
}

void QFClipView::setHorizontalZoomOutButton(QFButton* button)
{
    _setButton(_hZoomOutButton, button);
}

// Rulers and clients.

QFClipView* QFClipView::getHorizontalRulerClipView()
{
    // The ruler's enclosing clip view counts only when it is a QFClipView; otherwise the answer is
    // null.
    return _hRulerView ? dynamic_cast<QFClipView*>(_hRulerView->getEnclosingClipView()) : nullptr;
}

QFClipView* QFClipView::getVerticalRulerClipView()
{
    return _vRulerView ? dynamic_cast<QFClipView*>(_vRulerView->getEnclosingClipView()) : nullptr;
}

void QFClipView::_makeRulerClipView(QFRulerView* ruler, bool horizontal)
{
    // A horizontal ruler clip takes the ruler's height along the top, moved past any vertical
    // ruler; a vertical one takes the ruler's width at full height, which tile trims later.
    const QFRect e = _layoutRect();
    QFRect r = e;
    if (horizontal) {
        r.height = thicknessOf(ruler);
        if (_vRulerView) {
            r.x += thicknessOf(_vRulerView);
            r.width -= thicknessOf(_vRulerView);
        }
    } else {
        r.width = thicknessOf(ruler);
    }
    QFClipView* rulerClip = QFNew<QFClipView>();
    rulerClip->setFrame(r);
    // The ruler clip's enclosing frame matches its frame from the start, so its own resizing logic
    // begins from the same rectangle.
    rulerClip->_enclosingFrame = r;
    ruler->setFrame(0, 0, r.width, r.height);
    // With this view as master, the ruler clip's own tile does nothing and this view's tile places
    // it.
    rulerClip->setMasterClipView(this);
    rulerClip->setDocumentView(ruler);
    _superview->addSubview(rulerClip);
    // The superview's reference keeps the ruler clip alive once this method drops its own.
    QFRelease(rulerClip);
}

void QFClipView::_dissolveRulerClipView(QFClipView* rulerClip)
{
    if (!rulerClip)
        return;
    // The extra reference keeps the ruler clip alive while it is emptied and removed, should
    // removal drop the last other reference.
    rulerClip->retain();
    rulerClip->setDocumentView(nullptr);
    rulerClip->setMasterClipView(nullptr);
    if (rulerClip->getSuperview())
        rulerClip->removeFromSuperview();
    rulerClip->release();
}

void QFClipView::setHorizontalRulerView(QFRulerView* ruler)
{
    QFAssign(_hRulerView, ruler);
    // The ruler is kept even when no clip view can be made yet; setSuperview makes one when a
    // superview arrives.
    if (!ruler || !_superview || !_maintainsHorizontalRulerGeometry)
        return;
    _makeRulerClipView(ruler, true);
    tile();
}

void QFClipView::setVerticalRulerView(QFRulerView* ruler)
{
    QFAssign(_vRulerView, ruler);
    if (!ruler || !_superview || !_maintainsVerticalRulerGeometry)
        return;
    _makeRulerClipView(ruler, false);
    tile();
}

void QFClipView::setHorizontalClient(QFClipView* clipView)
{
    // The previous client is freed from mastership before the new one is bound; the client itself
    // is stored without a reference.
    if (_horizontalClient)
        _horizontalClient->setMasterClipView(nullptr);
    _horizontalClient = clipView;
    if (clipView)
        clipView->setMasterClipView(this);
    tile();
    reflectDocumentViewFrame();
    // The document view's visible part is redrawn, since the client may have taken or given back
    // space.
    if (_docView)
        _docView->setNeedsDisplayInRect(_docView->getVisibleRect());
}

// Flags and appearance.

void QFClipView::setBackgroundColor(QFColor* color)
{
    // A new colour does not itself trigger a redisplay; setDrawsBackground does.
    QFAssign(_backgroundColor, color);
}

void QFClipView::setDrawsBackground(bool flag)
{
    _drawsBackground = flag;
    setNeedsDisplay();
}

void QFClipView::setHasBoxView(bool flag)
{
    if (flag && !_boxView) {
        _boxView = QFNew<QFBoxView>();
        // A made box uses border style 2 and is placed into the superview through
        // addSubviewPositioned relative to this view.
        _boxView->setBorderStyle(2);
        if (_superview)
            _superview->addSubviewPositioned(_boxView, 1, this);
    } else if (!flag && _boxView) {
        if (_boxView->getSuperview())
            _boxView->removeFromSuperview();
        QFRelease(_boxView);
    }
}

// The view tree.

void QFClipView::setSuperview(QFView* view)
{
    // Attaching brings every accessory into the new superview, wires it back to this view and lays
    // everything out; detaching unwires all of them and dissolves the ruler clips at once, while
    // the box, scrollers and buttons leave through deferred removal.
    QFView::setSuperview(view);
    if (view) {
        if (_boxView)
            view->addSubviewPositioned(_boxView, 1, this);
        if (_hScroller && _maintainsHorizontalScrollerGeometry) {
            view->addSubview(_hScroller);
            _hScroller->setClipView(this);
        }
        if (_vScroller && _maintainsVerticalScrollerGeometry) {
            view->addSubview(_vScroller);
            _vScroller->setClipView(this);
        }
        for (QFButton* button : { _vZoomInButton, _vZoomOutButton, _hZoomInButton, _hZoomOutButton }) {
            if (button) {
                view->addSubview(button);
                button->setResponder(this);
            }
        }
        if (_hRulerView && _maintainsHorizontalRulerGeometry)
            _makeRulerClipView(_hRulerView, true);
        if (_vRulerView && _maintainsVerticalRulerGeometry)
            _makeRulerClipView(_vRulerView, false);
        tile();
        reflectDocumentViewFrame();
        return;
    }
    for (QFScroller* scroller : { _hScroller, _vScroller }) {
        if (scroller)
            scroller->setClipView(nullptr);
    }
    for (QFButton* button : { _vZoomInButton, _vZoomOutButton, _hZoomInButton, _hZoomOutButton }) {
        if (button)
            button->setResponder(nullptr);
    }
    if (_maintainsHorizontalRulerGeometry)
        _dissolveRulerClipView(getHorizontalRulerClipView());
    if (_maintainsVerticalRulerGeometry)
        _dissolveRulerClipView(getVerticalRulerClipView());
    if (_boxView)
        _boxView->removeFromSuperviewDeferred();
    if (_hScroller && _maintainsHorizontalScrollerGeometry)
        _hScroller->removeFromSuperviewDeferred();
    if (_vScroller && _maintainsVerticalScrollerGeometry)
        _vScroller->removeFromSuperviewDeferred();
    for (QFButton* button : { _vZoomInButton, _vZoomOutButton, _hZoomInButton, _hZoomOutButton }) {
        if (button)
            button->removeFromSuperviewDeferred();
    }
}

// Drawing.

bool QFClipView::drawsOpaqueBackground()
{
    // Opaque only when drawing is on and a colour is found, either this view's own or the
    // appearance's.
    if (!_drawsBackground)
        return false;
    if (_backgroundColor)
        return true;
    QFAppearance* appearance = QFAppearance::getCurrentAppearance();
    return appearance && appearance->getViewBackgroundColor();
}

void QFClipView::drawRect(QFRect)
{
    // An opaque document view that covers the whole clip view leaves nothing to paint, so the fill
    // is skipped.
    if (_docView && _docView->isOpaque()) {
        const QFRect visible = _docView->getVisibleRect();
        if (visible.width == _frame.width && visible.height == _frame.height)
            return;
    }
    if (!_drawsBackground)
        return;
    QFColor* color = _backgroundColor;
    if (!color) {
        QFAppearance* appearance = QFAppearance::getCurrentAppearance();
        color = appearance ? appearance->getViewBackgroundColor() : nullptr;
    }
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (!color || !gc)
        return;
    gc->setColor(color);
    gc->fillRect(0, 0, _frame.width, _frame.height);
}

void QFClipView::drawSubviews(QFRect rect)
{
    QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
    if (!gc) {
        QFView::drawSubviews(rect);
        return;
    }
    gc->saveGraphicsState();
    // Subviews are clipped to the bounds so a document view larger than this view never paints
    // outside it.
    gc->clipToRect(getBounds());
    QFView::drawSubviews(rect);
    gc->restoreGraphicsState();
}

void QFClipView::invalidateSubviewRect(QFView* subview, QFRect rect)
{
    // An invalidation is cut to the subview's visible part; an empty intersection is dropped and
    // reaches no ancestor.
    const QFRect visible = QFIntersectionRect(rect, subview->getVisibleRect());
    if (visible.width > 0 && visible.height > 0)
        QFView::invalidateSubviewRect(subview, visible);
}

// Dragging: the flag stops the loop a document's default (ask the next responder, which is
// this clip view) would start.

namespace {

// The guard raises the flag for the forwarded call and lowers it on return, also when the call
// unwinds through an exception.
struct QFClipViewForwarding {
    bool& flag;
    explicit QFClipViewForwarding(bool& f)
        : flag(f)
    {
        flag = true;
    }
    ~QFClipViewForwarding() { flag = false; }
};

} // namespace

int32_t QFClipView::draggingEntered(QFDraggingInfo* info)
{
    // When _forwardsDragging declines, QFView's handling runs; otherwise _docView answers while
    // the guard is in scope.
    if (!_forwardsDragging())
        return QFView::draggingEntered(info);
    QFClipViewForwarding forwarding(_isForwardingDraggingInfoToDocumentView);
    return _docView->draggingEntered(info);
}

int32_t QFClipView::draggingUpdated(QFDraggingInfo* info)
{
    if (!_forwardsDragging())
        return QFView::draggingUpdated(info);
    QFClipViewForwarding forwarding(_isForwardingDraggingInfoToDocumentView);
    return _docView->draggingUpdated(info);
}

void QFClipView::draggingExited(QFDraggingInfo* info)
{
    if (!_forwardsDragging()) {
        QFView::draggingExited(info);
        return;
    }
    QFClipViewForwarding forwarding(_isForwardingDraggingInfoToDocumentView);
    _docView->draggingExited(info);
}

bool QFClipView::prepareForDragOperation(QFDraggingInfo* info)
{
    if (!_forwardsDragging())
        return QFView::prepareForDragOperation(info);
    QFClipViewForwarding forwarding(_isForwardingDraggingInfoToDocumentView);
    return _docView->prepareForDragOperation(info);
}

bool QFClipView::performDragOperation(QFDraggingInfo* info)
{
    if (!_forwardsDragging())
        return QFView::performDragOperation(info);
    QFClipViewForwarding forwarding(_isForwardingDraggingInfoToDocumentView);
    return _docView->performDragOperation(info);
}

void QFClipView::concludeDragOperation(QFDraggingInfo* info)
{
    if (!_forwardsDragging()) {
        QFView::concludeDragOperation(info);
        return;
    }
    QFClipViewForwarding forwarding(_isForwardingDraggingInfoToDocumentView);
    _docView->concludeDragOperation(info);
}
