#pragma once

#include "QFFoundation/Values/QFGeometry.h"
#include "QFUserInterface/Responders/QFResponder.h"

#include <cstdint>

class QFAction;
class QFAppearance;
class QFCursor;
class QFDictionary;
class QFEvent;
class QFGraphicsContext;
class QFList;
class QFMenu;
class QFPlatformNativeWindow;
class QFScroller;
class QFStorage;
class QFString;
class QFWindow;

/** Bits of a view's autoresizing mask. In autoresizing they say which margins and sizes follow
 *  the superview; in resizeByDelta they say how an overlapping neighbour takes a change. */
enum QFAutoresizingMask : int32_t {
    QFViewFlexibleLeftMargin = 1,
    QFViewFlexibleWidth = 2,
    QFViewFlexibleRightMargin = 4,
    QFViewFlexibleTopMargin = 8,
    QFViewFlexibleHeight = 0x10,
    QFViewFlexibleBottomMargin = 0x20,
};

/**
 * The rectangular element of a window's content. A view has a frame in its superview's
 * coordinates (top-left origin, y down, pixel-inclusive edges), an ordered list of subviews drawn
 * first to last, and belongs to one tree whose top is a root view.
 *
 * Autoresizing: when a view with autoresizesSubviews changes size, each subview follows by its
 * mask. The other direction: resizeByDelta lets a subview grow its superview, moving the
 * neighbours below or to the right and growing flexible overlapping ones; an overlapping
 * neighbour that can neither move nor grow raises "QFViewGeometryException" naming it.
 *
 * Ownership: the subview list retains the subviews; the superview and window links are not
 * retained. Cursor, tool tip, next responder, context menu, keyboard-navigation targets and
 * geometry name are retained. Thread: the user-interface thread.
 *
 *     QFView* panel = QFAutorelease(QFNew<QFView>());
 *     panel->setFrame(0, 0, 200, 100);
 *     panel->setAutoresizesSubviews(true);
 *     QFView* strip = QFAutorelease(QFNew<QFView>());
 *     strip->setFrame(0, 80, 200, 20);
 *     strip->setAutoresizingMask(QFViewFlexibleWidth | QFViewFlexibleTopMargin);
 *     panel->addSubview(strip);
 *     panel->setFrameSize(300, 150); // strip: 0, 130, 300, 20
 */
/** Links each view of the list to the following one (next) and back (previous); with wrap the
 *  last leads to the first. A list of fewer than two views is left alone. */
void QFLinkKeyboardNavigationLoop(QFList* views, bool wrap);

class QFView : public QFResponder {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void breakConnections() override;
    /** The subviews whose next responder is null or this view, then the additional ones. */
    QFList* getPreviousResponders() override;
    /** The explicit next responder, else the superview. */
    QFResponder* getNextResponder() override;
    virtual void setNextResponder(QFResponder* responder);
    void addAdditionalPreviousResponder(QFResponder* responder);
    void removeAdditionalPreviousResponder(QFResponder* responder);

    /** Positional: after the base, window (reference), frame, mask, superview (reference),
     *  cursor, first-mouse flag, tool tip, tool-tip location, next responder (reference),
     *  subviews. A field of the wrong class fails the read with a coding error. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Names itself the superview of subviews read without one (keyed archives keep no back
     *  reference). */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    // Frames and sizes.
    QFRect getFrame() const { return _frame; }
    QFRect getBounds() const { return { 0.0f, 0.0f, _frame.width, _frame.height }; }
    virtual QFRect getBoundsRect();
    /** The rectangle the view paints, in superview coordinates; the base answers the frame. */
    virtual QFRect getDisplayFrame();
    /** Equal values change nothing; otherwise the old area is invalidated, the subviews
     *  autoresize (also when only the origin moved) and frameDidChange follows. */
    virtual void setFrame(float x, float y, float width, float height);
    void setFrame(QFRect frame) { setFrame(frame.x, frame.y, frame.width, frame.height); }
    /** With autoresizesSuperview the superview is asked to make room first (resizeByDelta). */
    virtual void setFrameSize(float width, float height);
    virtual void moveFrameBy(float dx, float dy);
    /** Moves the view to (-2 × width, -2 × height), keeping its size. */
    virtual void moveOutOfSight();
    /** Called after the frame changed; passed to every subview, last first. */
    virtual void frameDidChange();
    virtual QFSize getMinimumSize();
    virtual QFSize getPreferredSize();
    virtual QFSize getPreferredSizeCopy(QFSize* size);
    virtual void sizeToFit();
    void sizeToFitSubviews();
    /** Moves the subviews so their union (grown by the margins) starts at 0, 0 and takes its size. */
    void sizeToFitSubviewsWithMargin(float mx, float my);

