#pragma once

#include "QFUserInterface/Views/QFView.h"

#include <cstdint>

class QFBoxView;
class QFButton;
class QFColor;
class QFDraggingInfo;
class QFRootView;
class QFRulerView;
class QFScroller;
struct QFPlatformIntRect;

/**
 * The viewport through which one document view (its only subview) is seen and scrolled. The
 * things around it (scrollers, zoom buttons, ruler clip views, a corner view, a horizontal client
 * and a box) are siblings in its superview, installed there when it gets one; the clip view lays
 * them and itself out inside the enclosing frame (tile). Scrollers are S thick, the system's
 * horizontal scroll-arrow width, read at every use.
 *
 * Scrolling: the position is the document point at the top-left corner (minus the document's
 * frame origin), kept in whole pixels and in 0 .. document − clip. scrollToPoint moves the
 * window's pixels when the clip view paints an opaque background, and paints only the uncovered
 * strips at once (at most 64; the rest is invalidated). Ruler clip views and the horizontal client
 * are slaves: they follow their master, and a slave scrolled on its own moves its master.
 *
 * Ownership: retains the document view, the background colour, the box view, its scrollers and
 * ruler views (the clip view itself takes them out of the tree and puts them back); the zoom
 * buttons (which retain the clip view as their responder), the master, the clients and the
 * corner view are plain references. User-interface thread only.
 *
 *     QFClipView* clip = QFAutorelease(QFNew<QFClipView>());
 *     clip->setDocumentView(document);
 *     clip->setHasVerticalScroller(true);
 *     panel->addSubview(clip);
 *     clip->setEnclosingFrame(0, 0, 400, 300); // scroller (384, 0, 16, 300), clip (0, 0, 384, 300)
 */
class QFClipView : public QFView {
public:
    /** The most uncovered rectangles one blit paints at once. */
    static constexpr int32_t kMaxPaintedScrollRects = 64;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** An enclosing frame never archived becomes the decoded frame. */
    void decodeValuesWithCoder(QFCoder* coder) override;
    /** "_editDocumentView" ("QFView *") runs editDocumentView. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;

    // The document view.
    QFView* getDocumentView() { return _docView; }
    void setDocumentView(QFView* view);
    /** As setDocumentView, recorded for undo under the key "docView". */
    void editDocumentView(QFView* view);

    // Layout.
    void setEnclosingFrame(float x, float y, float width, float height);
    void setEnclosingFrame(QFRect frame) { setEnclosingFrame(frame.x, frame.y, frame.width, frame.height); }
    QFRect getEnclosingFrame() const { return _enclosingFrame; }
    /** Lays out the accessories and the clip view inside the enclosing frame; a slave does nothing. */
    virtual void tile();
    void moveFrameBy(float dx, float dy) override;
    /** The enclosing frame follows the superview, then tiles. */
    void resizeWithOldSuperviewSize(float oldWidth, float oldHeight, float newWidth, float newHeight) override;
    bool canResizeSubview(QFView* subview, float dw, float dh, QFView* originator) override;
    void resizeByDelta(QFView* subview, float dw, float dh, QFView* originator) override;
    bool showsDropHighlight() override { return false; }
    /** The scroller thickness S. */
    static float getScrollerThickness();

    // Scrollers.
    bool hasHorizontalScroller() const { return _hScroller != nullptr; }
    bool hasVerticalScroller() const { return _vScroller != nullptr; }
    QFScroller* getHorizontalScroller() { return _hScroller; }
    QFScroller* getVerticalScroller() { return _vScroller; }
    void setHorizontalScroller(QFScroller* scroller);
    void setVerticalScroller(QFScroller* scroller);
    void setHasHorizontalScroller(bool flag);
    void setHasVerticalScroller(bool flag);

    // Zoom buttons; their responder becomes the clip view when it is installed.
    void setVerticalZoomInButton(QFButton* button);
    void setVerticalZoomOutButton(QFButton* button);
    void setHorizontalZoomInButton(QFButton* button);
    void setHorizontalZoomOutButton(QFButton* button);

    // Rulers, master and clients.
    QFRulerView* getHorizontalRulerView() { return _hRulerView; }
    QFRulerView* getVerticalRulerView() { return _vRulerView; }
    void setHorizontalRulerView(QFRulerView* ruler);
    void setVerticalRulerView(QFRulerView* ruler);
    QFClipView* getHorizontalRulerClipView();
    QFClipView* getVerticalRulerClipView();
    void setMasterClipView(QFClipView* clipView) { _master = clipView; }
    QFClipView* getMasterClipView() { return _master; }
    void setHorizontalClient(QFClipView* clipView);
    QFClipView* getHorizontalClient() { return _horizontalClient; }
    void setCornerView(QFView* view) { _cornerView = view; }
    QFView* getCornerView() { return _cornerView; }