    virtual void setAutoresizingMask(int32_t mask);
    virtual int32_t getAutoresizingMask();
    virtual void setAutoresizesSubviews(bool flag);
    virtual bool autoresizesSubviews();
    virtual void setAutoresizesSuperview(bool flag);
    virtual bool autoresizesSuperview();
    void setAcceptsFirstMouse(bool flag) { _acceptsFirstMouse = flag; }
    bool acceptsFirstMouse() const { return _acceptsFirstMouse; }
    virtual void resizeSubviewsWithOldSize(float oldWidth, float oldHeight, float newWidth, float newHeight);
    virtual void resizeWithOldSuperviewSize(float oldWidth, float oldHeight, float newWidth, float newHeight);
    virtual bool canResizeTo(float dw, float dh);
    /** Every sibling overlapping the subview across the change must be flexible in it. */
    virtual bool canResizeSubview(QFView* subview, float dw, float dh, QFView* originator);
    /** Changes the subview's size by the deltas, moving or growing its neighbours and this view. */
    virtual void resizeByDelta(QFView* subview, float dw, float dh, QFView* originator);
    /** 1.0, 1.0 in the base. */
    virtual void getScaleFactor(float* x, float* y);

    // Recorded edits: each announces the change to the editing context before making it, so it
    // can be undone. By name: "_editSubviewsByAddingView", "_editSubviewsByRemovingView",
    // "_editFrame", "_editFrameSize", "_editAutoresizesSubviews".
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    void editSubviewsByAddingView(QFView* view);
    void editSubviewsByRemovingView(QFView* view);
    void editFrame(QFRect frame);
    /** While it runs, resizeByDelta moves and grows the views through editFrame. */
    void editFrameSize(QFSize size);
    void editAutoresizesSubviews(bool flag);
    static bool isEditingFrameSize();

    // Zoom: only inside a clip view; by the integer part of the size times or over 1.41421.
    virtual void zoomIn();
    virtual void zoomOut();
    virtual void zoomInVertically();
    virtual void zoomOutVertically();
    virtual void zoomInHorizontally();
    virtual void zoomOutHorizontally();

    // The tree.
    virtual void addSubview(QFView* view);
    /** Place 0: right after relativeView; 1: right before it; 2: at the end; else at the front. */
    virtual void addSubviewPositioned(QFView* view, int32_t place, QFView* relativeView);
    virtual void removeSubview(QFView* view);
    virtual void removeFromSuperview();
    /** As removeFromSuperview; nothing without a superview. */
    virtual void removeFromSuperviewDeferred();
    virtual void removeAllSubviews();
    virtual void moveSubviewsToView(QFView* view);
    virtual void moveToSuperview(QFView* view);
    virtual void moveToBack();
    virtual void moveToFront();
    /** Reorders: the list must hold the same number of views as the subview list. */
    virtual void setSubviews(QFList* subviews);
    virtual void setSuperview(QFView* view);
    QFView* getSuperview() const { return _superview; }
    virtual QFList* getSubviews();
    /** The outermost view when it is a root view, else null. */
    QFView* getRootView();
    virtual bool isRootView();
    virtual QFWindow* getWindow();
    virtual void setWindow(QFWindow* window);
    virtual QFWindow* findWindow();
    /** True for this view and every view inside it. */
    virtual bool isAncestorOf(QFView* view);
    QFView* getEnclosingViewOfClass(const char* className);
    virtual QFView* getEnclosingScrollView();
    virtual QFView* getEnclosingClipView();
    virtual void viewDidEnterWindow();
    virtual void viewWillLeaveWindow();

    // Coordinates: root-view coordinates add the frame origins below the root view.
    QFPoint convertPointToView(QFPoint point, QFView* view);
    QFPoint convertPointFromView(QFPoint point, QFView* view);
    QFPoint convertPointToRootView(QFPoint point) { return convertPointToView(point, nullptr); }
    QFPoint convertPointFromRootView(QFPoint point) { return convertPointFromView(point, nullptr); }
    QFPoint convertPointToWindow(QFPoint point);
    QFPoint convertPointFromWindow(QFPoint point);
    /** Through the window's content origin; a root view without window goes through its native
     *  window's place on the screen, in whole pixels. Without either the window point is kept. */
    QFPoint convertPointToScreen(QFPoint point);
    /** As convertPointToScreen backwards; without a window the root view must have a native
     *  window (an assertion failure otherwise, answering the point unchanged). */
    QFPoint convertPointFromScreen(QFPoint point);
    /** The window system's window the tree shows in: the root view's; null in the base. */
    virtual QFPlatformNativeWindow* getNativeWindow();

    // Invalidation: areas travel up to the view without superview (the root view), which keeps
    // at most 16; the 16th makes the first the union of all, and later ones join that union.
    /** The base ignores the opaque flag. */
    virtual void invalidateRect(QFRect rect, bool opaque);
    /** rect is in bounds coordinates. */
    virtual void setNeedsDisplayInRect(QFRect rect);
    virtual void setNeedsDisplay();
    /** rect is in the subview's coordinates; the subview's isOpaque goes with it. */
    virtual void invalidateSubviewRect(QFView* subview, QFRect rect);
    /** Moves rect into this view's coordinates and passes it up; the flag turns true when
     *  any view on the way paints opaquely, so the background behind it need not be redrawn. */
    virtual void invalidateRectOfView(QFView* subview, QFRect rect, bool opaque);
    virtual bool needsDisplay();
    /** The pending rectangles, kept on the view without superview. */
    QFStorage* getInvalidRects() { return _invalidRects; }
    /** True when the view paints every pixel of its frame; false in the base. */
    virtual bool isOpaque();
    /** In superview coordinates: the frame of an opaque view, else the strip from the top of the
     *  first opaque subview part that spans the full width down to the bottom; else zeros. */
    virtual QFRect getOpaqueRect();

    // Drawing into the current graphics context.
    /** Draws the content inside rect (bounds coordinates); the base draws nothing. */
    virtual void drawRect(QFRect rect);
    /** Draws the subviews, first to last, that meet rect (this view's coordinates, its origin
     *  being the drawing origin): each gets drawRect, then drawSubviews, with the part of its
     *  bounds inside rect. */
    virtual void drawSubviews(QFRect rect);
    /** True: drawSubviews draws every subview without testing it against the rectangle. */
    virtual bool drawsEverySubview();
    /** The context the view draws through: the current one; a root view answers its own. */
    virtual QFGraphicsContext* getGraphicsContext();

    // Painting now. The request travels up to the root view, which paints at once.
    void display();
    /** rect in bounds coordinates; all zeros stand for the bounds. Nothing without a superview. */
    virtual void displayRect(QFRect rect);
    /** The root view's pending rectangles are painted; nothing without a root view. */
    virtual void displayIfNeeded();

    // Drawing outside the paint cycle, into the root view's context (the window's backing
    // surface): the origin is this view's, and drawing is clipped to its visible part.
    /** Needs a root view with a graphics context; either missing is an assertion failure. */
    void lockFocus();
    void unlockFocus();
    /** Copies the visible part of rect (at least 2 pixels each way) from the screen into the
     *  one process-wide saved image, replacing any earlier one. */
    void saveRect(QFRect rect);
    /** Draws the saved image back where it was taken and forgets it; nothing without one. */
    void restoreSavedRect();
    virtual void restoreSavedRectIfAny(float x, float y, float width, float height);
    void flushSavedRect();
    static bool hasSavedRect();

    // Hit testing.
    /** The last subview with a non-empty frame containing the point (edges included). */
    virtual QFView* getSubviewAtPoint(float x, float y);
    /** The deepest view under the point; this view when no subview is. */
    virtual QFView* hitTest(float x, float y);
    /** The part of the bounds the superviews leave visible. */
    QFRect getVisibleRect();