    // Flags and appearance.
    void setMaintainsVerticalScrollerGeometry(bool flag) { _maintainsVerticalScrollerGeometry = flag; }
    void setMaintainsHorizontalScrollerGeometry(bool flag) { _maintainsHorizontalScrollerGeometry = flag; }
    void setMaintainsVerticalRulerGeometry(bool flag) { _maintainsVerticalRulerGeometry = flag; }
    void setMaintainsHorizontalRulerGeometry(bool flag) { _maintainsHorizontalRulerGeometry = flag; }
    void setAutoscrollingEnabled(bool flag) { _autoscrollingEnabled = flag; }
    bool isAutoscrollingEnabled() override { return _autoscrollingEnabled; }
    void setWindowAligned(bool flag) { _isWindowAligned = flag; }
    /** Retained; no redisplay. */
    void setBackgroundColor(QFColor* color);
    QFColor* getBackgroundColor() { return _backgroundColor; }
    void setDrawsBackground(bool flag);
    void setHasBoxView(bool flag);
    QFBoxView* getBoxView() { return _boxView; }

    // View-tree hooks.
    /** A new superview gets the accessories; leaving one takes them out and dissolves the
     *  ruler clip views made here. */
    void setSuperview(QFView* view) override;
    bool drawsOpaqueBackground();
    void drawRect(QFRect rect) override;
    /** Clipped to the bounds: the document never paints outside the clip view. */
    void drawSubviews(QFRect rect) override;
    void invalidateSubviewRect(QFView* subview, QFRect rect) override;

    // Dragging goes to the document view once; what it passes back goes on up the chain.
    int32_t draggingEntered(QFDraggingInfo* info) override;
    int32_t draggingUpdated(QFDraggingInfo* info) override;
    void draggingExited(QFDraggingInfo* info) override;
    bool prepareForDragOperation(QFDraggingInfo* info) override;
    bool performDragOperation(QFDraggingInfo* info) override;
    void concludeDragOperation(QFDraggingInfo* info) override;

    // Scrolling.
    QFPoint getScrollPosition() override;
    /** Sets the document origin to (−trunc(x), −trunc(y)) and nothing else. */
    void _setScrollPositionDirectly(float x, float y);
    /** Scrolls by redrawing. */
    void setScrollPosition(QFPoint point) override;
    /** Scrolls by moving pixels; needs a document view. */
    void scrollToPoint(float x, float y);
    void scrollToPointAndUpdateScrollers(float x, float y);
    /** Paints the rectangles a blit uncovered (window coordinates, in the order given) at once,
     *  up to the first empty one; beyond 64 the rest are invalidated for the next pass. */
    static void paintUncoveredRects(QFRootView* root, const QFPlatformIntRect* rects, int32_t count);
    /** Position, rulers, client and knobs in line with the document's size. */
    void reflectDocumentViewFrame();
    void documentViewFrameDidChange() override;
    void updateScrollerKnobs();

    // Input.
    void scrollerDidChangeValue(QFScroller* scroller);
    void performAction(QFAction* action) override;
    void handleEvent(QFEvent* event) override;
    void autoscrollForPoint(QFPoint point) override;
    /** The autoscroll step of a drag at a location in root-view coordinates (the dragging
     *  info's location): border zones 10 pixels deep (a third of a narrower side), two pixels of
     *  scrolling per pixel of depth. */
    void autoscrollForDraggingLocation(QFPoint location);
    /** The same step at the dragging info's location; nothing without an info. */
    void autoscrollForDraggingInfo(QFDraggingInfo* info);

private:
    QFRect _layoutRect();
    QFRect _horizontalZoomOutFrame(QFRect e);
    QFRect _verticalZoomOutFrame(QFRect e);
    QFRect _horizontalScrollerFrame(QFRect e);
    QFRect _verticalScrollerFrame(QFRect e);
    QFRect _horizontalRulerClipFrame(QFRect e);
    QFRect _verticalRulerClipFrame(QFRect e);
    void _installScroller(QFScroller*& slot, QFScroller* scroller, bool maintained);
    void _setHasScroller(QFScroller*& slot, bool flag, bool horizontal);
    void _setButton(QFButton*& slot, QFButton* button);
    /** Makes the ruler clip view and adds it to the superview; tiles when asked. */
    void _makeRulerClipView(QFRulerView* ruler, bool horizontal);
    void _dissolveRulerClipView(QFClipView* rulerClip);
    /** Whether a drag callback goes to the document view now (not while one is on its way). */
    bool _forwardsDragging() { return _docView && !_isForwardingDraggingInfoToDocumentView; }

    QFView* _docView = nullptr;
    QFScroller* _hScroller = nullptr;
    QFScroller* _vScroller = nullptr;
    QFButton* _vZoomInButton = nullptr;
    QFButton* _vZoomOutButton = nullptr;
    QFButton* _hZoomInButton = nullptr;
    QFButton* _hZoomOutButton = nullptr;
    QFRulerView* _hRulerView = nullptr;
    QFRulerView* _vRulerView = nullptr;
    QFClipView* _master = nullptr;
    QFRect _enclosingFrame { 0, 0, 0, 0 };
    bool _autoscrollingEnabled = true;
    QFColor* _backgroundColor = nullptr;
    QFView* _cornerView = nullptr;
    QFClipView* _verticalClient = nullptr;
    QFClipView* _horizontalClient = nullptr;
    QFBoxView* _boxView = nullptr;
    bool _isWindowAligned = true;
    bool _isForwardingDraggingInfoToDocumentView = false;
    bool _isForwardingMouseEventsToDocumentView = false;
    bool _maintainsVerticalScrollerGeometry = true;
    bool _maintainsHorizontalScrollerGeometry = true;
    bool _maintainsVerticalRulerGeometry = true;
    bool _maintainsHorizontalRulerGeometry = true;
    bool _drawsBackground = true;
};