    // Events. Points reach the mouse methods in this view's coordinates.
    /** A mouse-down starts tracking when wantsMouseTracking: mouseDown, then mouseDragged for
     *  each move from nextEventForTracking, until a mouse-up (mouseUp there) or no event (mouseUp
     *  at the last point). Keys and flag changes go to keyDown (flags alone as the empty text);
     *  what nothing took goes to the next responder. */
    void handleEvent(QFEvent* event) override;
    /** False in the base. */
    virtual bool wantsMouseTracking();
    virtual void mouseDown(float x, float y, int32_t flags, int32_t clickCount);
    virtual void mouseDragged(float x, float y, float previousX, float previousY, int32_t flags);
    virtual void mouseUp(float x, float y, int32_t flags);
    /** The root view's next event while tracking; null without one (the tracking then ends). */
    virtual QFEvent* nextEventForTracking();
    virtual bool acceptsForwardedMouseEvents();

    // What a clip view offers the views inside it; the base is no clip view.
    /** Whether dragging outside the view scrolls it; false in the base. */
    virtual bool isAutoscrollingEnabled();
    /** Scrolls towards a point (this view's coordinates) outside the bounds; nothing in the base. */
    virtual void autoscrollForPoint(QFPoint point);
    /** The document view's point shown at the top-left corner; 0, 0 in the base. */
    virtual QFPoint getScrollPosition();
    virtual void setScrollPosition(QFPoint point);
    /** A subview changed size; a clip view brings its scrolling in line, the base does nothing. */
    virtual void documentViewFrameDidChange();
    /** The part of the view a clip view shows moved; nothing in the base. */
    virtual void visibleRectDidChange();
    /** The enclosing clip view laid itself out anew; nothing in the base. */
    virtual void superviewDidResize();
    /** A clip view's scroller acted, before the clip view scrolls; nothing in the base. */
    virtual void handleScrollerAction(QFScroller* scroller);

    // First responder.
    bool isFirstResponder();
    /** False without a root view; true when it already is; else the root view's decision. */
    bool requestFirstResponder();
    virtual void takeKeyboardFocus();
    /** Hands the first-responder status to the root view's default first responder. */
    bool resignFirstResponderToDefault();
    /** A view that can become key view repaints: its focus look changes. */
    void becomeFirstResponder() override;
    bool resignFirstResponder() override;
    virtual void selectNextKeyView();
    virtual void selectPreviousKeyView();

    // Actions: "QFZoomIn", "QFZoomOut", "QFZoomInVertically", "QFZoomOutVertically",
    // "QFZoomInHorizontally", "QFZoomOutHorizontally", "QFScrollLeft", "QFScrollRight",
    // "QFScrollUp", "QFScrollDown" and "QFZoomToViewSize"; scrolling moves the visible part by
    // a third of its size.
    bool respondsToAction(QFString* actionName) override;
    void performAction(QFAction* action) override;
    /** Scrolls the enclosing clip view (when it is the superview) so the rectangle shows, its
     *  top-left corner first when it is larger than the visible part. */
    virtual bool scrollRectToVisible(QFRect rect);

    // Drawing helpers.
    virtual QFAppearance* getAppearance();
    /** True while the view shows a drop's highlight, unless it is a clip view's document. */
    virtual bool showsDropHighlight();
    /** The appearance's focus ring around the bounds. */
    virtual void drawDropHighlight(QFRect rect);
    /** True without a root view or window, else whether the window is key. */
    virtual bool isInActiveWindow();
    virtual QFObject* getCustomObject();
    virtual bool isColorWell();
    /** Passes the translation on to the subviews. */
    virtual void localize(QFObject* localeSource, QFString* table);

    // Tool tips through the root view; the rectangle is in this view's coordinates.
    virtual void showToolTip(QFString* text, int32_t kind, float x, float y, float width, float height);
    virtual void hideToolTip();

    // Keyboard navigation.
    virtual bool acceptsKeyboardFocus();
    /** acceptsKeyboardFocus and the application's keyboard-navigation switch. */
    virtual bool canBecomeKeyView();
    virtual void setNextKeyboardNavigationTarget(QFView* view);
    virtual void setPreviousKeyboardNavigationTarget(QFView* view);
    virtual QFView* getNextKeyboardNavigationTarget();
    virtual QFView* getPreviousKeyboardNavigationTarget();
    /** The explicit target, else the superview's. */
    virtual QFView* getNextKeyView();
    virtual QFView* getPreviousKeyView();
    /** The first view along the chain that can become key view; the walk stops at a view that
     *  names itself and when it comes back to where it started, so a ring without key views ends. */
    virtual QFView* getNextValidKeyView();
    virtual QFView* getPreviousValidKeyView();
    /** Links the subviews first to last, wrapping around. */
    virtual void linkSubviewsForKeyboardNavigation();

    // Geometry preferences.
    void setGeometryName(QFString* name);
    QFString* getGeometryName() { return _geometryName; }
    QFString* getGeometryKey();
    virtual QFObject* getGeometryState();
    virtual void setGeometryState(QFObject* state);
    /** The subviews first, then this view's state under its key; a key twice in one tree is an
     *  assertion failure. */
    virtual void saveGeometry(QFDictionary* dictionary);
    /** This view's stored state first, then the subviews. */
    virtual void restoreGeometry(QFDictionary* dictionary);
    /** From the dictionary stored under the geometry key; a damaged one is logged and removed. */
    void restoreGeometryFromPreferences();
    void saveGeometryToPreferences();

    // Cursors, tool tips and context menus; the base answers its own for every point.
    QFCursor* getCursor() { return _cursor; }
    void setCursor(QFCursor* cursor);
    virtual QFCursor* getCursorAtPoint(float x, float y);
    virtual QFString* getToolTip() { return _toolTip; }
    virtual void setToolTip(QFString* toolTip);
    virtual void setToolTipLocation(int32_t location) { _toolTipLocation = location; }
    virtual int32_t getToolTipLocation() { return _toolTipLocation; }
    virtual QFString* getToolTipAtPoint(float x, float y);
    /** Where the tip at the point stays valid, in this view's coordinates: the bounds. */
    virtual QFRect getToolTipRectAtPoint(float x, float y);
    /** The process-wide switch; tool tips are on at start. */
    static void setToolTipsEnabled(bool flag);
    static bool areToolTipsEnabled();
    virtual void setContextMenu(QFMenu* menu);
    virtual QFMenu* getContextMenu() { return _contextMenu; }
    virtual QFMenu* getContextMenuAtPoint(float x, float y);

protected:
    /** Moves a view's frame origin without invalidation, layout or notice: a clip view's own
     *  move of its document when it scrolls. */
    static void _setFrameOriginDirectly(QFView* view, float x, float y)
    {
        view->_frame.x = x;
        view->_frame.y = y;
    }
    QFView* _subviewAt(int32_t index);
    void _keepInvalidRect(QFRect rect);
    QFView* _validKeyView(bool next);
    /** editFrame while a frame-size edit runs, else setFrame. */
    void _changeFrame(QFView* view, QFRect frame);
    int32_t _subviewCount();

    QFWindow* _window = nullptr;
    int32_t _autoresizingMask = 0;
    bool _autoresizesSubviews = false;
    bool _autoresizesSuperview = false;
    QFStorage* _invalidRects = nullptr;
    QFView* _superview = nullptr;
    QFList* _subviews = nullptr;
    QFCursor* _cursor = nullptr;
    bool _acceptsFirstMouse = false;
    QFString* _toolTip = nullptr;
    int32_t _toolTipLocation = 0;
    QFResponder* _nextResponder = nullptr;
    QFMenu* _contextMenu = nullptr;
    QFView* _previousKeyboardNavigationTarget = nullptr;
    QFView* _nextKeyboardNavigationTarget = nullptr;
    QFString* _geometryName = nullptr;
    QFList* _additionalPreviousResponders = nullptr;
    bool _definesViewGrid = false;
    QFSize _gridViewSize { 6.0f, 6.0f };
    QFPoint _gridViewOrigin { 0.0f, 0.0f };
    bool _viewLayersEnabled = false;
    QFList* _viewLayers = nullptr;
    QFRect _frame { 0.0f, 0.0f, 0.0f, 0.0f };
};
